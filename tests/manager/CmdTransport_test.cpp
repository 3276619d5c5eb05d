/*
 * Runs the single CmdTransport instance against a test listener on the service's socket path under
 * a temporary device root. Each test chooses what the peer does, or leaves it out, and then checks
 * the returned code, the bytes sent and the response object. A reply gives 1 and a failure a
 * negative code. The response starts out holding "previous", so a failed exchange can be seen to
 * leave it alone.
 */
#include "CmdTransport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "../socket-library/SocketTestSupport.h"
#include "CmdMap.h"
#include "ManagerResultText.h"
#include "SyslogCapture.h"
#include "TestSupport.h"

using korvane_test::MakeDirs;
using korvane_test::ScopedRoot;
using korvane_test::SecondsSince;
using korvane_test::TempDir;
using korvane_test::TestListener;

namespace {

const char kKernEnabled[] = "Status:enable\nPath:/mnt/media/log/\nlevel:6\nsize:10\nrotate:5\ncompress:1\n";

// A device root whose service socket is a test listener (or nothing).
class CmdTransportTest : public ::testing::Test {
protected:
    // The run directory has to exist before the listener can bind its socket in it.
    CmdTransportTest() : m_root(m_dir.path()) { MakeDirs(m_dir.at("run")); }

    // The fixture keeps ownership; the returned pointer is good until the next call or the end of
    // the test.
    TestListener* Listen(TestListener::Behaviour behaviour, const std::string& reply = "")
    {
        m_listener.reset(TestListener::OnPath(m_dir.at("run/korvaneservice_socket")));
        EXPECT_EQ(m_listener->BindError(), 0);
        m_listener->Start(behaviour, reply);
        return m_listener.get();
    }

    // The reply a failed exchange must leave in place.
    void SetUp() override { m_response.HandleResponse("previous"); }

    std::string Stored()
    {
        std::string s;
        m_response.GetResponse(&s);
        return s;
    }

    // The order of these members matters: the root is built from the directory's path, and
    // destruction runs in reverse, so the listener and the root go before the directory does.
    TempDir m_dir;
    ScopedRoot m_root;
    std::unique_ptr<TestListener> m_listener;
    CmdResponse m_response;
};

TEST_F(CmdTransportTest, OneInstance)
{
    EXPECT_EQ(CmdTransport::GetInstance(), CmdTransport::GetInstance());
}

TEST_F(CmdTransportTest, ReplyReachesTheResponseAndTheTextGoesBare)
{
    TestListener* service = Listen(TestListener::REPLY, kKernEnabled);
    std::string cmd = GetCmdString(AP_KERNLOG_ROTATE_COUNT, CMD_TYPE_QUERY);
    EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse(cmd, &m_response), 1);
    // No line feed, no terminating zero: the service reads one request per read.
    EXPECT_EQ(service->WaitRequests(1), std::vector<std::string>{"korvanectl query ap kernlog"});
    EXPECT_EQ(Stored(), kKernEnabled);
    std::string value;
    // The same command serves the level and the size of this log, so the key is needed a second
    // time to pick "rotate:5" from the reply.
    EXPECT_EQ(m_response.HandleQueryCmdRsp(AP_KERNLOG_ROTATE_COUNT, &value), 0);
    EXPECT_EQ(value, "Current rotate count is:5");
}

TEST_F(CmdTransportTest, LogNeverShowsAKey)
{
    TestListener* service = Listen(TestListener::REPLY, "success");
    korvane_test::LogCapture cap = korvane_test::CaptureLog([this] {
        (void) CmdTransport::GetInstance()->SendCmdAndWaitResponse(
            "korvanectl set ap gcry key 5081736294qwerpa", &m_response);
    });
    if (cap.skipped) {
        GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
    }
    EXPECT_EQ(service->WaitRequests(1), std::vector<std::string>{"korvanectl set ap gcry key 5081736294qwerpa"})
        << "the service gets the key itself";
    // Both checks are needed, since the key would also be absent if nothing had been logged. The
    // mask has 16 stars for the 16 characters of this key.
    bool masked = false;
    for (const std::string& line : cap.lines) {
        EXPECT_EQ(line.find("5081736294qwerpa"), std::string::npos) << line;
        masked = masked || line.find("korvanectl set ap gcry key ****************") != std::string::npos;
    }
    EXPECT_TRUE(masked);
}

TEST_F(CmdTransportTest, ServiceDownFailsAtOnce)
{
    NoteRequestPeer("the modem log daemon");  // an earlier request went to a daemon
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse("korvanectl query system", &m_response), -11);
    // A missing peer is known at once and must not cost the wait of about five seconds that
    // silence does.
    EXPECT_LT(SecondsSince(start), 0.5);
    EXPECT_EQ(Stored(), "previous");
    // A daemon was noted before, so this text shows that the peer is recorded even when the
    // connection then fails.
    EXPECT_EQ(ManagerResultText(-11), "cannot connect to korvane-service (-11)");
}

TEST_F(CmdTransportTest, EmptyReplyTimesOutAfterTheWaitOfItsKind)
{
    // The service sends nothing for a reply without content; that cannot be
    // told apart from silence. A plain setting waits the quick wait.
    TestListener* service = Listen(TestListener::SILENT);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse("korvanectl set wcn rotate 3", &m_response), -12);
    double took = SecondsSince(start);
    // The limits enclose a wait of about five seconds, with little slack below and more above for
    // a busy machine.
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 6.5);
    // The request did go out, so -12 speaks of the missing reply and not of the sending.
    EXPECT_EQ(service->WaitRequests(1), std::vector<std::string>{"korvanectl set wcn rotate 3"});
    EXPECT_EQ(Stored(), "previous");
}

TEST_F(CmdTransportTest, HangupWithoutReplyFails)
{
    Listen(TestListener::HANGUP);
    // A peer that closes without answering gives -13, not the -12 of a silent one.
    EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse("korvanectl query version", &m_response), -13);
    EXPECT_EQ(Stored(), "previous");
}

TEST_F(CmdTransportTest, NoResponseObjectSendsNothing)
{
    // Bound but not started: a connection would stay pending and be seen below, whereas a running
    // listener could take it.
    m_listener.reset(TestListener::OnPath(m_dir.at("run/korvaneservice_socket")));
    ASSERT_EQ(m_listener->BindError(), 0);
    EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse("korvanectl query system", nullptr), -7);
    EXPECT_FALSE(m_listener->HasPendingConnection());
}

}  // namespace
