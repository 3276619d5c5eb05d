/*
 * Gives tests scratch directories, a scoped environment variable, file access and shell commands.
 * TempDir creates its directory when constructed and removes it through RunShell when destroyed;
 * ScopedRoot saves and restores KORVANE_ROOT in the same way. WriteFile makes missing parents with
 * MakeDirs first, and reports a failed write to gtest.
 */
#include "TestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Command.h"
#include "FileWriter.h"
#include "ShellQuote.h"

namespace korvane_test {

namespace {
std::atomic<int> g_dir_counter{0};
}

TempDir::TempDir()
{
    for (;;) {
        // The counter separates directories within one process; a name left over from an earlier
        // process with the same pid gives EEXIST, and the next number is tried.
        m_path = "/tmp/kv-" + std::to_string(getpid()) + "-" + std::to_string(g_dir_counter++);
        if (mkdir(m_path.c_str(), 0755) == 0) {
            break;
        }
        if (errno != EEXIST) {
            ADD_FAILURE() << "mkdir " << m_path << ": " << strerror(errno);
            break;
        }
    }
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        RunShell("rm -rf " + ShellQuote(m_path));
    }
}

std::string TempDir::at(const std::string& rel) const
{
    if (!rel.empty() && rel[0] == '/') {
        return m_path + rel;
    }
    return m_path + "/" + rel;
}

ScopedRoot::ScopedRoot(const std::string& root)
{
    const char* old = getenv("KORVANE_ROOT");
    m_had_old = old != nullptr;
    if (m_had_old) {
        // Copied before setenv, which may invalidate the pointer getenv returned.
        m_old = old;
    }
    setenv("KORVANE_ROOT", root.c_str(), 1);
}

ScopedRoot::~ScopedRoot()
{
    if (m_had_old) {
        setenv("KORVANE_ROOT", m_old.c_str(), 1);
    } else {
        unsetenv("KORVANE_ROOT");
    }
}

void MakeDirs(const std::string& path)
{
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a", then "/a/b" when find
        // returns npos and ends the loop.
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty()) {
            (void) mkdir(cur.c_str(), 0755);
        }
    }
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        MakeDirs(path.substr(0, slash));
    }
    // ASSERT_EQ returns only from this function, so the caller runs on after a failure.
    ASSERT_EQ(WriteFileAtomicMode(path, bytes, mode), 0) << path << ": " << strerror(errno);
}

std::string ReadFile(const std::string& path)
{
    std::string bytes;
    if (ReadWholeFile(path, &bytes) != 0) {
        return "<missing>";
    }
    return bytes;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symlink counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

int RunShell(const std::string& command)
{
    int status = system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string RunShellOutput(const std::string& command)
{
    return RunCommand(command).out;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace korvane_test
