// KorvaneSocket against listeners on the modem log daemons' abstract names.
// Those names are global to a network namespace: the program takes one of
// its own when it can, and ctest runs integration tests one at a time.

#include <gtest/gtest.h>
#include <memory>

#include "KorvaneSocket.h"
#include "SocketTestSupport.h"

using namespace korvane_test;

namespace {

// Binds `name` or skips the test when another process holds it.
#define BIND_OR_SKIP(listener)                                                          \
    do {                                                                                \
        if ((listener)->BindError() == EADDRINUSE) {                                    \
            GTEST_SKIP() << "abstract name held by another process (a running modem-sim?)"; \
        }                                                                               \
        ASSERT_EQ((listener)->BindError(), 0) << strerror((listener)->BindError());      \
    } while (0)

// Pairs the service type handed to CreateTempModemClient with the abstract name the client must
// then connect to. The name is written without the leading zero byte that marks an abstract
// address.
struct Daemon {
    MODEM_SERIVCE_TYPE type;
    const char* name;
};
const Daemon kDaemons[] = {
    {PELKMODEM_SERVICE, "pelkmodem"},
    {MODEMLOG_SERVICE, "modem_log_service"},
};

// Connects to a live listener per daemon, checks the address the kernel reports for the peer, then
// runs one exchange over the same descriptor.
TEST(KorvaneSocketModem, ReachesEachDaemonAtItsExactName)
{
    for (const Daemon& d : kDaemons) {
        // A listener bound with exactly the characters of the name: the
        // kernel matches abstract addresses by length and bytes, so only a
        // client that passes 3 + the name's length gets through.
        std::unique_ptr<TestListener> daemon(TestListener::OnAbstract(d.name));
        BIND_OR_SKIP(daemon);
        daemon->Start(TestListener::REPLY, "OK ON");

        KorvaneSocket client;
        int fd = -1;
        ASSERT_EQ(client.CreateTempModemClient(&fd, d.type), 0) << d.name << ": " << strerror(errno);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << d.name;
        sockaddr_un peer;
        socklen_t len = sizeof(peer);
        ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
        // Two bytes of sun_family, the leading zero and the name: 2 + 1 + 9 = 12 for "pelkmodem",
        // 2 + 1 + 17 = 20 for "modem_log_service".
        EXPECT_EQ(len, 3 + strlen(d.name)) << d.name;   // 12 and 20
        // The explicit length is needed because the path starts with a zero byte; built as a C
        // string it would come out empty.
        EXPECT_EQ(std::string(peer.sun_path, len - 2), std::string(1, '\0') + d.name) << d.name;

        std::string req = "GET_LOG_STATE 5MODE\n";
        std::string rsp;
        timeval tv{2, 0};
        EXPECT_EQ(client.SendandWaitResponse(&fd, &req, &rsp, &tv), 1) << d.name;
        client.CloseTempCLient(&fd);
        EXPECT_EQ(rsp, "OK ON") << d.name;
        EXPECT_EQ(daemon->WaitRequests(1), std::vector<std::string>{"GET_LOG_STATE 5MODE\n"}) << d.name;
    }
}

// The extra zero counts as part of an abstract name, so the listener's address is 13 bytes long
// where the client asks for 12, and the kernel sees two different names.
TEST(KorvaneSocketModem, DaemonBoundWithATrailingZeroIsNotFound)
{
    for (const Daemon& d : kDaemons) {
        std::unique_ptr<TestListener> daemon(TestListener::OnAbstract(std::string(d.name) + '\0'));
        BIND_OR_SKIP(daemon);

        KorvaneSocket client;
        // A value no call would return, so the check for -1 below proves that a failed connect
        // overwrites the caller's descriptor.
        int fd = 12345;
        EXPECT_EQ(client.CreateTempModemClient(&fd, d.type), -1) << d.name;
        EXPECT_EQ(errno, ECONNREFUSED) << d.name;
        EXPECT_EQ(fd, -1) << d.name;
        EXPECT_FALSE(daemon->HasPendingConnection()) << d.name;
    }
}

// There is no BIND_OR_SKIP here, so a daemon already listening on one of the names in this network
// namespace would make the test fail. An abstract name has no file, hence ECONNREFUSED and not
// ENOENT.
TEST(KorvaneSocketModem, DaemonNotListeningCannotBeReached)
{
    for (const Daemon& d : kDaemons) {
        KorvaneSocket client;
        int fd = -1;
        EXPECT_EQ(client.CreateTempModemClient(&fd, d.type), -1) << d.name;
        EXPECT_EQ(errno, ECONNREFUSED) << d.name;
    }
}

TEST(KorvaneSocketModem, UnknownDaemonTypeFailsWithoutAConnect)
{
    // Both known names are listened on, so a client that fell back to either one for an unknown
    // type would leave a pending connection behind.
    std::unique_ptr<TestListener> pelkmodem(TestListener::OnAbstract("pelkmodem"));
    std::unique_ptr<TestListener> modemlog(TestListener::OnAbstract("modem_log_service"));
    BIND_OR_SKIP(pelkmodem);
    BIND_OR_SKIP(modemlog);

    KorvaneSocket client;
    int fd = 12345;
    EXPECT_EQ(client.CreateTempModemClient(&fd, static_cast<MODEM_SERIVCE_TYPE>(2)), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(pelkmodem->HasPendingConnection());
    EXPECT_FALSE(modemlog->HasPendingConnection());
}

// Connecting succeeds in both cases; the difference shows in SendandWaitResponse, which gives 0
// for a timeout and -1 for a closed connection. Neither may touch the reply string.
TEST(KorvaneSocketModem, SilentDaemonTimesOutAndHangUpIsAnError)
{
    struct Case {
        const char* what;
        TestListener::Behaviour behaviour;
        int want;
    };
    const Case kCases[] = {
        {"silent", TestListener::SILENT, 0},
        {"hangs up", TestListener::HANGUP, -1},
    };
    for (const Case& c : kCases) {
        std::unique_ptr<TestListener> daemon(TestListener::OnAbstract("modem_log_service"));
        BIND_OR_SKIP(daemon);
        daemon->Start(c.behaviour);
        KorvaneSocket client;
        int fd = -1;
        ASSERT_EQ(client.CreateTempModemClient(&fd, MODEMLOG_SERVICE), 0) << c.what;
        std::string req = "get loglevel\n";
        std::string rsp = "earlier";
        // 0.3 seconds, set up anew for each case so that nothing a call does to the struct carries
        // over to the next.
        timeval tv{0, 300000};
        EXPECT_EQ(client.SendandWaitResponse(&fd, &req, &rsp, &tv), c.want) << c.what;
        client.CloseTempCLient(&fd);
        EXPECT_EQ(rsp, "earlier") << c.what;
    }
}

}  // namespace
