// korvane-service under valgrind's memcheck on a sandbox board with the
// host's real rsyslogd: queries, settings (with and without a rsyslog
// restart), deletions, system commands, a cp command and malformed and
// binary requests. Valgrind must report no error and no block definitely
// lost.
//
// The service has no orderly shutdown, so it ends with SIGTERM; valgrind
// then runs its leak check on what the process still holds. The objects
// that live for the whole run (the control manager, the invoker) are still
// reachable, which is not a leak.
#include <gtest/gtest.h>
#include <regex>

#include "SandboxBoard.h"
#include "ServiceClient.h"

using korvane_test::BoardStart;
using korvane_test::ReadFile;
using korvane_test::SandboxBoard;
using korvane_test::ServiceClient;

namespace {

struct Command {
    std::string text;
    std::string reply;  // a prefix the reply must have; "" to take any reply
};

// The number in valgrind's "<what>: N" line, or -1 when it is missing.
long Figure(const std::string& log, const std::string& pattern)
{
    std::smatch m;
    if (!std::regex_search(log, m, std::regex(pattern))) {
        return -1;
    }
    return std::stol(std::regex_replace(m[1].str(), std::regex(","), ""));
}

}  // namespace

TEST(ServiceMemcheck, EveryKindOfCommandLeavesNoErrorAndNoLeak)
{
#ifdef KORVANE_SANITIZED
    GTEST_SKIP() << "a sanitizer build: valgrind cannot run its programs";
#endif
    if (korvane_test::RunShell("valgrind --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    SandboxBoard board{BoardStart::NoService};
    if (!board.Usable()) {
        GTEST_SKIP() << "needs a private mount namespace (root) to keep the service off the host's log";
    }
    ASSERT_TRUE(board.ok());
    korvane_test::MakeDirs(board.at("mnt/media/log"));
    korvane_test::MakeDirs(board.at("mnt/media/copy"));

    const std::string log = board.at("run/valgrind.log");
    pid_t pid = board.StartService({"/usr/bin/valgrind", "--tool=memcheck", "--leak-check=full",
                                    "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                                    "--error-exitcode=99", "--num-callers=30", "--log-file=" + log});
    ASSERT_TRUE(board.WaitReady(pid, 120)) << ReadFile(log);

    const std::vector<Command> kCommands = {
        // queries
        {"korvanectl query ap kernlog", "Status:enable\n"},
        {"korvanectl query ap syslog", "Status:enable\n"},
        {"korvanectl query ap lastlog", ""},
        {"korvanectl query ap logdir", ""},
        {"korvanectl query system", "Status:"},
        {"korvanectl query usedspace", ""},
        {"korvanectl query version", ""},
        {"korvanectl query wcn status", ""},
        // settings: logrotate only, then with a rsyslog restart, the ini, the key, the log directory
        {"korvanectl set ap kernlog rotate 7", "success"},
        {"korvanectl set ap kernlog compress disable", "success"},
        {"korvanectl set ap syslog rotate 99999999999", ""},
        {"korvanectl set ap syslog logmaxsize 20", "success"},
        {"korvanectl set ap userlog level 5", "success"},
        {"korvanectl set ap kernlog disable", "success"},
        {"korvanectl set ap kernlog enable", "success"},
        {"korvanectl set ap lastlog enable", "success"},
        {"korvanectl set ap gcry key 1234567890abcdef", "success"},
        {"korvanectl set ap gcry key short", ""},
        {"korvanectl set ap logdir path " + board.at("mnt/media/log"), "success"},
        {"korvanectl set ap logdir path /nowhere/at/all", ""},
        {"korvanectl set wcn log enable", ""},
        {"korvanectl query ap kernlog", "Status:enable\n"},
        // deletions
        {"korvanectl delete ap kernlog", ""},
        {"korvanectl delete wcn log", ""},
        {"korvanectl delete all", ""},
        // system-wide commands
        {"korvanectl stop system", ""},
        {"korvanectl start system", ""},
        {"korvanectl package all", ""},
        {"korvanectl copylog path " + board.at("mnt/media/copy"), ""},
        {"korvanectl set default", ""},
        // cp, malformed and binary requests
        {"korvanectl query cp modem", "Type CP Unsupport"},
        {"korvanectl query", " cmd format error"},
        {"korvanectl set ap", " cmd format error"},
        {std::string(1024, '\0'), ""},
        {std::string(700, '\xff'), ""},
        {"korvanectl query ap " + std::string(1480, 'x'), ""},
        {"", ""},
    };
    int answered = 0;
    for (const Command& c : kCommands) {
        ServiceClient conn(board.SocketPath());
        ASSERT_TRUE(conn.connected());
        if (c.text.empty()) {
            continue;  // a connection that sends nothing and goes
        }
        // Under valgrind a rsyslog restart or an archive takes seconds.
        std::string got = conn.Ask(c.text, c.reply.empty() ? 3000 : 60000);
        EXPECT_EQ(got.compare(0, c.reply.size(), c.reply), 0)
            << "'" << c.text.substr(0, 60) << "' got '" << got << "'";
        answered += got.empty() ? 0 : 1;
    }
    // The background copy runs on a thread of its own; let it end: its
    // record says "Copy:running" until then.
    std::string copy;
    EXPECT_TRUE(korvane_test::WaitUntil(
        [&] {
            ServiceClient c(board.SocketPath());
            copy = c.Ask("korvanectl query copylog", 30000);
            return !copy.empty() && copy.rfind("Copy:running", 0) != 0;
        },
        120, 200))
        << copy;

    // Valgrind's leak check runs after the signal and may take a while.
    (void) korvane_test::EndProcess(pid, SIGTERM, 300);
    std::string report = ReadFile(log);
    // KORVANE_MEMCHECK_LOG=FILE keeps valgrind's report after the board goes.
    if (const char* keep = getenv("KORVANE_MEMCHECK_LOG")) {
        korvane_test::WriteFile(keep, report);
    }
    long errors = Figure(report, "ERROR SUMMARY: ([0-9,]+) errors");
    long definite = Figure(report, "definitely lost: ([0-9,]+) bytes");
    EXPECT_EQ(errors, 0) << report;
    // No "definitely lost" line at all: every block was freed.
    EXPECT_TRUE(definite == 0 || (definite == -1 && report.find("no leaks are possible") != std::string::npos))
        << report;
    printf("figure: %zu commands under memcheck (%d answered): %ld errors, %ld bytes definitely lost\n",
           kCommands.size(), answered, errors, definite < 0 ? 0 : definite);
}
