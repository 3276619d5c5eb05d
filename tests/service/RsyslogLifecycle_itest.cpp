// The service keeps the board's real rsyslogd running on a sandbox board:
// a rsyslogd killed outside the service comes back through the board's
// syslog script, at once and then after a growing pause, with the restarts
// counted in "query rsyslog" and "korvanectl status"; a stop the service
// made itself, or one made by hand, stands. And a start-up of the service
// that puts back the files a killed "set default" had set aside restarts
// rsyslog, so the rules put back are in force.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "SandboxBoard.h"

namespace {

using korvane_test::ReadFile;
using korvane_test::SandboxBoard;
using korvane_test::WaitForText;
using korvane_test::WaitUntil;

pid_t PidIn(const std::string& path)
{
    return static_cast<pid_t>(atoi(ReadFile(path).c_str()));
}

// The board's rsyslogd by its pid file, when that names a running one.
pid_t RsyslogdOf(const SandboxBoard& board)
{
    pid_t pid = PidIn(board.at("var/run/rsyslogd.pid"));
    return pid > 0 && korvane_test::ProcessRunning(pid) ? pid : -1;
}

// Waits until a rsyslogd other than `old` runs on the board: its pid, or -1.
pid_t WaitForNewRsyslogd(const SandboxBoard& board, pid_t old, double seconds)
{
    pid_t now = -1;
    WaitUntil(
        [&] {
            korvane_test::ReapOrphans();
            now = RsyslogdOf(board);
            return now > 0 && now != old;
        },
        seconds, 20);
    return now > 0 && now != old ? now : -1;
}

std::string Watch(const SandboxBoard& board, const std::string& state, int restarts)
{
    pid_t pid = RsyslogdOf(board);
    return "Rsyslog:" + state + "\n" + (state == "running" ? "Pid:" + std::to_string(pid) + "\n" : "") +
           "Restarts:" + std::to_string(restarts) + "\nFailed:0\n";
}

// Logs `text` until it shows in `file`, for at most 20 s: a rsyslogd just
// restarted takes a moment to bind the board's /dev/log, and a line sent
// before is lost.
bool LogUntilIn(const SandboxBoard& board, const std::string& priority, const std::string& text,
                const std::string& file)
{
    return WaitUntil(
        [&] {
            (void) board.Log(priority, text);
            return WaitUntil([&] { return ReadFile(file).find(text) != std::string::npos; }, 0.5, 20);
        },
        20, 1);
}

// Waits until "query rsyslog" reads `want` (a restart is counted once the
// syslog script has ended, a moment after the new rsyslogd shows): true,
// or false after 5 s.
bool WaitForWatch(const SandboxBoard& board, const std::string& state, int restarts)
{
    return WaitUntil([&] { return board.Ask("query rsyslog") == Watch(board, state, restarts); }, 5);
}

double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(RsyslogLifecycle, KilledRsyslogdComesBackWithABackoffAndIsCounted)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    pid_t first = RsyslogdOf(board);
    ASSERT_GT(first, 0);
    EXPECT_EQ(board.Ask("query rsyslog"), Watch(board, "running", 0));

    // Killed three times in a row: back at once, then after 1 s, then 5 s.
    const double kMinWait[] = {0, 1, 5};
    pid_t dead = first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        auto killed = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(dead, SIGKILL), 0);
        pid_t back = WaitForNewRsyslogd(board, dead, kMinWait[round] + 10);
        double took = Since(killed);
        ASSERT_GT(back, 0) << "rsyslogd was not started again";
        printf("figure: rsyslogd killed (%d in a row) was running again after %.2f s\n", round + 1, took);
        EXPECT_GE(took, kMinWait[round] - 0.05);
        EXPECT_LT(took, kMinWait[round] + 3);
        EXPECT_TRUE(WaitForWatch(board, "running", round + 1)) << board.Ask("query rsyslog");
        dead = back;
    }
    // The board logs again, the service says so, and its trace says why.
    EXPECT_EQ(board.Ask("query system"), board.Sub("Status:enable\nPath:@ROOT@/mnt/data/log/\n"));
    EXPECT_EQ(board.Ask("query runtime").find("0day 0:0:"), 0u);
    EXPECT_TRUE(LogUntilIn(board, "user.notice", "logged after the third restart", board.at("mnt/data/log/syslog")));
    if (korvane_test::ServiceLogsToTheBoard()) {
        EXPECT_TRUE(WaitForText(board.at("mnt/data/log/syslog"), "had died; started it again"));
    }
    korvane_test::CommandResult status = board.Ctl("status");
    EXPECT_EQ(status.status, 0);
    EXPECT_NE(status.out.find("\nrsyslogd:    running (pid " + std::to_string(dead) +
                              "), started again 3 times after it died\n"),
              std::string::npos)
        << status.out;
}

TEST(RsyslogLifecycle, StopsOfTheServiceAndByHandStand)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    // The stops inside the service's own restarts are not deaths.
    EXPECT_EQ(board.Ask("restart system"), "success\n");
    EXPECT_EQ(board.Ask("set ap kernlog level 3"), "success");
    EXPECT_EQ(board.Ask("stop system"), "success\n");
    usleep(2000000);
    EXPECT_EQ(board.Ask("query rsyslog"), Watch(board, "running", 0));
    EXPECT_TRUE(korvane_test::FileExists(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.tmpconf")));
    EXPECT_FALSE(korvane_test::FileExists(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")));
    EXPECT_EQ(board.Ask("query system"), board.Sub("Status:disable\nPath:@ROOT@/mnt/data/log/\n"));
    EXPECT_EQ(board.Ask("query runtime"), "Rsyslog is closed");

    // rsyslogd, which runs on without file logging, killed: it comes back
    // as the stop left it, file logging still off.
    pid_t old = RsyslogdOf(board);
    ASSERT_GT(old, 0);
    ASSERT_EQ(kill(old, SIGKILL), 0);
    ASSERT_GT(WaitForNewRsyslogd(board, old, 10), 0);
    EXPECT_TRUE(WaitForWatch(board, "running", 1)) << board.Ask("query rsyslog");
    EXPECT_TRUE(korvane_test::FileExists(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.tmpconf")));
    EXPECT_FALSE(korvane_test::FileExists(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")));
    EXPECT_EQ(board.Ask("query system"), board.Sub("Status:disable\nPath:@ROOT@/mnt/data/log/\n"));
    EXPECT_EQ(board.Ask("query runtime"), "Rsyslog is closed");

    // Stopped by hand with the board's script: it stays stopped.
    ASSERT_EQ(korvane_test::RunShell(ShellQuote(board.at("etc/init.d/syslog")) + " stop"), 0);
    usleep(2000000);
    korvane_test::ReapOrphans();
    EXPECT_EQ(RsyslogdOf(board), -1) << "a rsyslogd stopped by hand was started again";
    EXPECT_EQ(board.Ask("query rsyslog"), Watch(board, "stopped", 1));
}

TEST(RsyslogLifecycle, RecoveryAfterAKilledResetRestartsRsyslog)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    // A rule of the board's own beside the service's files, in force.
    const std::string probe_log = board.at("mnt/data/log/probe.log");
    korvane_test::WriteFile(board.at("mnt/data/rsyslog.d/probe.conf"), "local3.*\t" + probe_log + "\n");
    ASSERT_EQ(board.Ask("restart system"), "success\n");
    ASSERT_TRUE(LogUntilIn(board, "local3.notice", "probe before the reset", probe_log));

    // "set default" held inside the setup script, once the factory files
    // are laid and the working ones are aside; the service killed there.
    const std::string setup = board.at("etc/init.d/rsyslogsetup");
    ASSERT_EQ(rename(setup.c_str(), (setup + ".real").c_str()), 0);
    korvane_test::WriteFile(setup,
                            "#!/bin/sh\n"
                            "\"$0.real\" \"$@\"; rc=$?\n"
                            "if [ -e " + ShellQuote(board.at("hold-setup")) + " ]; then\n"
                            "    echo $$ > " + ShellQuote(board.at("setup-held")) + "\n"
                            "    exec sleep 60\n"
                            "fi\n"
                            "exit $rc\n",
                            0755);
    korvane_test::WriteFile(board.at("hold-setup"), "");
    korvane_test::ServiceClient client(board.at("run/korvaneservice_socket"));
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send("korvanectl set default"));
    ASSERT_TRUE(WaitUntil([&] { return PidIn(board.at("setup-held")) > 0; }));
    pid_t service = PidIn(board.at("var/run/korvane-service.pid"));
    ASSERT_GT(service, 0);
    ASSERT_EQ(kill(service, SIGKILL), 0);
    ASSERT_EQ(kill(PidIn(board.at("setup-held")), SIGKILL), 0);
    ASSERT_EQ(unlink(board.at("hold-setup").c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] {
        korvane_test::ReapOrphans();
        return !korvane_test::ProcessRunning(service);
    }));
    ASSERT_FALSE(korvane_test::FileExists(board.at("mnt/data/rsyslog.d/probe.conf"))) << "the rule was not set aside";

    // The board comes back up after a power loss: rsyslogd first, on the
    // files as the reset left them, then the service, whose recovery puts
    // the working files back.
    ASSERT_EQ(korvane_test::RunShell(ShellQuote(board.at("etc/init.d/syslog")) + " restart"), 0);
    ASSERT_EQ(korvane_test::RunShell(board.Sub("KORVANE_ROOT=@ROOT@ KORVANE_BIN_DIR=") +
                                     ShellQuote(korvane_test::BinDir()) + " " +
                                     ShellQuote(board.at("etc/init.d/korvane-service-init")) + " start >/dev/null"),
              0);
    EXPECT_TRUE(korvane_test::FileExists(board.at("mnt/data/rsyslog.d/probe.conf"))) << "not put back";
    EXPECT_TRUE(LogUntilIn(board, "local3.notice", "probe after the recovery", probe_log))
        << "rsyslogd still runs on the files the recovery undid\n"
        << ReadFile(board.at("mnt/data/log/syslog"));
    if (korvane_test::ServiceLogsToTheBoard()) {
        EXPECT_TRUE(WaitForText(board.at("mnt/data/log/syslog"),
                                "the start-up recovery changed the rsyslog files; restarting rsyslog"));
    }
}
