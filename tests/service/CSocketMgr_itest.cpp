// The socket server over a real UNIX socket under a temporary device root,
// with the real handlers behind the invoker on a small device root.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "CSocketMgr.h"
#include "BoardTree.h"
#include "ServiceClient.h"
#include "TestSupport.h"

using korvane_test::ScopedRoot;
using korvane_test::ServiceClient;
using korvane_test::TempDir;

namespace {

// Probes each number from 0 to 1023 with F_GETFD, which fails on a number that is not open. The
// probe opens nothing itself, so the count is not disturbed by taking it; descriptors from 1024 up
// are not seen.
int OpenDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            ++n;
        }
    }
    return n;
}

// The first command starts the uevent monitor, whose thread opens its
// netlink socket a moment later.
void WaitForUeventMonitorSocket()
{
    // At most 100 looks 20 ms apart, about two seconds. Running out of looks is not reported, so a
    // caller goes on either way.
    for (int i = 0; i < 100; ++i) {
        for (int fd = 0; fd < 1024; ++fd) {
            int domain = 0;
            socklen_t len = sizeof domain;
            // The call fails for closed numbers and for descriptors that are not sockets, so those
            // are passed over.
            if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_NETLINK) {
                return;
            }
        }
        usleep(20000);
    }
}

// Replies that need no file: the version text, the cp refusal and the
// common handler's "cmd error\n" for a text it does not know.
const char kVersion[] = "korvanectl query version";
const std::string kVersionReply = "Rsyslog:8.2202\n Korvane:1.0\n";
const char kCp[] = "korvanectl query cp status";
const std::string kCpReply = "Type CP Unsupport";
const char kUnknown[] = "x";
const std::string kUnknownReply = "cmd error\n";

// Each test gets a new fixture, hence its own device root and a server that starts with no
// clients.
class SocketServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // StartWork fails when the run directory is missing, so it has to exist first.
        korvane_test::MakeDirs(m_board.at("run"));
        m_server.reset(new CSocketMgr());
        ASSERT_EQ(m_server->StartWork(), 0);
    }
    void TearDown() override { m_server.reset(); }

    std::string SocketPath() const { return m_board.at("run/korvaneservice_socket"); }

    // Declared before m_server and so destroyed after it: the tree outlives the server that works
    // in it.
    korvane_test::BoardTree m_board;
    std::unique_ptr<CSocketMgr> m_server;
};

}  // namespace

TEST_F(SocketServer, OneConnectionCarriesManyCommands)
{
    ServiceClient c(SocketPath());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.AskFor(kVersion, kVersionReply), kVersionReply);
    EXPECT_EQ(c.AskFor(kCp, kCpReply), kCpReply);
    // The target keyword ends the text, which makes the command malformed; the version query after
    // it shows that such an error does not end the connection.
    EXPECT_EQ(c.AskFor("korvanectl query ap", " cmd format error"), " cmd format error");
    EXPECT_EQ(c.AskFor(kVersion, kVersionReply), kVersionReply);
}

TEST_F(SocketServer, ClientsReadyInOnePassGetTheirOwnReplies)
{
    ServiceClient a(SocketPath());
    ServiceClient b(SocketPath());
    ASSERT_EQ(a.AskFor(kUnknown, kUnknownReply), kUnknownReply);  // both joined
    ASSERT_EQ(b.AskFor(kUnknown, kUnknownReply), kUnknownReply);
    // The longer request goes first on purpose. If its bytes stayed in a shared buffer, the 10
    // bytes of the second would be read as "korvanectl query cp status" and b would get the cp
    // refusal instead of "cmd error\n".
    ASSERT_TRUE(a.Send("korvanectl query cp status    "));  // 30 bytes
    ASSERT_TRUE(b.Send("korvanectl"));                      // 10 bytes
    EXPECT_EQ(a.ReadBytes(kCpReply.size()), kCpReply);
    EXPECT_EQ(b.ReadBytes(10), kUnknownReply);
}

TEST_F(SocketServer, LongRequestIsServedInReadsOf1024Bytes)
{
    ServiceClient c(SocketPath());
    std::string first = "korvanectl query cp ";
    // The 20 characters of the command are filled up to 1024, so the first read ends exactly where
    // `rest` begins. The 1500 bytes then make two commands: 17 bytes of cp refusal and 10 of "cmd
    // error\n", the 27 read below.
    first.resize(1024, 'x');
    std::string rest(476, 'y');  // no keyword: a common command
    ASSERT_TRUE(c.Send(first + rest));
    EXPECT_EQ(c.ReadBytes(27), kCpReply + kUnknownReply);
    EXPECT_EQ(c.ReadBytes(1, 300), "") << "exactly two replies";
}

TEST_F(SocketServer, TwentyFirstClientReplacesTheNewest)
{
    std::vector<std::unique_ptr<ServiceClient>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back(new ServiceClient(SocketPath()));
        // Waiting for each reply before the next client connects makes the order of joining match
        // the index, so clients[19] is the newest.
        ASSERT_EQ(clients.back()->Ask(kUnknown, 10), kUnknownReply) << "client " << i;
    }
    ServiceClient newcomer(SocketPath());
    EXPECT_EQ(newcomer.AskFor(kCp, kCpReply), kCpReply);

    bool closed = false;
    clients[19]->ReadBytes(1, 2000, &closed);
    EXPECT_TRUE(closed) << "the 20th client is disconnected";
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(clients[i]->Ask(kVersion, kVersionReply.size()), kVersionReply) << "client " << i;
    }
}

TEST_F(SocketServer, ClientThatClosesIsDroppedAndFreesItsPlace)
{
    std::vector<std::unique_ptr<ServiceClient>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back(new ServiceClient(SocketPath()));
        ASSERT_EQ(clients.back()->Ask(kUnknown, 10), kUnknownReply);
    }
    // One from the middle, not the newest, so the place that comes free is not the one a
    // replacement would take.
    clients[5]->Close();
    // The close is noticed at the next pass; let one pass run.
    ASSERT_EQ(clients[0]->Ask(kUnknown, 10), kUnknownReply);

    ServiceClient newcomer(SocketPath());
    EXPECT_EQ(newcomer.AskFor(kCp, kCpReply), kCpReply);
    // Had the server still counted 20 clients, the newcomer would have pushed out this one, as in
    // the test above.
    EXPECT_EQ(clients[19]->Ask(kUnknown, 10), kUnknownReply) << "no one was replaced: a place was free";
}

TEST_F(SocketServer, BadBytesLeaveTheServerAnswering)
{
    {
        ServiceClient c(SocketPath());
        ASSERT_TRUE(c.Send(std::string(1024, '\0')));  // NULs only: an empty common command
        EXPECT_EQ(c.ReadBytes(10), kUnknownReply);
        // The length is given because a string built from the bare literal would stop at the zero
        // byte: 24 characters of command, the zero and 7 of "garbage" make 32.
        ASSERT_TRUE(c.Send(std::string("korvanectl query version\0garbage", 32)));  // cut at the zero byte
        EXPECT_EQ(c.ReadBytes(kVersionReply.size()), kVersionReply);
        ASSERT_TRUE(c.Send(std::string(700, '\xff')));
        EXPECT_EQ(c.ReadBytes(10), kUnknownReply);
    }
    {
        // A client that vanishes before its reply is written.
        ServiceClient gone(SocketPath());
        ASSERT_TRUE(gone.Send(kVersion));
        // The server runs inside this process, so a SIGPIPE raised by writing to the closed socket
        // would end the whole test program.
        gone.Close();
    }
    ServiceClient next(SocketPath());
    EXPECT_EQ(next.AskFor(kVersion, kVersionReply), kVersionReply);
}

TEST_F(SocketServer, DescriptorsReturnToIdleAfterClientsLeave)
{
    ServiceClient warm(SocketPath());
    ASSERT_EQ(warm.AskFor(kUnknown, kUnknownReply), kUnknownReply);
    // Without this wait the monitor's socket could open after the idle count and look like a
    // leaked descriptor.
    WaitForUeventMonitorSocket();
    int idle = OpenDescriptors();
    // One descriptor lost per client would leave the count about 200 above idle.
    for (int i = 0; i < 200; ++i) {
        ServiceClient c(SocketPath());
        ASSERT_EQ(c.AskFor(kUnknown, kUnknownReply), kUnknownReply);
    }
    // The server sees the last closes at its next passes.
    int now = OpenDescriptors();
    // `warm` stays connected so that its commands can drive the passes in which closed clients are
    // noticed; the loop stops as soon as the count is back.
    for (int i = 0; i < 200 && now != idle; ++i) {
        ASSERT_EQ(warm.AskFor(kUnknown, kUnknownReply), kUnknownReply);
        usleep(10000);
        now = OpenDescriptors();
    }
    EXPECT_EQ(now, idle);
}

TEST_F(SocketServer, EmptyReplySendsNothing)
{
    ServiceClient c(SocketPath());
    ASSERT_TRUE(c.Send("korvanectl delete wcn log"));
    bool closed = false;
    EXPECT_EQ(c.ReadBytes(1, 500, &closed), "");
    EXPECT_FALSE(closed) << "the connection stays open";
    EXPECT_EQ(c.AskFor(kVersion, kVersionReply), kVersionReply);
}

TEST(SocketServerStart, StaleSocketFileIsReplaced)
{
    korvane_test::BoardTree dir;
    korvane_test::WriteFile(dir.at("run/korvaneservice_socket"), "stale");
    CSocketMgr server;
    // Binding to a path that already exists fails, so a start that succeeds must have removed the
    // stale file.
    ASSERT_EQ(server.StartWork(), 0);
    ServiceClient c(dir.at("run/korvaneservice_socket"));
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.AskFor(kCp, kCpReply), kCpReply);
}

TEST(SocketServerStart, FailsWithoutARunDirectory)
{
    TempDir dir;
    ScopedRoot root(dir.path());
    CSocketMgr server;
    EXPECT_EQ(server.StartWork(), -1);
}

TEST(SocketServerStart, SocketIsCloseOnExec)
{
    korvane_test::BoardTree dir;
    korvane_test::MakeDirs(dir.at("run"));
    // New descriptors take the lowest free number. With 0 to 4 in use, `before` is 5 and later
    // ones start at 5.
    int before = OpenDescriptors();
    CSocketMgr server;
    ASSERT_EQ(server.StartWork(), 0);
    ServiceClient c(dir.at("run/korvaneservice_socket"));
    ASSERT_EQ(c.AskFor(kUnknown, kUnknownReply), kUnknownReply);
    // Every descriptor the server opened (listening socket, client socket)
    // must carry FD_CLOEXEC, so the init scripts it runs do not inherit them.
    int opened = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags == -1) {
            continue;
        }
        if (fd >= before) {
            ++opened;
        }
        struct sockaddr_un addr;
        socklen_t len = sizeof addr;
        // An accepted socket reports the path its listener was bound to, so this one test of the
        // name picks out both.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sun_family == AF_UNIX &&
            std::string(addr.sun_path).find("korvaneservice_socket") != std::string::npos) {
            EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << fd;
        }
    }
    EXPECT_GE(opened, 2);
}
