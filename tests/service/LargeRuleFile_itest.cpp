// A large rule file holds no other client. With 200,000 rule lines in the
// board's default rule file and the service tracing at the debug level, a
// query that reads the file takes a while; another client's `query version`,
// which needs no reading, is answered meanwhile, within milliseconds, and
// the reading's diagnostics are a few summary lines, not one per rule line
// (which made a reading at the debug level as slow as the logger).

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "SandboxBoard.h"

namespace {

using korvane_test::ReadFile;
using korvane_test::SandboxBoard;
using korvane_test::ServiceClient;

const int kRuleLines = 200000;
const char kVersion[] = "Rsyslog:8.2202\n Korvane:1.0\n";
const std::string kCpReply = "Type CP Unsupport";

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) {
        ++n;
    }
    return n;
}

class LargeRuleFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service's lines reach the board's logger through a /dev/log of
        // its own, which needs a private mount namespace.
        if (korvane_test::RunShell("unshare --mount --propagation private -- true 2>/dev/null") != 0) {
            GTEST_SKIP() << "no private mount namespace here (not root, or a chroot whose / is no mount point)";
        }
        ASSERT_TRUE(m_board.ok()) << m_board.start_output();
        korvane_test::WriteFile(m_board.at("etc/korvaneservice/system.ini"), "[Log]\nLevel = 4\n");
        ASSERT_EQ(korvane_test::RunShell("KORVANE_ROOT=" + ShellQuote(m_board.root()) + " KORVANE_BIN_DIR=" +
                                         ShellQuote(korvane_test::BinDir()) + " " +
                                         ShellQuote(m_board.at("etc/init.d/korvane-service-init")) + " restart"),
                  0);
        m_small_reply = m_board.Ask("query ap kernlog");
        ASSERT_EQ(m_small_reply.rfind("Status:enable\n", 0), 0u) << m_small_reply;
        // Rules of a facility the service has no log for, each to a file of
        // its own: every one is a rule record to read.
        std::string rules = ReadFile(DefaultRules());
        std::string dir = m_board.at("mnt/data/log/app");
        for (int i = 0; i < kRuleLines; ++i) {
            rules += "local" + std::to_string(i % 8) + ".info;mail.none\t-" + dir + std::to_string(i) +
                     ".log;TalvexTemplate\n";
        }
        korvane_test::WriteFile(DefaultRules(), rules);
    }
    std::string DefaultRules() const { return m_board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf"); }
    std::string Socket() const { return m_board.at("run/korvaneservice_socket"); }

    SandboxBoard m_board;
    std::string m_small_reply;
};

TEST_F(LargeRuleFile, QueryVersionIsAnsweredWhileTheFileIsReadAtTheDebugLevel)
{
    const std::string syslog_before = ReadFile(m_board.at("mnt/data/log/syslog"));
    ServiceClient reader(Socket());
    ASSERT_TRUE(reader.connected());
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(reader.Send("korvanectl query ap kernlog"));
    // Well into the reading, a second client asks what needs none.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ServiceClient other(Socket());
    ASSERT_TRUE(other.connected());
    auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(other.Send("korvanectl query version"));
    EXPECT_EQ(other.ReadBytes(strlen(kVersion), 30000), kVersion);
    double version_ms = korvane_test::SecondsSince(t1) * 1000;

    EXPECT_EQ(reader.ReadBytes(m_small_reply.size(), 30000), m_small_reply) << "the large file changed the answer";
    double query_s = korvane_test::SecondsSince(t0);
    EXPECT_LT(version_ms, 100.0) << "query version waited for another client's reading (the query took " << query_s
                                 << " s)";
    // The reading itself is not held up by a line per rule line.
    EXPECT_LT(query_s, 5.0);

    // Its diagnostics are a summary: a few hundred lines at most, not two
    // per rule line. rsyslogd writes them a moment later: the service's
    // lines reach it in the order they were written, so once the reply line
    // of one more command is in the file, every line before it is too.
    ServiceClient marker(Socket());
    ASSERT_EQ(marker.AskFor("korvanectl query cp x", kCpReply), kCpReply);
    ASSERT_TRUE(korvane_test::WaitForText(m_board.at("mnt/data/log/syslog"), "client_rsp = " + kCpReply));
    std::string written = ReadFile(m_board.at("mnt/data/log/syslog")).substr(syslog_before.size());
    EXPECT_LT(CountOf(written, "korvane-service"), 1000u);
    EXPECT_EQ(CountOf(written, "diagnostic lines dropped"), 0u) << "the reading flooded the logger";
}

}  // namespace
