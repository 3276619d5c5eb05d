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
#include "TestSupport.h"

using korvane_test::ScopedRoot;
using korvane_test::TempDir;

namespace {

// Blocking client end of one connection. The object owns its descriptor and closes it on
// destruction, so the tests that keep many clients hold them through unique_ptr: a copy would
// close the same descriptor twice.
class Client {
public:
    explicit Client(const std::string& path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // A UNIX stream connect succeeds as soon as the connection is queued at the listener,
        // before the server accepts it. A test that needs the client to be known to the server
        // therefore asks something first and waits for the reply.
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool connected() const { return m_connected; }
    // A failed assertion leaves just this function, so Ask still goes on to its Read. MSG_NOSIGNAL
    // turns a closed peer into a failed send instead of a SIGPIPE that would end the test program.
    void Send(const std::string& bytes) { ASSERT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t) bytes.size()); }
    // Reads until `want` bytes came, the peer closed, or `timeout_ms` passed
    // without data. Sets *closed when the peer closed.
    std::string Read(size_t want, int timeout_ms = 2000, bool* closed = nullptr)
    {
        std::string got;
        // A stream may deliver one reply in several pieces. A single recv can also bring more than
        // `want`, and the surplus is kept, so a reply that is too long fails the comparison. The
        // timeout starts anew with each piece.
        while (got.size() < want) {
            struct pollfd p = {m_fd, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) {
                break;
            }
            char buf[4096];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed != nullptr) {
                    *closed = true;
                }
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    std::string Ask(const std::string& request, size_t want)
    {
        Send(request);
        return Read(want);
    }
    void Close()
    {
        close(m_fd);
        // Without the -1 the destructor would close the same number again, and by then it may
        // belong to a descriptor the server opened in this same process.
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Client and server share this process, so the count covers both ends of each connection.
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
    // Looks for 100 rounds of 20 ms, about two seconds, and then returns without a failure.
    // SO_DOMAIN fails on descriptors that are no sockets, which skips them.
    for (int i = 0; i < 100; ++i) {
        for (int fd = 0; fd < 1024; ++fd) {
            int domain = 0;
            socklen_t len = sizeof domain;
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

class SocketServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server makes its socket inside run/, and StartWork fails when that directory is
        // missing.
        korvane_test::MakeDirs(m_board.at("run"));
        m_server.reset(new CSocketMgr());
        ASSERT_EQ(m_server->StartWork(), 0);
    }
    void TearDown() override { m_server.reset(); }

    std::string SocketPath() const { return m_board.at("run/korvaneservice_socket"); }

    // Declared before m_server, so the device root is still there while the server is being
    // destroyed.
    korvane_test::BoardTree m_board;
    std::unique_ptr<CSocketMgr> m_server;
};

}  // namespace

TEST_F(SocketServer, OneConnectionCarriesManyCommands)
{
    Client c(SocketPath());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.Ask(kVersion, kVersionReply.size()), kVersionReply);
    EXPECT_EQ(c.Ask(kCp, kCpReply.size()), kCpReply);
    // A malformed text gets its 17 byte refusal and the connection stays usable, as the next
    // request shows.
    EXPECT_EQ(c.Ask("korvanectl query ap", 17), " cmd format error");
    EXPECT_EQ(c.Ask(kVersion, kVersionReply.size()), kVersionReply);
}

TEST_F(SocketServer, ClientsReadyInOnePassGetTheirOwnReplies)
{
    Client a(SocketPath());
    Client b(SocketPath());
    ASSERT_EQ(a.Ask(kUnknown, 10), kUnknownReply);  // both joined
    ASSERT_EQ(b.Ask(kUnknown, 10), kUnknownReply);
    // Both requests are sent before either reply is read, so the server can find both clients
    // ready together. If bytes 11 to 30 of the longer text stayed behind the shorter one, b would
    // be asking for the cp status too and would get the wrong reply.
    a.Send("korvanectl query cp status    ");  // 30 bytes
    b.Send("korvanectl");                      // 10 bytes
    EXPECT_EQ(a.Read(kCpReply.size()), kCpReply);
    EXPECT_EQ(b.Read(10), kUnknownReply);
}

TEST_F(SocketServer, LongRequestIsServedInReadsOf1024Bytes)
{
    Client c(SocketPath());
    std::string first = "korvanectl query cp ";
    // 1024 bytes of cp query and 476 of filler make 1500, so the server takes two reads. The
    // replies are 17 and 10 bytes long, 27 together.
    first.resize(1024, 'x');
    std::string rest(476, 'y');  // no keyword: a common command
    c.Send(first + rest);
    EXPECT_EQ(c.Read(27), kCpReply + kUnknownReply);
    EXPECT_EQ(c.Read(1, 300), "") << "exactly two replies";
}

TEST_F(SocketServer, TwentyFirstClientReplacesTheNewest)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back(new Client(SocketPath()));
        // Waiting for each reply makes the server accept the clients one by one, which fixes index
        // 19 as the newest.
        ASSERT_EQ(clients.back()->Ask(kUnknown, 10), kUnknownReply) << "client " << i;
    }
    Client newcomer(SocketPath());
    EXPECT_EQ(newcomer.Ask(kCp, kCpReply.size()), kCpReply);

    bool closed = false;
    clients[19]->Read(1, 2000, &closed);
    EXPECT_TRUE(closed) << "the 20th client is disconnected";
    // The other 19 connections must have survived the replacement.
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(clients[i]->Ask(kVersion, kVersionReply.size()), kVersionReply) << "client " << i;
    }
}

TEST_F(SocketServer, ClientThatClosesIsDroppedAndFreesItsPlace)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back(new Client(SocketPath()));
        ASSERT_EQ(clients.back()->Ask(kUnknown, 10), kUnknownReply);
    }
    // All 20 places are taken at this point. If this one were not given back, the newcomer below
    // would push out client 19.
    clients[5]->Close();
    // The close is noticed at the next pass; let one pass run.
    ASSERT_EQ(clients[0]->Ask(kUnknown, 10), kUnknownReply);

    Client newcomer(SocketPath());
    EXPECT_EQ(newcomer.Ask(kCp, kCpReply.size()), kCpReply);
    EXPECT_EQ(clients[19]->Ask(kUnknown, 10), kUnknownReply) << "no one was replaced: a place was free";
}

TEST_F(SocketServer, BadBytesLeaveTheServerAnswering)
{
    {
        Client c(SocketPath());
        c.Send(std::string(1024, '\0'));                        // NULs only: an empty common command
        EXPECT_EQ(c.Read(10), kUnknownReply);
        // The explicit length of 32 keeps the bytes behind the zero: 24 of command, the zero
        // itself and 7 of garbage.
        c.Send(std::string("korvanectl query version\0garbage", 32));  // cut at the zero byte
        EXPECT_EQ(c.Read(kVersionReply.size()), kVersionReply);
        c.Send(std::string(700, '\xff'));
        EXPECT_EQ(c.Read(10), kUnknownReply);
    }
    {
        // A client that vanishes before its reply is written.
        Client gone(SocketPath());
        // The server may write its reply to a peer that is already gone. That must not end the
        // process or the serving loop, which the next client checks.
        gone.Send(kVersion);
        gone.Close();
    }
    Client next(SocketPath());
    EXPECT_EQ(next.Ask(kVersion, kVersionReply.size()), kVersionReply);
}

TEST_F(SocketServer, DescriptorsReturnToIdleAfterClientsLeave)
{
    // This client stays connected for the whole test. Its first request starts the monitor, whose
    // socket has to be part of the idle count, and its later requests make the server run further
    // passes.
    Client warm(SocketPath());
    ASSERT_EQ(warm.Ask(kUnknown, 10), kUnknownReply);
    WaitForUeventMonitorSocket();
    int idle = OpenDescriptors();
    for (int i = 0; i < 200; ++i) {
        Client c(SocketPath());
        ASSERT_EQ(c.Ask(kUnknown, 10), kUnknownReply);
    }
    // The server sees the last closes at its next passes.
    int now = OpenDescriptors();
    // A closed client costs the server a descriptor until a pass notices it, so the count is
    // retaken after each request, up to 200 times 10 ms apart.
    for (int i = 0; i < 200 && now != idle; ++i) {
        ASSERT_EQ(warm.Ask(kUnknown, 10), kUnknownReply);
        usleep(10000);
        now = OpenDescriptors();
    }
    EXPECT_EQ(now, idle);
}

TEST_F(SocketServer, EmptyReplySendsNothing)
{
    Client c(SocketPath());
    c.Send("korvanectl delete wcn log");
    bool closed = false;
    // An empty result alone could also mean a disconnect; the flag tells the two apart.
    EXPECT_EQ(c.Read(1, 500, &closed), "");
    EXPECT_FALSE(closed) << "the connection stays open";
    EXPECT_EQ(c.Ask(kVersion, kVersionReply.size()), kVersionReply);
}

TEST(SocketServerStart, StaleSocketFileIsReplaced)
{
    korvane_test::BoardTree dir;
    // Binding to a path that already exists fails, so the server has to remove this plain file
    // before it can listen.
    korvane_test::WriteFile(dir.at("run/korvaneservice_socket"), "stale");
    CSocketMgr server;
    ASSERT_EQ(server.StartWork(), 0);
    Client c(dir.at("run/korvaneservice_socket"));
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.Ask(kCp, kCpReply.size()), kCpReply);
}

TEST(SocketServerStart, FailsWithoutARunDirectory)
{
    TempDir dir;
    // Nothing here creates run/ under the root, so there is no place for the socket.
    ScopedRoot root(dir.path());
    CSocketMgr server;
    EXPECT_EQ(server.StartWork(), -1);
}

TEST(SocketServerStart, SocketIsCloseOnExec)
{
    korvane_test::BoardTree dir;
    korvane_test::MakeDirs(dir.at("run"));
    int before = OpenDescriptors();
    CSocketMgr server;
    ASSERT_EQ(server.StartWork(), 0);
    Client c(dir.at("run/korvaneservice_socket"));
    ASSERT_EQ(c.Ask(kUnknown, 10), kUnknownReply);
    // Every descriptor the server opened (listening socket, client socket)
    // must carry FD_CLOEXEC, so the init scripts it runs do not inherit them.
    int opened = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags == -1) {
            continue;
        }
        // New descriptors take the lowest free number. With 0, 1 and 2 open beforehand the count
        // is 3, and whatever was opened since sits at 3 or above.
        if (fd >= before) {
            ++opened;
        }
        struct sockaddr_un addr;
        socklen_t len = sizeof addr;
        // An accepted UNIX socket reports the listener's path as its own name, so this test finds
        // both the listening socket and the server's end of the connection.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sun_family == AF_UNIX &&
            std::string(addr.sun_path).find("korvaneservice_socket") != std::string::npos) {
            EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << fd;
        }
    }
    EXPECT_GE(opened, 2);
}
