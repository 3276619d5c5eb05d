// A stopped system logger does not stop the service: with the board's
// rsyslogd stopped (SIGSTOP) and the service tracing at the debug level,
// which fills the logger's queue within a few commands, queries and a
// setting keep being answered. When the logger runs again, the service's
// next lines say how many were dropped meanwhile.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "SandboxBoard.h"

namespace {

using korvane_test::ReadFile;
using korvane_test::SandboxBoard;
using korvane_test::WaitUntil;

// Sends SIGCONT to the stopped logger whatever the test's outcome: a board
// left with a stopped rsyslogd could not be stopped in turn.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid) : m_pid(pid) { m_stopped = pid > 0 && kill(pid, SIGSTOP) == 0; }
    ~StoppedProcess() { Resume(); }
    void Resume()
    {
        if (m_stopped) {
            (void) kill(m_pid, SIGCONT);
            m_stopped = false;
        }
    }
    bool stopped() const { return m_stopped; }

private:
    pid_t m_pid;
    bool m_stopped = false;
};

TEST(StalledLogger, EveryCommandIsAnsweredAndTheDropsAreCounted)
{
    // The service reaches the board's logger through a /dev/log of its own,
    // which needs a private mount namespace.
    if (korvane_test::RunShell("unshare --mount --propagation private -- true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here (not root, or a chroot whose / is no mount point)";
    }
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    // The service reads its level when it starts: debug, the most lines.
    korvane_test::WriteFile(board.at("etc/korvaneservice/system.ini"), "[Log]\nLevel = 4\n");
    ASSERT_EQ(korvane_test::RunShell("KORVANE_ROOT=" + ShellQuote(board.root()) + " KORVANE_BIN_DIR=" +
                                     ShellQuote(korvane_test::BinDir()) + " " +
                                     ShellQuote(board.at("etc/init.d/korvane-service-init")) + " restart"),
              0);
    const std::string query = board.Ask("query ap kernlog");
    ASSERT_EQ(query.rfind("Status:enable\n", 0), 0u) << query;

    pid_t rsyslogd = atoi(ReadFile(board.at("var/run/rsyslogd.pid")).c_str());
    {
        StoppedProcess logger(rsyslogd);
        ASSERT_TRUE(logger.stopped());
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(board.Ask("query ap kernlog"), query) << "query " << i << " with the logger stopped";
        }
        EXPECT_EQ(board.Ask("set ap kernlog rotate 7"), "success");
        EXPECT_EQ(board.Ask("query ap kernlog"), board.Sub("Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\n"
                                                           "size:10\nrotate:7\ncompress:1\n"));
        // Stopped long enough for the service to give up the lines it kept
        // for the logger (a logger stopped for a moment loses none).
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
    // Once the logger runs, the next line that gets through says how many
    // were lost.
    EXPECT_TRUE(WaitUntil([&] {
        (void) board.Ask("query version");
        return ReadFile(board.at("mnt/data/log/syslog")).find("diagnostic lines dropped") != std::string::npos;
    })) << "no count of the dropped lines in the board's syslog";
}

// At the shipped level 2, commands that write a diagnostic line (a refused
// query word, a text without a command) are answered as fast with the
// logger stopped as with it running: no line waits for it, not even the one
// that first finds its queue full.
TEST(StalledLogger, NoCommandWaitsForTheStoppedLogger)
{
    if (korvane_test::RunShell("unshare --mount --propagation private -- true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here (not root, or a chroot whose / is no mount point)";
    }
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    korvane_test::WriteFile(board.at("etc/korvaneservice/system.ini"), "[Log]\nLevel = 2\n");
    ASSERT_EQ(korvane_test::RunShell("KORVANE_ROOT=" + ShellQuote(board.root()) + " KORVANE_BIN_DIR=" +
                                     ShellQuote(korvane_test::BinDir()) + " " +
                                     ShellQuote(board.at("etc/init.d/korvane-service-init")) + " restart"),
              0);
    struct Case {
        const char* request;
        const char* reply;
    };
    // Each writes an error line whatever the level.
    const Case kCases[] = {{"korvanectl query nothing", "cmd error\n"}, {"korvanectl query", " cmd format error"}};
    auto slowest_ms = [&](int rounds) {
        double slowest = 0;
        for (int i = 0; i < rounds; ++i) {
            for (const Case& c : kCases) {
                korvane_test::ServiceClient client(board.at("run/korvaneservice_socket"));
                auto t0 = std::chrono::steady_clock::now();
                EXPECT_TRUE(client.Send(c.request));
                EXPECT_EQ(client.ReadBytes(strlen(c.reply), 5000), c.reply) << c.request;
                slowest = std::max(slowest, korvane_test::SecondsSince(t0) * 1000);
            }
        }
        return slowest;
    };
    (void) slowest_ms(5);  // the service's first command starts its threads
    pid_t rsyslogd = atoi(ReadFile(board.at("var/run/rsyslogd.pid")).c_str());
    StoppedProcess logger(rsyslogd);
    ASSERT_TRUE(logger.stopped());
    // Far more lines than the logger's queue holds.
    double stopped = slowest_ms(40);
    EXPECT_LT(stopped, 30.0) << "a command waited for the stopped logger";
}

}  // namespace
