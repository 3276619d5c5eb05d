// The signal front-end, run directly: a "sendreq" broadcast gets a
// "sendrsp" broadcast with the reply text.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Command.h"
#include "PrivateBus.h"
#include "ServiceProcess.h"

using korvane_test::InvokerReply;
using korvane_test::PrivateBus;
using korvane_test::RunCommand;
using korvane_test::SyslogCapture;

namespace {

// A connection of root's that collects the "sendrsp" texts.
class ReplyListener {
public:
    // Opens a connection, registers it with the bus and subscribes, each step only if the one
    // before succeeded. Because dbus_bus_add_match is given an error to fill, it waits for the bus
    // to answer, so the subscription is in force when the constructor returns and later replies
    // are not missed.
    explicit ReplyListener(const std::string& address)
    {
        DBusError err;
        dbus_error_init(&err);
        m_conn = dbus_connection_open_private(address.c_str(), &err);
        if (m_conn != nullptr && dbus_bus_register(m_conn, &err)) {
            dbus_bus_add_match(m_conn, "type='signal',interface='com.talvex.korvaneservice',member='sendrsp'", &err);
        }
        EXPECT_FALSE(dbus_error_is_set(&err)) << err.message;
        dbus_error_free(&err);
    }
    ~ReplyListener()
    {
        // libdbus wants a private connection closed before its last reference is dropped.
        if (m_conn != nullptr) {
            dbus_connection_close(m_conn);
            dbus_connection_unref(m_conn);
        }
    }
    // The replies that arrive within timeout_ms, or until `want` came.
    std::vector<std::string> Collect(size_t want, int timeout_ms)
    {
        std::vector<std::string> got;
        // Each turn waits at most 20 ms and is counted as 20, so a timeout of 3000 allows 150
        // turns.
        for (int waited = 0; got.size() < want && waited < timeout_ms; waited += 20) {
            dbus_connection_read_write(m_conn, 20);
            DBusMessage* msg;
            // Empties the queue even when `want` is reached, so the result can hold more than
            // `want` texts and a surplus reply shows in the comparison.
            while ((msg = dbus_connection_pop_message(m_conn)) != nullptr) {
                const char* text;
                // Other messages, such as the bus's own NameAcquired signal, also arrive here and
                // are dropped.
                if (dbus_message_is_signal(msg, "com.talvex.korvaneservice", "sendrsp") &&
                    dbus_message_get_args(msg, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
                    // The text belongs to the message, so it is copied into a std::string before
                    // the message is released.
                    got.push_back(text);
                }
                dbus_message_unref(msg);
            }
        }
        return got;
    }

private:
    DBusConnection* m_conn = nullptr;
};

// Appends args unchanged to the command line, so the caller does any quoting. Empty args send a
// signal without arguments.
korvane_test::CommandResult SendRequestSignal(const std::string& args)
{
    return RunCommand("dbus-send --system --type=signal /com/talvex/korvaneservice com.talvex.korvaneservice.sendreq " +
                      args);
}

}  // namespace

TEST(DbusSignalFrontEnd, SendreqGetsASendrspWithTheReply)
{
    PrivateBus bus(PrivateBus::kBoard);
    ASSERT_TRUE(bus.running());
    korvane_test::TempDir root;
    korvane_test::ScopedRoot guard(root.path());
    SyslogCapture log;
    std::string why;
    pid_t pid = korvane_test::StartSignalFrontEnd(log, &why);
    if (pid < 0) {
        GTEST_SKIP() << why;
    }
    korvane_test::ChildGuard front_end(pid);
    // A signal is not kept for later subscribers, so nothing is sent until the front-end's match
    // rule is in place.
    ASSERT_TRUE(bus.WaitForMatchRule("interface='com.talvex.korvaneservice'"));
    ReplyListener replies(bus.address());

    // Unfit requests get no reply signal at all.
    SendRequestSignal("");
    SendRequestSignal("int32:5");
    RunCommand("dbus-send --system --type=signal /com/talvex/korvaneservice com.talvex.korvaneservice.other string:x");
    // Waiting for both log lines shows that the unfit signals were handled before the first good
    // request goes out. A wrong reply to one of them would therefore spoil the first comparison
    // below.
    EXPECT_TRUE(log.WaitFor("CDbusMgr:Message Has No Parameters")) << log.Dump();
    EXPECT_TRUE(log.WaitFor("CDbusMgr:Argument is not string!"));

    const char* const kRequests[] = {"korvanectl query cp status", "korvanectl query ap kernlog", "korvanectl query ap"};
    std::vector<std::string> want;
    for (const char* request : kRequests) {
        want.push_back(InvokerReply(request));
        EXPECT_EQ(SendRequestSignal(std::string("string:'") + request + "'").status, 0);
        // One at a time: replies carry nothing that ties them to a request.
        std::vector<std::string> got = replies.Collect(1, 3000);
        EXPECT_EQ(got, std::vector<std::string>({want.back()})) << request;
    }
    EXPECT_TRUE(log.WaitFor("SignalCallback:Enter, req : korvanectl query ap kernlog"));
    EXPECT_TRUE(log.WaitFor("SignalCallback:Exit, rsp = " + want[1]));
    EXPECT_EQ(replies.Collect(1, 300), std::vector<std::string>()) << "no reply for the unfit requests";

    // The loop ends with the bus connection.
    bus.Stop();
    // On Linux -1 does not read as a normal exit, so a front-end that never ends fails the last
    // check.
    int status = -1;
    EXPECT_TRUE(korvane_test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 3, 20));
    if (WIFEXITED(status)) {
        // waitpid has already collected the child, so its pid may be given to another process and
        // the guard must let go of it.
        front_end.Release();
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
