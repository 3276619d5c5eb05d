// Long work never holds other clients: while `package all` runs (its tar
// held by the test until the test lets it go), other clients' queries are
// answered, and changing commands sent meanwhile wait their turn and run in
// the order they came. The board's service finds a tar of the test first on
// its PATH: it waits for a file the test creates, then runs the real tar.

#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>

#include "SandboxBoard.h"
#include "ProgramOnPath.h"

namespace {

using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::SandboxBoard;
using korvane_test::ServiceClient;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

// The held tar: "started" when it runs, then waits for "release".
class HeldTar {
public:
    HeldTar()
        : m_tar("tar", "#!/bin/sh\n: > " + ShellQuote(m_marks.at("started")) + "\nwhile [ ! -e " +
                           ShellQuote(m_marks.at("release")) + " ]; do sleep 0.05; done\nexec /bin/tar \"$@\"\n")
    {
    }
    // Lets a tar still waiting go: a failed test must not leave the
    // service's command thread held.
    ~HeldTar() { Release(); }
    bool Started() const { return FileExists(m_marks.at("started")); }
    void Release() { WriteFile(m_marks.at("release"), ""); }

private:
    korvane_test::TempDir m_marks;  // made before the program that names it
    korvane_test::ProgramOnPath m_tar;
};

TEST(LongCommands, QueriesAreAnsweredAndChangesKeepTheirOrderWhileAPackageRuns)
{
    HeldTar tar;  // before the board: its daemons inherit the PATH
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string socket = board.at("run/korvaneservice_socket");
    const std::string query = board.Ask("query ap kernlog");
    ASSERT_EQ(query.rfind("Status:enable\n", 0), 0u) << query;

    std::future<std::string> package = std::async(std::launch::async, [&] { return board.Ask("package all"); });
    // Released before the future is waited for, whatever fails below.
    struct Releaser {
        HeldTar& held;
        ~Releaser() { held.Release(); }
    } releaser{tar};
    ASSERT_TRUE(WaitUntil([&] { return tar.Started(); })) << "the package never ran tar";

    // Queries from other clients, over and over, while tar is held.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(board.Ask("query ap kernlog"), query) << "query " << i << " during the package";
    }
    EXPECT_EQ(board.Ask("query version"), "Rsyslog:8.2202\n Korvane:1.0\n");

    // Two settings from two clients, the first read by the service before
    // the second is sent: a query from a client that connected after it
    // is answered only once the service has read the first.
    ServiceClient first(socket);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.Send("korvanectl set ap kernlog rotate 7"));
    ServiceClient probe(socket);
    ASSERT_EQ(probe.AskFor("korvanectl query ap kernlog", query, 30000), query) << "the setting is not run before the package";
    ServiceClient second(socket);
    ASSERT_TRUE(second.Send("korvanectl set ap kernlog rotate 8"));
    EXPECT_EQ(first.ReadBytes(1, 300), "") << "a setting answered while the package still runs";
    EXPECT_EQ(package.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    tar.Release();
    EXPECT_EQ(package.get(), "success\n");
    EXPECT_EQ(first.ReadBytes(7, 30000), "success");
    EXPECT_EQ(second.ReadBytes(7, 30000), "success");
    EXPECT_NE(board.Ask("query ap kernlog").find("\nrotate:8\n"), std::string::npos)
        << "the settings ran in the order they came";
}

// The package all that the next tests queue behind, held at its tar.
class HeldPackage {
public:
    explicit HeldPackage(HeldTar& tar, const std::string& socket) : m_tar(tar), m_client(socket)
    {
        m_sent = m_client.Send("korvanectl package all");
    }
    ~HeldPackage() { m_tar.Release(); }
    bool Running() { return m_sent && WaitUntil([&] { return m_tar.Started(); }); }
    // Lets it go; its reply.
    std::string End()
    {
        m_tar.Release();
        return m_client.ReadBytes(strlen("success\n"), 30000);
    }

private:
    HeldTar& m_tar;
    ServiceClient m_client;
    bool m_sent = false;
};

// Whether the service's lines reach the board's syslog: its init script
// gives it a /dev/log of its own only in a private mount namespace.
bool DiagnosticsReachTheBoard()
{
    return korvane_test::RunShell("unshare --mount --propagation private -- true 2>/dev/null") == 0;
}

TEST(LongCommands, ACommandWhoseClientLeftBeforeItStartedIsDropped)
{
    HeldTar tar;
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string socket = board.at("run/korvaneservice_socket");
    HeldPackage package(tar, socket);
    ASSERT_TRUE(package.Running()) << "the package never ran tar";

    {
        // A client that gives up before its command starts (as korvanectl
        // does at the end of its wait).
        ServiceClient gone(socket);
        ASSERT_TRUE(gone.Send("korvanectl set ap kernlog rotate 7"));
        ASSERT_EQ(gone.ReadBytes(1, 200), "");
    }
    ServiceClient stays(socket);
    ASSERT_TRUE(stays.Send("korvanectl set ap userlog rotate 6"));
    // One that only ended its sending still waits for the reply.
    ServiceClient half_closed(socket);
    ASSERT_TRUE(half_closed.Send("korvanectl set ap syslog rotate 4"));
    ASSERT_EQ(shutdown(half_closed.fd(), SHUT_WR), 0);

    EXPECT_EQ(package.End(), "success\n");
    EXPECT_EQ(stays.ReadBytes(7, 30000), "success");
    EXPECT_EQ(half_closed.ReadBytes(7, 30000), "success");
    EXPECT_NE(board.Ask("query ap kernlog").find("\nrotate:5\n"), std::string::npos)
        << "the setting of the client that had gone was applied";
    EXPECT_NE(board.Ask("query ap userlog").find("\nrotate:6\n"), std::string::npos);
    EXPECT_NE(board.Ask("query ap syslog").find("\nrotate:4\n"), std::string::npos);
    if (DiagnosticsReachTheBoard()) {
        EXPECT_TRUE(korvane_test::WaitForText(
            board.at("mnt/data/log/syslog"),
            "command dropped before it started: its client has gone: korvanectl set ap kernlog rotate 7"));
    }
}

TEST(LongCommands, AClientThatAsksIsToldAtOnceThatItsCommandIsQueued)
{
    HeldTar tar;
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string socket = board.at("run/korvaneservice_socket");
    HeldPackage package(tar, socket);
    ASSERT_TRUE(package.Running()) << "the package never ran tar";

    ServiceClient asks(socket, true);
    ASSERT_TRUE(asks.connected());
    ASSERT_TRUE(asks.Send("korvanectl set ap kernlog rotate 7"));
    EXPECT_EQ(asks.ReadBytes(strlen("+queued 1 600 package all\n"), 5000), "+queued 1 600 package all\n");
    ServiceClient second(socket, true);
    ASSERT_TRUE(second.Send("korvanectl set ap kernlog rotate 8"));
    // Behind the package (600 s) and the rotate setting (5 s).
    EXPECT_EQ(second.ReadBytes(strlen("+queued 2 605 package all\n"), 5000), "+queued 2 605 package all\n");
    // One that does not ask gets the reply and nothing else, byte for byte.
    ServiceClient plain(socket);
    ASSERT_TRUE(plain.Send("korvanectl set ap userlog rotate 6"));
    EXPECT_EQ(plain.ReadBytes(1, 500), "");
    // What is not queued is not noticed.
    ServiceClient query(socket, true);
    ASSERT_TRUE(query.Send("korvanectl query version"));
    EXPECT_EQ(query.ReadBytes(strlen("Rsyslog:8.2202\n Korvane:1.0\n") + 1, 500), "Rsyslog:8.2202\n Korvane:1.0\n");

    EXPECT_EQ(package.End(), "success\n");
    EXPECT_EQ(asks.ReadBytes(7, 30000), "success");
    EXPECT_EQ(second.ReadBytes(7, 30000), "success");
    EXPECT_EQ(plain.ReadBytes(7, 30000), "success");
}

// korvanectl asks, and waits for the work ahead past its own wait of 5 s
// for a rotate setting, saying so on a terminal.
TEST(LongCommands, KorvanectlWaitsForTheWorkAheadAndSaysSoOnATerminal)
{
    if (korvane_test::RunShell("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    HeldTar tar;
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    HeldPackage package(tar, board.at("run/korvaneservice_socket"));
    ASSERT_TRUE(package.Running()) << "the package never ran tar";

    // script(1) gives korvanectl a terminal; its exit status is printed.
    std::future<korvane_test::CommandResult> ctl = std::async(std::launch::async, [&] {
        std::string line = "KORVANE_ROOT=" + ShellQuote(board.root()) + " " +
                           ShellQuote(korvane_test::BinDir() + "/korvanectl") +
                           " set ap kernlog rotate 7; echo \" exit=$?\"";
        return korvane_test::RunCommand("script -qec " + ShellQuote(line) + " /dev/null");
    });
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(ctl.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "korvanectl gave up";
    EXPECT_EQ(package.End(), "success\n");
    korvane_test::CommandResult r = ctl.get();
    EXPECT_NE(r.out.find("korvanectl: queued behind package all (1 command ahead); waiting up to 605 s"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("success exit=0"), std::string::npos) << r.out;
    EXPECT_NE(board.Ask("query ap kernlog").find("\nrotate:7\n"), std::string::npos);
}

}  // namespace
