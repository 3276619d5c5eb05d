// The D-Bus helper over a private dbus-daemon: name ownership, the method
// and signal loops, and what the callers get back.
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "PrivateBus.h"
#include "dbushelper.h"

using korvane_test::PrivateBus;
using korvane_test::RunCommand;

namespace {

// Runs the helper's blocking listen and receive loops on threads of their own and drives them from
// the test thread, through the helper's calls or through dbus-send and gdbus. Callbacks turn
// messages into text and append it to global lists behind one mutex, which the tests read as
// copies. A loop ends when the private bus stops, so a test has to stop the bus before joining the
// thread. The final test needs no bus: it points the address at a socket that does not exist.
char kName[] = "com.talvex.helpertest";
char kPath[] = "/com/talvex/helpertest";
char kIface[] = "com.talvex.helpertest";
char kEcho[] = "Echo";
char kFail[] = "Fail";

// Answers Echo with "echo:" and its arguments rendered as text, Fail with an
// error; everything else stays unanswered.
int AnswerCall(DBusMessage* msg, DBusConnection* conn)
{
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(msg, kIface, kEcho)) {
        std::string text = "echo:";
        DBusMessageIter iter;
        // False for a call without arguments, which leaves the text at "echo:" and lets the loop
        // below read before it advances.
        if (dbus_message_iter_init(msg, &iter)) {
            do {
                int type = dbus_message_iter_get_arg_type(&iter);
                if (type == DBUS_TYPE_STRING) {
                    const char* s;
                    // The pointer refers to memory inside the message; the text is copied from it
                    // and nothing is freed.
                    dbus_message_iter_get_basic(&iter, &s);
                    text += std::string("s=") + s + ";";
                } else if (type == DBUS_TYPE_INT32) {
                    dbus_int32_t i;
                    dbus_message_iter_get_basic(&iter, &i);
                    text += "i=" + std::to_string(i) + ";";
                } else if (type == DBUS_TYPE_UINT64) {
                    dbus_uint64_t t;
                    dbus_message_iter_get_basic(&iter, &t);
                    text += "t=" + std::to_string(t) + ";";
                } else if (type == DBUS_TYPE_BOOLEAN) {
                    dbus_bool_t b;
                    dbus_message_iter_get_basic(&iter, &b);
                    text += std::string("b=") + (b ? "true" : "false") + ";";
                } else {
                    // D-Bus type codes are ASCII characters, so a double, code 'd', is rendered as
                    // "?d;".
                    text += std::string("?") + static_cast<char>(type) + ";";
                }
            } while (dbus_message_iter_next(&iter));
        }
        reply = dbus_message_new_method_return(msg);
        // libdbus takes the address of the string pointer, so the pointer needs a variable of its
        // own.
        const char* value = text.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(msg, kIface, kFail)) {
        reply = dbus_message_new_error(msg, "com.talvex.helpertest.Error.Refused", "refused");
    }
    if (reply != nullptr) {
        // The connection takes its own reference to the queued message, so ours must still be
        // released.
        dbus_connection_send(conn, reply, nullptr);
        dbus_message_unref(reply);
    }
    return 0;
}

// Guards both lists, as a callback can append from a loop's thread while the test thread reads.
std::mutex g_mutex;
std::vector<std::string> g_replies;
std::vector<std::string> g_signals;

int KeepReply(DBusMessage* msg, DBusConnection* /*conn*/)
{
    // Stays "" when the reply is empty or does not start with a string, so a callback run leaves
    // an entry in either case.
    const char* text = "";
    DBusMessageIter iter;
    if (dbus_message_iter_init(msg, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&iter, &text);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_replies.push_back(text);
    return 0;
}

int KeepSignal(DBusMessage* msg)
{
    // A D-Bus signal must carry an interface and a member, so neither pointer is null. The result
    // reads like "com.talvex.helpertest.Ping first".
    std::string seen = std::string(dbus_message_get_interface(msg)) + "." + dbus_message_get_member(msg);
    DBusMessageIter iter;
    if (dbus_message_iter_init(msg, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING) {
        const char* text;
        dbus_message_iter_get_basic(&iter, &text);
        seen += std::string(" ") + text;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_signals.push_back(seen);
    return 0;
}

std::vector<std::string> Replies()
{
    // The returned copy is made before the lock is released, so the caller can compare it while
    // callbacks go on.
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_replies;
}

std::vector<std::string> Signals()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_signals;
}

// A listener on its own thread for the life of the object; the test ends
// it by stopping the bus.
class Listener {
public:
    // The bus is borrowed and must outlive this object, because the destructor stops it.
    explicit Listener(PrivateBus* bus) : m_bus(bus)
    {
        // Started in the body, when m_result, declared after m_thread, is already initialised for
        // the thread to write.
        m_thread = std::thread([this] { m_result = dh_listenmethod(DBUS_BUS_SYSTEM, kName, AnswerCall, 100); });
    }
    ~Listener()
    {
        // Must precede the join, which would otherwise wait for a loop that has no reason to end.
        m_bus->Stop();
        m_thread.join();
    }
    // Waits for the loop and returns its result, so the bus has to be stopped first. Afterwards
    // m_thread is no longer joinable, and the destructor's own join would throw unless the caller
    // puts another thread in its place.
    int Join()
    {
        m_thread.join();
        return m_result;
    }

    PrivateBus* m_bus;
    std::thread m_thread;
    // Neither 0 nor -1, so a loop that has not returned cannot pass for a finished one.
    std::atomic<int> m_result{99};
};

class DbusHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.running());
        // The bus is new for each test but the lists are global, so entries of an earlier test
        // have to be removed.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_replies.clear();
        g_signals.clear();
    }
    PrivateBus m_bus;
};

}  // namespace

TEST_F(DbusHelper, QueryWaitsForTheReturnAndHandsItToTheCallback)
{
    Listener listener(&m_bus);
    // The name is claimed on the listener's thread; a call made before that would find no owner
    // and fail.
    ASSERT_TRUE(m_bus.WaitForOwner(kName));

    // The helper's arguments are variadic, so this array and the count tell it how to read them.
    int one_string[] = {DBUS_TYPE_STRING};
    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, kName, kPath, kIface, kEcho, KeepReply, one_string, 1, "a b"), 0);
    // The callback has run before dh_querymethod returned.
    EXPECT_EQ(Replies(), std::vector<std::string>({"echo:s=a b;"}));

    // The codes must match the arguments in order and width. The cast makes the third a 64-bit
    // value: 1 << 40 is 1099511627776, beyond 32 bits. The boolean is passed as an int.
    int mixed[] = {DBUS_TYPE_INT32, DBUS_TYPE_STRING, DBUS_TYPE_UINT64, DBUS_TYPE_BOOLEAN};
    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, kName, kPath, kIface, kEcho, KeepReply, mixed, 4, -7, "",
                             static_cast<uint64_t>(1) << 40, 1),
              0);
    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, kName, kPath, kIface, kEcho, KeepReply, nullptr, 0), 0);
    EXPECT_EQ(Replies(), std::vector<std::string>({"echo:s=a b;", "echo:i=-7;s=;t=1099511627776;b=true;", "echo:"}));
}

TEST_F(DbusHelper, QueryFailuresGiveMinusOneWithoutCallback)
{
    Listener listener(&m_bus);
    ASSERT_TRUE(m_bus.WaitForOwner(kName));
    int one_string[] = {DBUS_TYPE_STRING};
    int unknown_type[] = {'v'};
    char nobody[] = "com.talvex.nobody";

    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, kName, kPath, kIface, kFail, KeepReply, one_string, 1, "x"), -1)
        << "an error reply";
    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, nobody, kPath, kIface, kEcho, KeepReply, one_string, 1, "x"), -1)
        << "a name nobody owns";
    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, kName, kPath, kIface, kEcho, KeepReply, unknown_type, 1, "x"), -1)
        << "a type code the helper cannot append";
    // Byte 0xE9 opens a three-byte UTF-8 sequence, but "g" is no continuation byte.
    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, kName, kPath, kIface, kEcho, KeepReply, one_string, 1, "l\xe9g"), -1)
        << "a string that is not UTF-8";
    char sig[] = "Ping";
    EXPECT_EQ(dh_sendsignal(DBUS_BUS_SYSTEM, kPath, kIface, sig, one_string, 1, "l\xe9g"), -1);
    // One check covers the failures above, since SetUp emptied the list.
    EXPECT_TRUE(Replies().empty());
}

TEST_F(DbusHelper, ListenerOwnsTheNameUntilTheBusGoes)
{
    Listener listener(&m_bus);
    ASSERT_TRUE(m_bus.WaitForOwner(kName));
    // A second listener does not queue behind the first.
    EXPECT_EQ(dh_listenmethod(DBUS_BUS_SYSTEM, kName, AnswerCall, 100), -1);
    m_bus.Stop();
    EXPECT_EQ(listener.Join(), 0) << "the loop ends when the connection drops";
    // Gives the destructor a joinable thread again after Join() used up the first.
    listener.m_thread = std::thread([] {});
}

TEST_F(DbusHelper, RealPeersReachTheListener)
{
    Listener listener(&m_bus);
    ASSERT_TRUE(m_bus.WaitForOwner(kName));
    korvane_test::CommandResult r = RunCommand(
        "dbus-send --system --print-reply=literal --dest=com.talvex.helpertest /com/talvex/helpertest "
        "com.talvex.helpertest.Echo string:'x y' int32:3");
    EXPECT_EQ(r.status, 0) << r.err;
    // dbus-send prints a literal string reply indented, without a line end.
    EXPECT_EQ(r.out, "   echo:s=x y;i=3;");
    // An unanswered call ends with the caller's own timeout.
    r = RunCommand(
        "dbus-send --system --print-reply --reply-timeout=300 --dest=com.talvex.helpertest /com/talvex/helpertest "
        "com.talvex.helpertest.Other");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos) << r.err;
}

TEST_F(DbusHelper, IntrospectionIsRefusedAtOnce)
{
    Listener listener(&m_bus);
    ASSERT_TRUE(m_bus.WaitForOwner(kName));
    // AnswerCall leaves this method unanswered, so the UnknownMethod error has to come from the
    // helper itself.
    korvane_test::CommandResult r = RunCommand(
        "dbus-send --system --print-reply --dest=com.talvex.helpertest /com/talvex/helpertest "
        "org.freedesktop.DBus.Introspectable.Introspect");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.UnknownMethod"), std::string::npos) << r.err;
    // Placed after the dbus-send checks, so those count even where gdbus is absent.
    if (RunCommand("command -v gdbus").status != 0) {
        GTEST_SKIP() << "gdbus is not installed (Debian package libglib2.0-bin)";
    }
    // gdbus asks for the description first, then calls.
    r = RunCommand(
        "gdbus call --system --dest com.talvex.helpertest --object-path /com/talvex/helpertest "
        "--method com.talvex.helpertest.Echo 'z'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "('echo:s=z;',)\n");
    // The time covers the refused introspection and the call together; without the prompt refusal
    // gdbus would sit out its reply timeout first.
    EXPECT_LT(r.seconds, 2.0) << "gdbus waited for a description that never came";
}

TEST_F(DbusHelper, ReceiverGetsTheBroadcastsItsRuleMatches)
{
    char rule[] = "type='signal',interface='com.talvex.helpertest'";
    std::atomic<int> result{99};
    // The thread writes to a local by reference, so it must be joined before the test returns. An
    // ASSERT from here to the join could return early and destroy a joinable thread, which
    // terminates the program.
    std::thread receiver([&] { result = dh_receivesignal(DBUS_BUS_SYSTEM, rule, KeepSignal, 100); });
    // A signal sent before the rule is in place would pass unseen.
    EXPECT_TRUE(m_bus.WaitForMatchRule("interface='com.talvex.helpertest'"));
    int one_string[] = {DBUS_TYPE_STRING};
    char other_iface[] = "com.talvex.other";
    char sig[] = "Ping";
    // The signal that must not match is sent first, giving it time to show up before the two
    // expected ones end the wait.
    EXPECT_EQ(dh_sendsignal(DBUS_BUS_SYSTEM, kPath, other_iface, sig, one_string, 1, "not for us"), 0);
    EXPECT_EQ(dh_sendsignal(DBUS_BUS_SYSTEM, kPath, kIface, sig, one_string, 1, "first"), 0);
    korvane_test::CommandResult r =
        RunCommand("dbus-send --system --type=signal /x com.talvex.helpertest.Pong string:second");
    EXPECT_EQ(r.status, 0) << r.err;
    // Broadcasts are not acknowledged, so arrival is polled for at most 250 times 20 ms, about 5
    // seconds. Stopping the bus earlier could lose them.
    for (int i = 0; i < 250 && Signals().size() < 2; ++i) {
        usleep(20000);
    }
    m_bus.Stop();
    receiver.join();
    EXPECT_EQ(result, 0);
    // Neither the other interface's signal nor the bus's NameAcquired, which
    // is addressed to the receiver alone, reached the callback.
    EXPECT_EQ(Signals(), std::vector<std::string>({"com.talvex.helpertest.Ping first", "com.talvex.helpertest.Pong second"}));
}

TEST(DbusHelperNoBus, EveryCallFailsWhenTheBusIsUnreachable)
{
    korvane_test::TempDir dir;
    std::string address = "unix:path=" + dir.at("no-bus");
    const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because setenv may invalidate the string that getenv returned.
    std::string saved = old != nullptr ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    char rule[] = "type='signal'";
    int one_string[] = {DBUS_TYPE_STRING};
    char sig[] = "Ping";
    // The two loops can be called on the test thread here: without a connection they return -1 at
    // once instead of blocking.
    EXPECT_EQ(dh_listenmethod(DBUS_BUS_SYSTEM, kName, AnswerCall, 100), -1);
    EXPECT_EQ(dh_receivesignal(DBUS_BUS_SYSTEM, rule, KeepSignal, 100), -1);
    EXPECT_EQ(dh_sendsignal(DBUS_BUS_SYSTEM, kPath, kIface, sig, one_string, 1, "x"), -1);
    EXPECT_EQ(dh_querymethod(DBUS_BUS_SYSTEM, kName, kPath, kIface, kEcho, KeepReply, one_string, 1, "x"), -1);
    // The environment is shared by the whole process, so it is put back exactly; a variable that
    // was unset is removed, not set to "".
    if (old != nullptr) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}
