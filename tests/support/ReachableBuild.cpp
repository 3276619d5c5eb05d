#include "ReachableBuild.h"

#include <sys/stat.h>

#include "Sandbox.h"
#include "ShellQuote.h"

namespace korvane_test {

namespace {

// The library the programs load through their run path; the build keeps
// it beside bin/.
const char kLibrary[] = "libkorvanesocket.so.1";

}  // namespace

ReachableBuild::ReachableBuild(const std::vector<std::string>& programs) : m_programs(programs)
{
    const std::string build = BinDir() + "/..";
    std::string copy = "mkdir -p " + ShellQuote(m_dir.at("bin")) + " " + ShellQuote(m_dir.at("lib")) +
                       " && cp -L " + ShellQuote(build + "/lib/" + kLibrary) + " " + ShellQuote(m_dir.at("lib"));
    for (const std::string& name : programs) {
        copy += " && cp " + ShellQuote(BinDir() + "/" + name) + " " + ShellQuote(m_dir.at("bin"));
    }
    if (RunShell(copy) != 0) {
        m_copy_error = "could not copy the programs into " + m_dir.path();
        return;
    }
    // The directory of the copy is traversable by all, and lists for nobody.
    for (const char* rel : {"", "/bin", "/lib"}) {
        if (chmod((m_dir.path() + rel).c_str(), rel[0] == '\0' ? 0711 : 0755) != 0) {
            m_copy_error = "could not open " + m_dir.path() + rel + " to other users";
            return;
        }
    }
}

std::string ReachableBuild::WhyUnreachable(const std::string& setpriv) const
{
    if (!m_copy_error.empty()) {
        return m_copy_error;
    }
    for (const std::string& name : m_programs) {
        // `--help` starts the program, which loads its library, and touches
        // nothing.
        if (RunShell("setpriv " + setpriv + " " + ShellQuote(Program(name)) + " --help >/dev/null 2>&1") != 0) {
            return "setpriv " + setpriv + " cannot run " + Program(name) +
                   " (is /tmp closed to other users?)";
        }
    }
    return "";
}

}  // namespace korvane_test
