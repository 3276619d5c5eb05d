// The board's init script, platform/board/init.d/korvane-service-init, run
// with the POSIX shell /bin/sh against the real korvane-service on a device
// root of the test (KORVANE_ROOT: the pid file and the socket are taken
// under it). Each run of the script, and so the service it starts, gets a
// mount namespace of its own whose /dev has the usual devices but no log
// socket: the service's diagnostics reach no host log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "Process.h"
#include "ServiceClient.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using korvane_test::AskService;
using korvane_test::ChildGuard;
using korvane_test::FileExists;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::SecondsSince;
using korvane_test::StartProgram;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

const std::string kScript = std::string(KORVANE_SOURCE_DIR) + "/platform/board/init.d/korvane-service-init";
const std::string kService = std::string(KORVANE_BINARY_DIR) + "/bin/korvane-service";
const char kDaemonLine[] = "\nDAEMON=/usr/bin/korvane-service\n";

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string ExeName(pid_t pid)
{
    char buf[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    if (n < 0) {
        return "";
    }
    std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(exe.rfind('/') + 1);
}

bool IsService(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == 0 && ExeName(pid) == "korvane-service";
}

// Waits up to two seconds for the process to be gone.
bool Gone(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        if (!IsService(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class BoardInitScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunShell("unshare -m true 2>/dev/null") != 0) {
            GTEST_SKIP() << "needs a private mount namespace (root) to keep the service off the host's log";
        }
        UseRoot(m_dir.path());
        InstallScript(kService);
    }

    void TearDown() override
    {
        // The service has no orderly shutdown; whatever a test left running
        // is killed by the pid it was seen with.
        for (pid_t pid : m_seen) {
            if (IsService(pid)) {
                kill(pid, SIGKILL);
                (void) Gone(pid);
            }
        }
    }

    void UseRoot(const std::string& root)
    {
        m_root = root;
        MakeDirs(m_root + "/dev");
        MakeDirs(m_root + "/etc/korvaneservice");
        WriteFile(m_root + "/etc/korvaneservice/system.ini", "[Log]\nLevel = 3\n[System]\ndbus = 0\n");
    }

    // The board's script with the program it starts pointed at `daemon`.
    void InstallScript(const std::string& daemon)
    {
        std::string text = ReadFile(kScript);
        size_t at = text.find(kDaemonLine);
        ASSERT_NE(at, std::string::npos) << "the script names no /usr/bin/korvane-service";
        text.replace(at, strlen(kDaemonLine), "\nDAEMON=" + daemon + "\n");
        WriteFile(m_root + "/etc/init.d/korvane-service-init", text, 0755);
    }

    Result Run(const std::string& action)
    {
        std::string in_namespace =
            "set -e; d=\"$KORVANE_ROOT/dev\"; "
            "for n in null zero full random urandom tty; do : > \"$d/$n\"; mount --bind \"/dev/$n\" \"$d/$n\"; done; "
            "mount --rbind \"$d\" /dev; exec /bin/sh \"$0\" \"$@\"";
        std::string command = "KORVANE_ROOT=" + ShellQuote(m_root) +
                              " unshare -m --propagation private /bin/sh -c " +
                              ShellQuote(in_namespace) + " " + ShellQuote(At("etc/init.d/korvane-service-init"));
        if (!action.empty()) {
            command += " " + action;
        }
        command += " > " + ShellQuote(m_dir.at("out")) + " 2> " + ShellQuote(m_dir.at("err"));
        Result r;
        r.status = RunShell(command);
        r.out = ReadFile(m_dir.at("out"));
        r.err = ReadFile(m_dir.at("err"));
        pid_t pid = PidFromFile();
        if (pid > 0) {
            m_seen.insert(pid);
        }
        return r;
    }

    std::string At(const std::string& rel) const { return m_root + "/" + rel; }

    pid_t PidFromFile() const
    {
        std::string text = ReadFile(At("var/run/korvane-service.pid"));
        char* end = nullptr;
        long pid = strtol(text.c_str(), &end, 10);
        return (end != text.c_str() && *end == '\n' && pid > 0) ? static_cast<pid_t>(pid) : -1;
    }

    TempDir m_dir;
    std::string m_root;
    std::set<pid_t> m_seen;
};

TEST_F(BoardInitScript, StartStatusRestartStop)
{
    Result r = Run("status");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "korvane-service: not running\n");

    r = Run("start");
    ASSERT_EQ(r.status, 0) << r.err;
    pid_t first = PidFromFile();
    ASSERT_TRUE(IsService(first)) << "the pid file names the running service";
    EXPECT_EQ(r.out, "korvane-service: started (pid " + std::to_string(first) + ")\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(first) + "/cmdline"), kService + std::string(1, '\0'))
        << "started with no argument: it must not end at once";
    EXPECT_EQ(getsid(first), first) << "a session of its own";
    EXPECT_EQ(AskService(At("run/korvaneservice_socket"), "korvanectl query cp modem", 2000, 30), "Type CP Unsupport")
        << "ready to answer once start returns";

    r = Run("status");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "korvane-service: running (pid " + std::to_string(first) + ")\n");

    r = Run("start");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "korvane-service: already running (pid " + std::to_string(first) + ")\n");
    EXPECT_EQ(PidFromFile(), first);

    r = Run("restart");
    ASSERT_EQ(r.status, 0) << r.err;
    pid_t second = PidFromFile();
    EXPECT_TRUE(Gone(first));
    ASSERT_TRUE(IsService(second));
    EXPECT_NE(second, first);
    EXPECT_EQ(r.out, "korvane-service: stopped\nkorvane-service: started (pid " + std::to_string(second) + ")\n");
    EXPECT_EQ(AskService(At("run/korvaneservice_socket"), "korvanectl query cp modem", 2000, 30), "Type CP Unsupport");

    // force-reload, which Debian's tools call after a package upgrade: the
    // service reads its ini only at start, so it is a restart.
    r = Run("force-reload");
    ASSERT_EQ(r.status, 0) << r.err;
    pid_t third = PidFromFile();
    EXPECT_TRUE(Gone(second));
    ASSERT_TRUE(IsService(third));
    EXPECT_NE(third, second);
    EXPECT_EQ(AskService(At("run/korvaneservice_socket"), "korvanectl query cp modem", 2000, 30), "Type CP Unsupport");
    second = third;

    r = Run("stop");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "korvane-service: stopped\n");
    EXPECT_TRUE(Gone(second));
    EXPECT_FALSE(FileExists(At("var/run/korvane-service.pid")));
    EXPECT_FALSE(FileExists(At("run/korvaneservice_socket"))) << "the killed service leaves its socket";

    r = Run("status");
    EXPECT_EQ(r.status, 3);
    r = Run("stop");
    EXPECT_EQ(r.status, 0) << "stopping a stopped service is done";
    EXPECT_EQ(r.out, "");
}

// An upgrade replaces the program while the service runs ("PATH (deleted)"
// in /proc): status still reports the service, and stop ends it.
TEST_F(BoardInitScript, ServiceWhoseProgramWasReplacedIsStillStopped)
{
    const std::string program = m_dir.at("bin/korvane-service");
    MakeDirs(m_dir.at("bin"));
    ASSERT_EQ(RunShell("cp " + ShellQuote(kService) + " " + ShellQuote(program)), 0);
    InstallScript(program);
    Result r = Run("start");
    ASSERT_EQ(r.status, 0) << r.err;
    pid_t pid = PidFromFile();
    ASSERT_TRUE(IsService(pid));
    ASSERT_EQ(RunShell("cp " + ShellQuote(program) + " " + ShellQuote(program + ".new") + " && mv -f " +
                       ShellQuote(program + ".new") + " " + ShellQuote(program)),
              0);
    // Running, whatever its program file is called now.
    auto running = [pid] { return korvane_test::ProcessRunning(pid); };
    ASSERT_TRUE(running());
    r = Run("status");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "korvane-service: running (pid " + std::to_string(pid) + ")\n");
    r = Run("stop");
    EXPECT_EQ(r.status, 0) << r.err;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = !running();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(pid, SIGKILL);
    }
    EXPECT_TRUE(ended) << "the service still runs after stop";
}

// A pid file that outlived the service, its pid since taken by another
// program: that program is neither reported nor stopped.
TEST_F(BoardInitScript, PidFileOfAnotherProgramIsNotTheService)
{
    ChildGuard guard(StartProgram({"/bin/sleep", "30"}));
    pid_t stranger = guard.pid();
    ASSERT_GT(stranger, 0);
    WriteFile(At("var/run/korvane-service.pid"), std::to_string(stranger) + "\n");

    Result r = Run("status");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "korvane-service: not running, but " + At("var/run/korvane-service.pid") + " is left\n");

    r = Run("stop");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kill(stranger, 0), 0) << "stop must not touch another program";
    EXPECT_FALSE(FileExists(At("var/run/korvane-service.pid")));

    WriteFile(At("var/run/korvane-service.pid"), std::to_string(stranger) + "\n");
    r = Run("start");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsService(PidFromFile()));
    EXPECT_NE(PidFromFile(), stranger);
    EXPECT_EQ(kill(stranger, 0), 0);
}

TEST_F(BoardInitScript, FailedStartsExitOneAndLeaveNoPidFile)
{
    // No program at the path the script names.
    InstallScript(m_dir.at("nowhere/korvane-service"));
    Result r = Run("start");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-service: " + m_dir.at("nowhere/korvane-service") + " is not there\n");
    EXPECT_FALSE(FileExists(At("var/run/korvane-service.pid")));

    // A device root too long for the socket address: the service cannot
    // listen and ends with status 1 at once.
    UseRoot(m_dir.path() + "/" + std::string(90, 'r'));
    InstallScript(kService);
    r = Run("start");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-service: ended at start\n");
    EXPECT_FALSE(FileExists(At("var/run/korvane-service.pid")));
    r = Run("status");
    EXPECT_EQ(r.status, 3);
}

TEST_F(BoardInitScript, UnknownActionIsAUsageError)
{
    for (const char* action : {"", "reload", "START"}) {
        Result r = Run(action);
        EXPECT_EQ(r.status, 2) << "'" << action << "'";
        EXPECT_EQ(r.err, "usage: " + At("etc/init.d/korvane-service-init") + " start|stop|restart|force-reload|status\n")
            << "'" << action << "'";
    }
}

// A service that ignores SIGTERM (SIG_IGN survives exec) is killed after
// the five seconds' grace.
TEST_F(BoardInitScript, StopKillsAServiceThatIgnoresTerm)
{
    WriteFile(At("deaf-service"), "#!/bin/sh\ntrap '' TERM\nexec " + ShellQuote(kService) + "\n", 0755);
    InstallScript(At("deaf-service"));
    Result r = Run("start");
    ASSERT_EQ(r.status, 0) << r.err;
    pid_t pid = PidFromFile();
    ASSERT_TRUE(IsService(pid));

    auto start = std::chrono::steady_clock::now();
    r = Run("stop");
    double took = SecondsSince(start);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "korvane-service: stopped\n");
    EXPECT_TRUE(Gone(pid));
    EXPECT_GE(took, 4.5) << "SIGTERM first, SIGKILL only after the grace";
}

}  // namespace
