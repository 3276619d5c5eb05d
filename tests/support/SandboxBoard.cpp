/*
 * Drives a throwaway board through shell commands: the constructor lays it out and starts it, and
 * the other methods send it commands, log lines and file operations under the same root. Output of
 * both start-up steps is gathered in one string, so a failure can be shown whole. StartService
 * records each pid it gets, and Stop kills those before it runs the board's own stop.
 * SaveDataFiles has to come before RestoreDataFiles, which deletes the live directories and then
 * copies the saved ones back.
 */
#include "SandboxBoard.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>

#include "BoardPaths.h"
#include "Process.h"
#include "ServiceClient.h"
#include "ShellQuote.h"

namespace korvane_test {

bool ServiceLogsToTheBoard()
{
    // Static, so the probe runs once per process and later calls reuse its answer.
    static const bool can = RunShell("unshare --mount --propagation private -- true 2>/dev/null") == 0;
    return can;
}

bool WaitForText(const std::string& path, const std::string& text)
{
    return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, 20, 50);
}

SandboxBoard::SandboxBoard(BoardStart start, const std::string& create_options) : m_stopper(m_dir.path())
{
    if (start == BoardStart::NoService) {
        m_usable = RunShell("unshare -m true 2>/dev/null") == 0;
    }
    CommandResult c = RunCommand(Tool("create " + create_options) + " 2>&1");
    m_start_output = c.out;
    // A failed create leaves m_ok false and skips the start; m_start_output then holds the create
    // output alone.
    if (c.status != 0) {
        return;
    }
    const char* how = start == BoardStart::NoService   ? "start --no-service --no-modem"
                      : start == BoardStart::WithModem ? "start"
                                                       : "start --no-modem";
    c = RunCommand(Tool(how) + " 2>&1");
    m_start_output += c.out;
    m_ok = c.status == 0;
}

void SandboxBoard::Stop()
{
    for (pid_t pid : m_services) {
        (void) EndProcess(pid, SIGKILL);
    }
    // Emptied so that the destructor's Stop, after an explicit one, does not signal pids that may
    // by then belong to other processes.
    m_services.clear();
    (void) m_stopper.Stop();
    m_ok = false;
}

std::string SandboxBoard::SocketPath() const { return ServiceSocketPath(root()); }

std::string SandboxBoard::Env() const
{
    return "KORVANE_BIN_DIR=" + ShellQuote(BinDir()) + " KORVANE_ROOT=" + ShellQuote(root());
}

std::string SandboxBoard::Sub(std::string text) const
{
    const std::string mark = "@ROOT@";
    // The search resumes behind the inserted root, so a root that itself contained the mark could
    // not make this loop endless.
    for (size_t p = text.find(mark); p != std::string::npos; p = text.find(mark, p + root().size())) {
        text.replace(p, mark.size(), root());
    }
    return text;
}

CommandResult SandboxBoard::Ctl(const std::string& words) const
{
    // The words travel as one quoted argument after "--", so a leading dash is not taken for an
    // option. Standard error is dropped to keep the reply text alone in the output.
    return RunCommand("KORVANE_ROOT=" + ShellQuote(root()) + " " + ShellQuote(BinDir() + "/korvanectl") +
                      " --timeout 60 --raw -- " + ShellQuote(words) + " 2>/dev/null");
}

std::string SandboxBoard::Ask(const std::string& words) const
{
    CommandResult c = Ctl(words);
    return c.status == 0 || c.status == 5 ? c.out : "<korvanectl exit " + std::to_string(c.status) + ">";
}

int SandboxBoard::Log(const std::string& priority, const std::string& text) const
{
    return RunShell("logger -u " + ShellQuote(at("dev/log")) + " -p " + priority + " " + ShellQuote(text));
}

std::map<std::string, std::string> SandboxBoard::ConfigFiles() const
{
    std::map<std::string, std::string> files;
    // Running find from inside the root gives relative names, which keeps the map keys equal
    // between boards with different temporary directories.
    std::istringstream names(RunShellOutput("cd " + ShellQuote(root()) +
                                            " && find etc mnt/data/rsyslog.d mnt/data/logrotate.d mnt/userdata"
                                            " -type f | sort"));
    std::string rel;
    while (std::getline(names, rel)) {
        files[rel] = ReadFile(at(rel));
    }
    return files;
}

void SandboxBoard::SaveDataFiles()
{
    ASSERT_EQ(RunShell("cd " + ShellQuote(root()) + " && cp -a mnt/data/rsyslog.d mnt/data/logrotate.d " +
                       "mnt/userdata " + ShellQuote(m_saved.path() + "/")),
              0);
}

void SandboxBoard::RestoreDataFiles() const
{
    // The directories are removed first because cp -a onto existing ones would merge and leave
    // files made since the save. The && chain stops at the first failing step.
    ASSERT_EQ(RunShell("cd " + ShellQuote(root()) + " && rm -rf mnt/data/rsyslog.d mnt/data/logrotate.d mnt/userdata" +
                       " && cp -a " + ShellQuote(m_saved.path()) + "/rsyslog.d " + ShellQuote(m_saved.path()) +
                       "/logrotate.d mnt/data/ && cp -a " + ShellQuote(m_saved.path()) + "/userdata mnt/"),
              0);
}

pid_t SandboxBoard::StartService(const std::vector<std::string>& prefix, const std::string& log) const
{
    const std::string out = log.empty() ? at("run/service-test.console") : log;
    // The device nodes the service and the init scripts use, bound over
    // empty files of the board's /dev, which then becomes /dev.
    static const char kScript[] =
        "d=\"$KORVANE_ROOT/dev\"; "
        "for n in null zero full random urandom tty; do "
        "[ -e \"$d/$n\" ] || : > \"$d/$n\"; mount --bind \"/dev/$n\" \"$d/$n\" || exit 126; done; "
        "mount --rbind \"$d\" /dev || exit 126; exec \"$@\"";
    // The last "sh" becomes $0 of the script, so "$@" begins with the prefix. Both unshare and the
    // script's exec replace the process instead of forking, so the pid returned below ends up as
    // the service or the prefix program.
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", kScript,
                                     "sh"};
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    argv.push_back(BinDir() + "/korvane-service");
    pid_t pid = StartProgram(argv, {"KORVANE_ROOT=" + root()}, out);
    if (pid > 0) {
        m_services.push_back(pid);
    }
    return pid;
}

bool SandboxBoard::WaitReady(pid_t pid, double seconds) const
{
    // Passing the pid ends the wait early when the service dies; that also reaps it, so its exit
    // status is gone afterwards.
    return WaitServiceAccepts(SocketPath(), seconds, pid);
}

}  // namespace korvane_test
