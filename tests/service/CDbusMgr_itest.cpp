// The D-Bus front-end of the running service on a private system bus with
// the board's bus policy, reached by the real peers dbus-send and gdbus.
#include <atomic>
#include <fcntl.h>
#include <sstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "PrivateBus.h"
#include "ServiceProcess.h"
#include "dbushelper.h"

using korvane_test::AskService;
using korvane_test::CommandResult;
using korvane_test::InvokerReply;
using korvane_test::PrivateBus;
using korvane_test::RunCommand;
using korvane_test::ServiceProcess;

namespace {

// DbusSend and the gdbus lambda spell this name out again in their command lines, so a rename has
// to reach those as well.
const char kName[] = "com.talvex.korvaneservice";
// Of the ini values tried in OnlyDbusOnePutsTheServiceOnTheBus, dbus = 1 is the one that brings
// the service onto the bus.
const char kDbusOnIni[] = "[Log]\nLevel = 4\n[System]\ndbus = 1\n";

// Makes one shell word of any text. An embedded single quote closes the quoted string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'; an empty text becomes ''.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// dbus-send with the service's destination; `rest` is the object path, the
// interface.member and the arguments.
CommandResult DbusSend(const std::string& rest, int reply_timeout_ms = 5000)
{
    // `rest` goes into the shell line as it is, so a caller must quote what the shell would split
    // or expand. When no reply comes within the timeout, dbus-send exits with a failure and names
    // the NoReply error on standard error.
    return RunCommand("dbus-send --system --print-reply=literal --reply-timeout=" + std::to_string(reply_timeout_ms) +
                      " --dest=com.talvex.korvaneservice " + rest);
}

CommandResult SendCmd(const std::string& text, int reply_timeout_ms = 5000)
{
    return DbusSend("/com/talvex/korvaneservice com.talvex.korvaneservice.sendcmd string:" + Quote(text),
                    reply_timeout_ms);
}

// Each test gets a fresh bus and a fresh service. The bus is declared first, so it exists before
// the service and, since members are destroyed in reverse order, outlives it.
class DbusService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.running());
        // An empty string means the service was started; otherwise the text is the reason, and the
        // test is skipped rather than failed.
        std::string why = m_service.Start();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        // Both front-ends are waited for separately, because the tests compare one with the other
        // and may use either first. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(m_service.WaitForSocket());
        ASSERT_TRUE(m_bus.WaitForOwner(kName)) << m_service.log().Dump();
    }

    PrivateBus m_bus{PrivateBus::kBoard};
    ServiceProcess m_service{kDbusOnIni};
};

}  // namespace

TEST_F(DbusService, SendcmdAnswersWhatTheSocketAnswers)
{
    // The first entry must stay the kernlog query, since the checks on the shape of a status reply
    // use it. The whole list consists of queries, so asking twice, once over each front-end, can
    // give the same text.
    const char* const kRequests[] = {
        "korvanectl query ap kernlog",
        "korvanectl query system",
        "korvanectl query cp status",
        "korvanectl query ap",  // malformed
        "KORVANECTL Query AP KernLog",
    };
    // A status reply of several lines, each ended by a line feed.
    std::string kernlog = AskService(m_service.socket_path(), kRequests[0]);
    EXPECT_EQ(kernlog.compare(0, 14, "Status:enable\n"), 0) << kernlog;
    EXPECT_EQ(kernlog.back(), '\n');
    for (const char* request : kRequests) {
        std::string by_socket = AskService(m_service.socket_path(), request);
        // Without this, an empty socket reply would match an empty D-Bus reply and the comparison
        // below would pass while showing nothing.
        ASSERT_FALSE(by_socket.empty()) << request;
        CommandResult r = SendCmd(request);
        EXPECT_EQ(r.status, 0) << request << ": " << r.err;
        // dbus-send prints a literal string reply indented by three blanks.
        EXPECT_EQ(r.out, "   " + by_socket) << request;
    }
    EXPECT_TRUE(m_service.log().WaitFor("MethodCallback:Enter, req : korvanectl query ap kernlog"));
    EXPECT_TRUE(m_service.log().WaitFor("MethodCallback:Exit, rsp = " + AskService(m_service.socket_path(), "korvanectl query ap kernlog")));
}

TEST_F(DbusService, GdbusGetsTheSameReplyText)
{
    // The shell's `command -v` fails when the program is not found on the PATH.
    if (RunCommand("command -v gdbus").status != 0) {
        GTEST_SKIP() << "gdbus is not installed (Debian package libglib2.0-bin)";
    }
    auto gdbus = [](const std::string& arg) {
        return RunCommand(
            "gdbus call --system --dest com.talvex.korvaneservice --object-path /com/talvex/korvaneservice "
            "--method com.talvex.korvaneservice.sendcmd " + arg);
    };
    // gdbus prints the reply as a tuple of one quoted string, with line
    // feeds, backslashes and quotes escaped.
    auto printed = [](const std::string& text) {
        // A reply of "ab" and a line feed is expected as ('ab\n',) with the line feed written as
        // backslash and n; the real line feed at the end is the one gdbus prints after the tuple.
        std::string out = "('";
        for (char c : text) {
            out += c == '\n' ? std::string("\\n") : c == '\\' || c == '\'' ? std::string("\\") + c : std::string(1, c);
        }
        return out + "',)\n";
    };
    const char* const kRequests[] = {"korvanectl query cp status", "korvanectl query ap", "korvanectl query ap kernlog"};
    for (const char* request : kRequests) {
        std::string by_socket = AskService(m_service.socket_path(), request);
        CommandResult r = gdbus(Quote(request));
        EXPECT_EQ(r.status, 0) << request << ": " << r.err;
        EXPECT_EQ(r.out, printed(by_socket)) << request;
    }
    // The WCN handler answers a delete with nothing.
    CommandResult r = gdbus("'korvanectl delete wcn log'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "('',)\n");
    // gdbus reads a bare 7 as a number, so the service is handed an argument that is not a string
    // and the call must end in an error.
    r = gdbus("7");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << r.err;
}

TEST_F(DbusService, EmptyReplyIsAnEmptyString)
{
    // The WCN handler answers a delete with nothing; the socket then sends
    // nothing at all, while D-Bus still returns one string.
    const char kRequest[] = "korvanectl delete wcn log";
    EXPECT_EQ(InvokerReply(kRequest), "");
    EXPECT_EQ(AskService(m_service.socket_path(), kRequest, 500), "");
    CommandResult r = SendCmd(kRequest);
    EXPECT_EQ(r.status, 0) << r.err;
    // The three blanks are the indent dbus-send puts before a string. They show that an empty
    // string came back; a reply without any argument would print nothing.
    EXPECT_EQ(r.out, "   ");
}

TEST_F(DbusService, ReplyBytesThatAreNotUtf8AreReplaced)
{
    // D-Bus strings are UTF-8; a log directory named in another encoding
    // shows in the status reply as it stands in the rule file.
    std::string dir = m_service.root().at("mnt/data/l\xe9g/");
    // The escape in the name ends after e9 because g is no hexadecimal digit; a letter from a to f
    // in its place would be read as part of the escape. The byte is not valid UTF-8 when an ASCII
    // letter follows it.
    korvane_test::MakeDirs(dir);
    // The rule file is replaced while the service is running, so the query below passes only if
    // the new directory shows without a restart.
    korvane_test::WriteFile(m_service.root().DefaultRuleFile(), korvane_test::BoardTree::DefaultRules(dir));
    std::string by_socket = AskService(m_service.socket_path(), "korvanectl query ap kernlog");
    size_t bad = by_socket.find('\xe9');
    // This has to come before the replace, which throws when given npos as its position. Just the
    // first such byte is replaced in `want`, so the reply may name the directory only once.
    ASSERT_NE(bad, std::string::npos) << by_socket;
    std::string want = by_socket;
    want.replace(bad, 1, "\xef\xbf\xbd");  // U+FFFD

    CommandResult r = SendCmd("korvanectl query ap kernlog");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "   " + want);
    EXPECT_EQ(SendCmd("korvanectl query cp status").out, "   Type CP Unsupport") << "the service is still there";
}

TEST_F(DbusService, UnfitCallsGetNoReply)
{
    struct Case {
        const char* name;
        const char* call;
        const char* logged;  // nullptr: nothing of ours logged
    };
    const Case kCases[] = {
        {"another method", "/com/talvex/korvaneservice com.talvex.korvaneservice.query string:x",
         "dbus_message is not pm call"},
        {"another interface", "/com/talvex/korvaneservice com.talvex.other.sendcmd string:x", nullptr},
        {"another path", "/com/talvex/other com.talvex.korvaneservice.sendcmd string:x", nullptr},
        {"no arguments", "/com/talvex/korvaneservice com.talvex.korvaneservice.sendcmd", "No Arguments"},
    };
    for (const Case& c : kCases) {
        // The log keeps growing over the cases, so the absence of a line can only be seen as an
        // unchanged count. The first case leaves such a line, and the second and third must not
        // add another.
        int not_pm_before = m_service.log().Count("dbus_message is not pm call");
        // No reply is expected, so each case lasts until dbus-send gives up; 700 ms keeps that
        // short and also gives the service time to log before the count is compared.
        CommandResult r = DbusSend(c.call, 700);
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        if (c.logged != nullptr) {
            EXPECT_TRUE(m_service.log().WaitFor(c.logged)) << c.name << "\n" << m_service.log().Dump();
        } else {
            EXPECT_EQ(m_service.log().Count("dbus_message is not pm call"), not_pm_before) << c.name;
        }
    }
    // The front-end is still there.
    EXPECT_EQ(SendCmd("korvanectl query cp status").out, "   Type CP Unsupport");
}

TEST_F(DbusService, NonStringArgumentGetsInvalidArgs)
{
    CommandResult r = DbusSend("/com/talvex/korvaneservice com.talvex.korvaneservice.sendcmd int32:5");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << r.err;
    // DbusSend waits 5 s by default, so a run of less than 4 s means the error was a real answer.
    EXPECT_LT(r.seconds, 4.0) << "answered at once, not at the caller's timeout";
    EXPECT_TRUE(m_service.log().WaitFor("CDbusMgr:Argument is not string!"));
}

TEST_F(DbusService, KeyNeverReachesTheLog)
{
    // The key has 16 characters and the logged line is expected to show 16 asterisks in its place.
    const char kKey[] = "5081736294qwerpa";
    CommandResult r = SendCmd(std::string("korvanectl set ap gcry key ") + kKey);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(m_service.log().WaitFor("MethodCallback:Enter, req : korvanectl set ap gcry key ****************"))
        << m_service.log().Dump();
    // Once the next command is answered, everything of this one is logged.
    EXPECT_EQ(SendCmd("korvanectl query cp status").out, "   Type CP Unsupport");
    for (const std::string& line : m_service.log().Messages()) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
}

TEST_F(DbusService, SocketAndDbusCommandsAtOnceGetTheirOwnReplies)
{
    const std::vector<std::string> kRequests = {
        "korvanectl query ap kernlog", "korvanectl set ap syslog rotate 5", "korvanectl query cp status",
        "korvanectl query ap", "korvanectl query system",
    };
    // The expected replies are collected one at a time before the threads start. This holds only
    // while no request changes the reply to another: the one setting in the list writes the same
    // value each time. A new request must keep to that.
    std::vector<std::string> want;
    for (const std::string& r : kRequests) {
        want.push_back(AskService(m_service.socket_path(), r));
    }
    const int kRounds = 10;
    const int kPatientMs = 30000;
    std::atomic<int> done{0};
    std::mutex wrong_lock;
    std::vector<std::string> wrong;
    // Runs on all the worker threads, so the list of wrong replies is filled under the lock and
    // the counter is atomic. Mismatches are gathered with their request and reported together
    // after the join.
    auto check = [&](const char* front_end, size_t k, const std::string& got, const std::string& expected) {
        if (got != expected) {
            std::lock_guard<std::mutex> hold(wrong_lock);
            wrong.push_back(std::string(front_end) + " '" + kRequests[k] + "' got '" + got + "'");
        }
        ++done;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // `t` is captured by value because the loop goes on changing it; the rest is captured by
        // reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The start is shifted by the thread number so that different requests meet. With
                // t = 2 and i = 4 this thread asks for entry 6 % 5 = 1, while its D-Bus partner
                // asks for 7 % 5 = 2. Ten rounds take each thread through the five requests twice.
                size_t k = static_cast<size_t>(t + i) % kRequests.size();
                // Which reply, not how soon: a setting waits behind the others
                // on the command thread, longer on a loaded machine.
                check("socket", k, AskService(m_service.socket_path(), kRequests[k], kPatientMs), want[k]);
            }
        });
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                size_t k = static_cast<size_t>(t + i + 1) % kRequests.size();
                CommandResult r = SendCmd(kRequests[k], kPatientMs);
                // Anything on standard error is added to the text, so a failed dbus-send counts as
                // a mismatch and its error shows in the report.
                check("D-Bus", k, r.out + (r.err.empty() ? "" : " / stderr: " + r.err), "   " + want[k]);
            }
        });
    }
    // The list of wrong replies is read below without the lock, which is sound only once every
    // thread has ended.
    for (std::thread& th : threads) {
        th.join();
    }
    // Three pairs of threads with 10 rounds each make 60 checked replies, so a round that was
    // never run shows up here.
    EXPECT_EQ(done, 6 * kRounds);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST_F(DbusService, NoDescriptorOfTheServiceIsInherited)
{
    // After a command over each front-end: the bus connection, the socket
    // server, the uevent socket.
    ASSERT_EQ(SendCmd("korvanectl query cp status").status, 0);
    EXPECT_EQ(AskService(m_service.socket_path(), "korvanectl query cp status"), "Type CP Unsupport");
    // The first command starts the uevent monitor, which opens its socket
    // on a thread of its own.
    EXPECT_TRUE(korvane_test::WaitUntil([&] { return korvane_test::UeventSocketsOf(m_service.pid()) == 1; }, 5, 10));
    std::string fds = "/proc/" + std::to_string(m_service.pid()) + "/fd";
    CommandResult r = RunCommand("ls " + fds);
    ASSERT_EQ(r.status, 0);
    std::istringstream list(r.out);
    std::string fd;
    int sockets = 0;
    while (list >> fd) {
        // Only sockets are the service's own: whatever else is open came
        // with the environment the test runs in.
        std::string target = RunCommand("readlink " + fds + "/" + fd).out;
        // The link of a socket reads "socket:" followed by its inode number. A descriptor closed
        // since the listing yields an empty target and is passed over too.
        if (target.compare(0, 7, "socket:") != 0) {
            continue;
        }
        ++sockets;
        std::string info = korvane_test::ReadFile("/proc/" + std::to_string(m_service.pid()) + "/fdinfo/" + fd);
        size_t at = info.find("flags:");
        ASSERT_NE(at, std::string::npos) << info;
        // The kernel writes the flags in octal, hence base 8. The offset of 6 steps over "flags:",
        // and strtoul skips the blank space that follows.
        unsigned long flags = strtoul(info.c_str() + at + 6, nullptr, 8);
        EXPECT_NE(flags & O_CLOEXEC, 0u) << "descriptor " << fd << " (" << target << ") is inherited by child processes";
    }
    // Keeps the test from passing when the loop found no sockets to check; the three are those
    // named at the top of the test.
    EXPECT_GE(sockets, 3);
}

TEST(DbusServiceSwitch, OnlyDbusOnePutsTheServiceOnTheBus)
{
    struct Case {
        const char* name;
        const char* ini;
        bool on_bus;
    };
    const Case kCases[] = {
        {"no ini file", nullptr, false},
        {"System:dbus absent", "[Log]\nLevel = 4\n", false},
        {"System:dbus 0", "[Log]\nLevel = 4\n[System]\ndbus = 0\n", false},
        {"System:dbus 2", "[Log]\nLevel = 4\n[System]\ndbus = 2\n", false},
        {"System:dbus 1", kDbusOnIni, true},
    };
    for (const Case& c : kCases) {
        // Each case has its own bus and service, so a name owned in one case cannot be seen in the
        // next. The bus is declared first and therefore outlives the service.
        PrivateBus bus(PrivateBus::kBoard);
        ASSERT_TRUE(bus.running());
        ServiceProcess service(c.ini);
        std::string why = service.Start();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(service.WaitForSocket()) << c.name;
        if (c.on_bus) {
            EXPECT_TRUE(bus.WaitForOwner(kName)) << c.name;
            EXPECT_EQ(SendCmd("korvanectl query cp status").out, "   Type CP Unsupport") << c.name;
        } else {
            // The socket is up, so start-up is done; give a listener that
            // should not exist time to show.
            EXPECT_FALSE(bus.WaitForOwner(kName, 500)) << c.name;
        }
        EXPECT_EQ(AskService(service.socket_path(), "korvanectl query cp status"), "Type CP Unsupport")
            << c.name << ": the socket keeps working";
        // Off the bus, the service never loads libdbus-1 (nor what it
        // brings in), even after a command.
        std::string maps = korvane_test::ReadFile("/proc/" + std::to_string(service.pid()) + "/maps");
        // Compared in both directions: the library must be mapped in the one case on the bus and
        // missing in all the others.
        EXPECT_EQ(maps.find("libdbus-1") != std::string::npos, c.on_bus) << c.name;
    }
}

TEST(DbusServiceSwitch, DbusStartDecidesWhenTheSocketCannotStart)
{
    PrivateBus bus(PrivateBus::kBoard);
    ASSERT_TRUE(bus.running());
    // No run/ directory: the socket cannot be bound.
    korvane_test::TempDir root;
    korvane_test::WriteFile(root.at("etc/korvaneservice/system.ini"), kDbusOnIni);
    korvane_test::ScopedRoot guard(root.path());
    korvane_test::SyslogCapture log;
    std::string why;
    // The program is started without arguments, since with any argument it would end by itself
    // after start-up and leave nobody to answer the call below.
    std::vector<std::string> argv = {std::string(KORVANE_BINARY_DIR) + "/bin/korvane-service"};
    pid_t pid = korvane_test::SpawnProgramWithOwnDevLog(log, argv, &why);
    if (pid < 0) {
        GTEST_SKIP() << why;
    }
    korvane_test::ChildGuard service(pid);
    // With D-Bus off, a socket that cannot be bound ends the program with status 255, as the
    // ExitStatuses test shows. Here the D-Bus front-end is up, so the service has to stay and
    // answer.
    EXPECT_TRUE(bus.WaitForOwner(kName));
    EXPECT_EQ(SendCmd("korvanectl query cp status").out, "   Type CP Unsupport");
    EXPECT_TRUE(log.WaitFor("CreateSocketServer Error"));
}

TEST(DbusBoardPolicy, OnlyRootOwnsTheNameAndCallsTheInterface)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a peer as another user";
    }
    PrivateBus bus(PrivateBus::kBoard);
    ASSERT_TRUE(bus.running());
    ServiceProcess service(kDbusOnIni);
    std::string why = service.Start();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(bus.WaitForOwner(kName));
    // The supplementary groups are cleared too, so that no group of root's can win the peer a
    // right under the policy. The blank at the end lets a command follow directly.
    const std::string kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    CommandResult r = RunCommand(kNobody +
                                 "dbus-send --system --print-reply --dest=com.talvex.korvaneservice "
                                 "/com/talvex/korvaneservice com.talvex.korvaneservice.sendcmd string:'korvanectl query system'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << r.err;
    // Nor may another user broadcast a request to the interface: a
    // listener of root's sees root's signal only.
    DBusError err;
    dbus_error_init(&err);
    // A connection opened by address has not yet introduced itself to the bus, so it must be
    // registered before anything else is sent over it. Being private, it is also this test's to
    // close.
    DBusConnection* conn = dbus_connection_open_private(bus.address().c_str(), &err);
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(dbus_bus_register(conn, &err));
    // Passing an error object makes the call wait for the bus's answer, so the match is in force
    // before the first signal is sent.
    dbus_bus_add_match(conn, "type='signal',interface='com.talvex.korvaneservice'", &err);
    ASSERT_FALSE(dbus_error_is_set(&err));
    // The order matters: the refused signal goes first, so once root's has arrived, the other
    // would have been seen already if the bus had let it through.
    RunCommand(kNobody + "dbus-send --system --type=signal /com/talvex/korvaneservice "
                         "com.talvex.korvaneservice.sendreq string:nobody");
    RunCommand("dbus-send --system --type=signal /com/talvex/korvaneservice "
               "com.talvex.korvaneservice.sendreq string:root");
    std::vector<std::string> seen;
    // Waits for a second signal that should not come, so a good run uses all 100 rounds of up to
    // 20 ms, about 2 s. Two signals end the loop early and fail the comparison.
    for (int i = 0; i < 100 && seen.size() < 2; ++i) {
        dbus_connection_read_write(conn, 20);
        DBusMessage* msg;
        while ((msg = dbus_connection_pop_message(conn)) != nullptr) {
            const char* text;
            // The bus sends signals of its own to a new connection, such as NameAcquired; these
            // are filtered out here.
            if (dbus_message_is_signal(msg, "com.talvex.korvaneservice", "sendreq") &&
                dbus_message_get_args(msg, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
                // `text` points into the message, so it is copied into the vector before the
                // message is released.
                seen.push_back(text);
            }
            dbus_message_unref(msg);
        }
    }
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    EXPECT_EQ(seen, std::vector<std::string>({"root"}));

    // Nor own the name (asked of the bus directly, with the service gone).
    service.Stop();
    // The bus gives up the name when it notices that the service's connection is gone, which may
    // come a little after Stop; this allows about 2 s for it.
    for (int i = 0; i < 100 && bus.HasOwner(kName); ++i) {
        usleep(20000);
    }
    // The flag value 4 asks the bus not to queue the caller for a name that is taken. The error
    // must be AccessDenied, which shows that the policy refused the request.
    r = RunCommand(kNobody + "dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                             "org.freedesktop.DBus.RequestName string:com.talvex.korvaneservice uint32:4");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("AccessDenied"), std::string::npos) << r.err;
    // Root may.
    r = RunCommand("dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                   "org.freedesktop.DBus.RequestName string:com.talvex.korvaneservice uint32:4");
    // The same request without setpriv must succeed, which shows that the refusal above came from
    // the caller's user and not from the form of the call.
    EXPECT_EQ(r.status, 0) << r.err;
}
