// KorvaneSocket against test listeners on the service socket path under a
// temporary device root.

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "KorvaneSocket.h"
#include "SocketTestSupport.h"
#include "TestSupport.h"

using namespace korvane_test;

namespace {

// Starts with a slash because it is appended to the test's root; its directory has to exist before
// a listener can bind there.
const char kServiceSocket[] = "/run/korvaneservice_socket";

// Gives each test a device root of its own, so the client's fixed service path leads to a listener
// of the test. Service() puts a listener there and Send() makes one exchange with it; tests about
// the descriptor itself call m_client directly.
class KorvaneSocketTest : public ::testing::Test {
protected:
    // m_root takes its path from m_dir, so m_dir must stay declared before it.
    KorvaneSocketTest() : m_root(m_dir.path())
    {
        MakeDirs(m_dir.at("run"));
    }

    // A listener at the service socket path of the test root.
    TestListener* Service(TestListener::Behaviour behaviour, const std::string& reply = "")
    {
        // Like the service, remove what an earlier listener left at the path.
        m_listener.reset();
        (void) unlink(m_dir.at(kServiceSocket).c_str());
        m_listener.reset(TestListener::OnPath(m_dir.at(kServiceSocket)));
        // EXPECT and not ASSERT, since gtest's fatal assertions can't be used in a function that
        // returns a value.
        EXPECT_EQ(m_listener->BindError(), 0);
        m_listener->Start(behaviour, reply);
        // The fixture keeps ownership: the pointer is good until the next Service() call or the
        // end of the test.
        return m_listener.get();
    }

    // One request through the usual sequence, as the manager's transport
    // does it.
    int Send(const std::string& request, std::string* reply, long timeout_ms = 300)
    {
        int fd = -1;
        if (m_client.CreateTempClient(&fd) != 0) {
            ADD_FAILURE() << "CreateTempClient failed: " << strerror(errno);
            // Outside the 1, 0 and -1 the tests expect from an exchange, so a failed connect can't
            // pass for an expected -1.
            return -100;
        }
        std::string req = request;
        // Splits milliseconds into seconds and microseconds: 300 gives {0, 300000}, 1500 would
        // give {1, 500000}.
        timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        int ret = m_client.SendandWaitResponse(&fd, &req, reply, &tv);
        m_client.CloseTempCLient(&fd);
        return ret;
    }

    // Members are destroyed in reverse order, so the listener and the client go before the root
    // setting and the directory they work in.
    TempDir m_dir;
    ScopedRoot m_root;
    KorvaneSocket m_client;
    std::unique_ptr<TestListener> m_listener;
};

TEST_F(KorvaneSocketTest, SendsTheTextAsItIsAndReadsTheReply)
{
    TestListener* service = Service(TestListener::REPLY, "Status:enable\nPath:/mnt/data/log/\nlevel:6\n");
    std::string reply = "old";
    EXPECT_EQ(Send("korvanectl query ap kernlog", &reply), 1);
    EXPECT_EQ(reply, "Status:enable\nPath:/mnt/data/log/\nlevel:6\n");
    // No terminating zero, no line feed: the service takes the bytes of one
    // read as the command.
    EXPECT_EQ(service->WaitRequests(1), std::vector<std::string>{"korvanectl query ap kernlog"});
}

TEST_F(KorvaneSocketTest, TimeoutReturnsZeroAndLeavesTheReplyUntouched)
{
    Service(TestListener::SILENT);
    std::string reply = "earlier content";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send("korvanectl delete wcn log", &reply, 300), 0);
    // Slightly under the 300 ms asked for, to leave room for timer rounding; it shows that the 0
    // came from waiting and not from an early return.
    EXPECT_GE(SecondsSince(start), 0.29);
    EXPECT_EQ(reply, "earlier content");
}

TEST_F(KorvaneSocketTest, OneReadOfAtMost1024Bytes)
{
    struct Case {
        const char* what;
        std::string sent;
        std::string want;
    };
    // The alphabet repeats every 26 bytes, so a reply taken from the wrong offset shows: byte 0 is
    // 'a', byte 1024 is 'k' (1024 % 26 = 10).
    std::string long_reply;
    for (int i = 0; i < 1500; ++i) {
        long_reply += static_cast<char>('a' + i % 26);
    }
    // The lengths 12 and 3 are passed explicitly because a string built from the bare literal
    // would stop at the embedded zero and never send what follows it.
    const Case kCases[] = {
        {"1500 bytes at once yield the first 1024", long_reply, long_reply.substr(0, 1024)},
        {"exactly 1024 bytes", long_reply.substr(0, 1024), long_reply.substr(0, 1024)},
        {"a zero byte ends the text", std::string("success\0junk", 12), "success"},
        {"a zero byte first gives an empty reply", std::string("\0OK", 3), ""},
    };
    for (const Case& c : kCases) {
        Service(TestListener::REPLY, c.sent);
        std::string reply = "before";
        // The result is 1 even where the text comes out empty: it reports that bytes arrived, not
        // that the reply holds any text.
        EXPECT_EQ(Send("korvanectl query version", &reply), 1) << c.what;
        EXPECT_EQ(reply, c.want) << c.what;
    }
}

TEST_F(KorvaneSocketTest, PeerThatHangsUpIsAnErrorAndKeepsTheReply)
{
    Service(TestListener::HANGUP);
    std::string reply = "earlier content";
    EXPECT_EQ(Send("korvanectl query ap syslog", &reply), -1);
    EXPECT_EQ(reply, "earlier content");
}

// The same string serves as reply in the first call and as request in the second, so one check at
// the end shows that neither refused call wrote to it.
TEST_F(KorvaneSocketTest, NullRequestOrReplyIsRefused)
{
    Service(TestListener::REPLY, "Query OK");
    int fd = -1;
    ASSERT_EQ(m_client.CreateTempClient(&fd), 0);
    std::string text = "korvanectl query system";
    timeval tv{0, 300000};
    EXPECT_EQ(m_client.SendandWaitResponse(&fd, nullptr, &text, &tv), -1);
    EXPECT_EQ(m_client.SendandWaitResponse(&fd, &text, nullptr, &tv), -1);
    m_client.CloseTempCLient(&fd);
    EXPECT_EQ(text, "korvanectl query system");
}

TEST_F(KorvaneSocketTest, ConnectionIsCloseOnExecAndClosedAfterwards)
{
    Service(TestListener::SILENT);
    int fd = -1;
    ASSERT_EQ(m_client.CreateTempClient(&fd), 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    struct stat before{};
    ASSERT_EQ(fstat(fd, &before), 0);
    int copy = fd;
    m_client.CloseTempCLient(&fd);
    EXPECT_EQ(fd, -1);
    // The listener's thread may accept the connection only now and be given
    // the same descriptor number, so the number is judged by what it names:
    // not the client's socket any more.
    struct stat after{};
    if (fstat(copy, &after) == 0) {
        EXPECT_FALSE(after.st_dev == before.st_dev && after.st_ino == before.st_ino)
            << "descriptor " << copy << " still names the client's socket";
    } else {
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(KorvaneSocketTest, ServiceThatIsNotListeningCannotBeReached)
{
    struct Case {
        const char* what;
        bool stale_socket_file;
        int want_errno;
    };
    // The order matters: both cases share one root, and the second leaves a socket file that would
    // turn the first one's ENOENT into ECONNREFUSED.
    const Case kCases[] = {
        {"no socket file", false, ENOENT},
        {"socket file left by a service that is gone", true, ECONNREFUSED},
    };
    for (const Case& c : kCases) {
        if (c.stale_socket_file) {
            // Bound and closed without unlinking: what a killed service leaves.
            delete TestListener::OnPath(m_dir.at(kServiceSocket));
        }
        int fd = 12345;
        EXPECT_EQ(m_client.CreateTempClient(&fd), -1) << c.what;
        EXPECT_EQ(errno, c.want_errno) << c.what;
        EXPECT_EQ(fd, -1) << c.what;

        std::string req = "korvanectl query system";
        std::string reply = "untouched";
        timeval tv{0, 300000};
        // SendOnlyOnce takes no descriptor and connects by itself, so its -1 here stands for the
        // failed connect.
        EXPECT_EQ(m_client.SendOnlyOnce(&req, &reply, &tv), -1) << c.what;
        EXPECT_EQ(reply, "untouched") << c.what;
    }
}

TEST_F(KorvaneSocketTest, SendOnlyOnceRoundTrip)
{
    TestListener* service = Service(TestListener::REPLY, "success\n");
    std::string req = "korvanectl set ap kernlog rotate 5";
    std::string reply;
    timeval tv{2, 0};
    EXPECT_EQ(m_client.SendOnlyOnce(&req, &reply, &tv), 1);
    EXPECT_EQ(reply, "success\n");
    EXPECT_EQ(service->WaitRequests(1), std::vector<std::string>{"korvanectl set ap kernlog rotate 5"});
}

TEST(KorvaneSocketPath, RootTooLongForASocketAddressIsRefusedNotCut)
{
    // A root that makes "<root>/run/korvaneservice_socket" 120 bytes long.
    TempDir dir;
    std::string suffix = "/run/korvaneservice_socket";
    std::string root = dir.path() + "/";
    // Pads the root to 94 characters, as the suffix has 26: a temporary path of 16 with its slash
    // gets 78 times 'r'. The subtraction is unsigned, so that path must not be longer than 94.
    root += std::string(120 - suffix.size() - root.size(), 'r');
    MakeDirs(root + "/run");
    ScopedRoot guard(root);
    std::string full = root + suffix;
    ASSERT_EQ(full.size(), 120u);

    // The path cut to the 107 characters a socket address holds names a
    // socket in the same directory; a client that cut the path would reach it.
    std::unique_ptr<TestListener> cut(TestListener::OnPath(full.substr(0, 107)));
    ASSERT_EQ(cut->BindError(), 0);

    KorvaneSocket client;
    int fd = -1;
    EXPECT_EQ(client.CreateTempClient(&fd), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // The errno alone would not rule out a connect to the shortened path; the empty queue of this
    // listener does.
    EXPECT_FALSE(cut->HasPendingConnection());
}

}  // namespace
