/*
 * Builds the sandbox tool's command lines and cleans up after its daemons: the constructor's
 * AdoptOrphans makes orphans children of the test, so that Stop can reap them once the tool has
 * ended them.
 */
#include "Sandbox.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "Command.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace korvane_test {

const std::string& SandboxTool()
{
    static const std::string path = std::string(KORVANE_SOURCE_DIR) + "/platform/host/korvane-sandbox";
    return path;
}

const std::string& BinDir()
{
    static const std::string path = std::string(KORVANE_BINARY_DIR) + "/bin";
    return path;
}

std::string SandboxCommand(const std::string& root, const std::string& args)
{
    return "KORVANE_BIN_DIR=" + ShellQuote(BinDir()) + " " + ShellQuote(SandboxTool()) + " " + ShellQuote(root) +
           " " + args;
}

void AdoptOrphans()
{
    EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << strerror(errno);
}

void ReapOrphans()
{
    // Takes any ended child, not just daemons, so a status still wanted must be collected before
    // this. Running children are left alone.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

int SandboxStopper::Stop()
{
    int status = 0;
    // Without this file there is no board to stop, and 0 is returned.
    if (!m_root.empty() && FileExists(m_root + "/etc/init.d/syslog")) {
        status = RunCommand(SandboxCommand(m_root, "stop")).status;
    }
    ReapOrphans();
    return status;
}

}  // namespace korvane_test
