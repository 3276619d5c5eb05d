// Long work never holds other clients: while `package all` runs (its tar
// held by the test until the test lets it go), other clients' queries are
// answered, and changing commands sent meanwhile wait their turn and run in
// the order they came. The board's service finds a tar of the test first on
// its PATH: it waits for a file the test creates, then runs the real tar.

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>

#include "CommandsBoard.h"
#include "ProgramOnPath.h"

namespace {

using korvane_test::CommandsBoard;
using korvane_test::FileExists;
using korvane_test::RawClient;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

const ::testing::Environment* const kAdoptOrphans =
    ::testing::AddGlobalTestEnvironment(new korvane_test::AdoptOrphans);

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

std::string AskOn(RawClient& client, const std::string& text, size_t reply_size)
{
    if (!client.Send(text)) {
        return "<send failed>";
    }
    return client.Read(reply_size, 30000);
}

TEST(LongCommands, QueriesAreAnsweredAndChangesKeepTheirOrderWhileAPackageRuns)
{
    HeldTar tar;  // before the board: its daemons inherit the PATH
    CommandsBoard board;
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
    RawClient first(socket);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.Send("korvanectl set ap kernlog rotate 7"));
    RawClient probe(socket);
    ASSERT_EQ(AskOn(probe, "korvanectl query ap kernlog", query.size()), query) << "the setting is not run before the package";
    RawClient second(socket);
    ASSERT_TRUE(second.Send("korvanectl set ap kernlog rotate 8"));
    EXPECT_EQ(first.Read(1, 300), "") << "a setting answered while the package still runs";
    EXPECT_EQ(package.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    tar.Release();
    EXPECT_EQ(package.get(), "success\n");
    EXPECT_EQ(first.Read(7, 30000), "success");
    EXPECT_EQ(second.Read(7, 30000), "success");
    EXPECT_NE(board.Ask("query ap kernlog").find("\nrotate:8\n"), std::string::npos)
        << "the settings ran in the order they came";
}

}  // namespace
