/*
 * Runs LogPropertyCtl against a scripted service that lives in a temporary device root, and checks
 * the command text sent, the result code and any value handed back. A call starts from a numeric
 * key, which the func tables map to a kind of handler; the handler sends one or more "korvanectl"
 * requests and judges the replies. Shell commands are caught by a recorder, so nothing is run on
 * the host. Tests that start no service exercise the failed connection. The last tests need no
 * service at all: they check the level choices and the key tables themselves.
 */
#include "LogPropertyCtl.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCommon.h"
#include "ManagerResultText.h"
#include "ScriptedService.h"
#include "ShellRecorder.h"
#include "TestSupport.h"

using korvane_test::MakeDirs;
using korvane_test::ScopedRoot;
using korvane_test::ScriptedService;
using korvane_test::ShellRecorder;
using korvane_test::TempDir;

namespace {

// Maps a full request text to the reply it gets. A request without an entry gets no answer, which
// is how the tests produce a service that accepts a command and stays silent.
typedef std::map<std::string, std::string> Replies;
// Requests in the order they arrived, so a comparison also proves that nothing extra was sent.
typedef std::vector<std::string> Sent;

// The numbers differ per line so that a parser reading the wrong one is noticed: rotate gives 5,
// size gives 10, and level 6 is shown as list position 7.
const char kKernStatus[] = "Status:enable\nPath:/mnt/data/log/\nlevel:6\nsize:10\nrotate:5\ncompress:1\n";
// A rotate value of 0 means that rotation is off: the switch reads 0 and the count query answers
// with a sentence instead of "Current rotate count is:0".
const char kKernRotateOff[] = "Status:enable\nPath:/mnt/data/log/\nlevel:0\nsize:10\nrotate:0\ncompress:0\n";
// The reply for a closed log has no size, rotate or level lines, so only the status can be read
// from it.
const char kDisabled[] = "Status:disable\nPath:  \n";
// The log directory reply writes "path:" in lower case, while the replies for the single logs
// write "Path:".
const char kLogDir[] = "Status:enable\npath:/mnt/data/log/\nsize:200\nrotate:3\ncompress:0\n";
// Only the available size limits a new maximum. It is 300 here, so 300 is accepted and 500 is
// refused.
const char kUsedSpace[] = "log size:120M\ntotal size:3900M\navailable size:300M\n";

// A device root whose service socket is a scripted stand-in (or nothing).
class LogPropertyCtlTest : public ::testing::Test {
protected:
    // The directory for the service socket has to exist before a service can bind in it.
    LogPropertyCtlTest() : m_root(m_dir.path()) { MakeDirs(m_dir.at("run")); }

    // Starts a service with the given replies and an empty list of requests. The returned
    // reference is valid until the next call, which destroys that service.
    ScriptedService& Serve(const Replies& replies)
    {
        // The old service must be gone before the new one is constructed, because both use the
        // same root; a single reset would build the new one first.
        m_service.reset();
        m_service.reset(new ScriptedService(m_dir.path(), replies));
        // Reports a failed bind at its source, as otherwise each later check would fail with a
        // connection error.
        EXPECT_EQ(m_service->BindError(), 0);
        return *m_service;
    }

    // Members are built in this order and destroyed in reverse: the root setting needs the
    // directory's path, and the service must end before the directory it works in.
    TempDir m_dir;
    ScopedRoot m_root;
    // Stays null until Serve is called, so a test that never calls it sees a device without a
    // running service.
    std::unique_ptr<ScriptedService> m_service;
    // One controller serves all cases of a test, while the service behind it may be replaced
    // between calls.
    LogPropertyCtl m_ctl;
};

// What one value operation sends and gives back.
enum Op { SET_INT, SET_STR, GET_INT, GET_STR };

// One call with its whole conversation. A case that must be refused early has an empty sent list,
// which proves that the check came before any request.
struct Case {
    const char* what;
    Op op;
    // Written as a plain number in the cases, so that a changed key constant is noticed instead of
    // being followed silently.
    int key;
    int int_arg;          // SET_INT
    std::string str_arg;  // SET_STR; "@" stands for the test's own (writable) root
    Replies replies;
    // Must match completely and in order; for sizes the space query comes before the set command.
    Sent sent;
    int want;
    std::string want_out;  // GET_STR: the text; GET_INT: the value ("untouched": 42 stays)
};

// The codes fall into groups: -2 for a key the called function does not handle, -3 for a reply of
// failure or a path that cannot be used, -6 for a number below 1 or no number, -9 for a reply
// without a usable value, -12 for no answer and -14 for a size above the available space. An
// integer query that fails must leave the caller's value as it was.
TEST_F(LogPropertyCtlTest, EveryHandlerSendsItsTextAndJudgesTheReply)
{
    const std::string root = m_dir.path();
    // Nothing creates this directory, so the path check fails before a command is sent.
    const std::string missing = m_dir.at("no/such/dir");
    // A package asks for the log directory first, to watch its archive grow.
    const std::string logdir = "path:" + root + "/log/\nsize:200\nrotate:3\ncompress:0\n";
    // The Path line repeats the target of the copy, which is how the controller recognises its own
    // copy in the status.
    const std::string copied = "Copy:done\nPath:" + root + "\nBytes:10\nTotal:10\n";
    // Two conversions are easy to get wrong here. A level is a list position when set and when
    // read: position 8 sends level 7, and a reply of level 6 gives 7. A maximum size takes two
    // requests: 300 passes the space check and is sent on, while 500 ends after the query with
    // -14.
    const Case kCases[] = {
        // The service switch: whole texts, not the tables.
        {"service on", SET_INT, 0, 1, "", {{"korvanectl start system", "success"}}, {"korvanectl start system"}, 0, ""},
        {"service off", SET_INT, 0, 0, "", {{"korvanectl stop system", "success"}}, {"korvanectl stop system"}, 0, ""},
        // Switches: " enable"/" disable", nothing for another value.
        {"rotate switch on", SET_INT, 13, 1, "", {{"korvanectl set ap kernlog rotate enable", "success"}},
         {"korvanectl set ap kernlog rotate enable"}, 0, ""},
        {"switch with value 2", SET_INT, 13, 2, "", {{"korvanectl set ap kernlog rotate", "fail"}},
         {"korvanectl set ap kernlog rotate"}, -3, ""},
        {"userlog off", SET_INT, 10, 0, "", {{"korvanectl set ap userlog disable", "success\n"}},
         {"korvanectl set ap userlog disable"}, 0, ""},
        {"encryption refused", SET_INT, 12, 1,
         "", {{"korvanectl set ap gcry enable", "gcry enable, please close first\nfail"}},
         {"korvanectl set ap gcry enable"}, -3, ""},
        {"compress switch", SET_INT, 43, 1, "", {{"korvanectl set wcn compress enable", "success"}},
         {"korvanectl set wcn compress enable"}, 0, ""},
        // Levels: the list position (from 1) minus 1, so that a level read
        // back (raised by one) shows the same entry.
        {"level first entry", SET_INT, 44, 1, "", {{"korvanectl set ap kernlog level 0", "success"}},
         {"korvanectl set ap kernlog level 0"}, 0, ""},
        {"level last entry", SET_INT, 44, 8, "", {{"korvanectl set ap kernlog level 7", "success"}},
         {"korvanectl set ap kernlog level 7"}, 0, ""},
        {"not a set key", SET_INT, 21, 1, "", {}, {}, -2, ""},
        // Rotate counts: the text as entered, checked for a number of at least 1.
        {"count 0", SET_STR, 21, 0, "0", {}, {}, -6, ""},
        {"count starting with a letter", SET_STR, 21, 0, "a5", {}, {}, -6, ""},
        {"count negative", SET_STR, 26, 0, "-3", {}, {}, -6, ""},
        {"count with a tail", SET_STR, 21, 0, "5x", {{"korvanectl set ap kernlog rotate 5x", "success"}},
         {"korvanectl set ap kernlog rotate 5x"}, 0, ""},
        {"folder count", SET_STR, 26, 0, "3", {{"korvanectl set ap logdir rotate 3", "success"}},
         {"korvanectl set ap logdir rotate 3"}, 0, ""},
        // Maximum sizes: checked against the available space first.
        {"size 0", SET_STR, 30, 0, "0", {}, {}, -6, ""},
        {"size above the space", SET_STR, 30, 0, "500", {{"korvanectl query usedspace", kUsedSpace}},
         {"korvanectl query usedspace"}, -14, ""},
        {"size equal to the space", SET_STR, 30, 0, "300",
         {{"korvanectl query usedspace", kUsedSpace}, {"korvanectl set ap kernlog logmaxsize 300", "success"}},
         {"korvanectl query usedspace", "korvanectl set ap kernlog logmaxsize 300"}, 0, ""},
        {"folder size", SET_STR, 29, 0, "20",
         {{"korvanectl query usedspace", kUsedSpace}, {"korvanectl set ap logdir logmaxsize 20", "fail"}},
         {"korvanectl query usedspace", "korvanectl set ap logdir logmaxsize 20"}, -3, ""},
        {"space unreadable", SET_STR, 31, 0, "20", {{"korvanectl query usedspace", "find faild\n"}},
         {"korvanectl query usedspace"}, -9, ""},
        {"space negative", SET_STR, 31, 0, "20", {{"korvanectl query usedspace", "available size:-5M\n"}},
         {"korvanectl query usedspace"}, -9, ""},
        // Paths: must be writable by the manager.
        {"log path", SET_STR, 48, 0, "@", {{"korvanectl set ap logdir path " + root, "success"}},
         {"korvanectl set ap logdir path " + root}, 0, ""},
        {"log path missing", SET_STR, 48, 0, missing, {}, {}, -3, ""},
        // A copy: its start, then its end.
        {"copy to external", SET_STR, 58, 0, "@",
         {{"korvanectl copylog path " + root, "success\n"}, {"korvanectl query copylog", copied}},
         {"korvanectl copylog path " + root, "korvanectl query copylog"}, 0, ""},
        {"copy refused", SET_STR, 58, 0, "@", {{"korvanectl copylog path " + root, "fail\n"}},
         {"korvanectl copylog path " + root}, -3, ""},
        {"copy to a missing path", SET_STR, 58, 0, missing, {}, {}, -3, ""},
        {"not a string key", SET_STR, 5, 0, "x", {}, {}, -2, ""},
        // String queries: the value the reply parser cuts out.
        {"rotate count", GET_STR, 21, 0, "", {{"korvanectl query ap kernlog", kKernStatus}},
         {"korvanectl query ap kernlog"}, 0, "Current rotate count is:5"},
        {"rotate count off", GET_STR, 21, 0, "", {{"korvanectl query ap kernlog", kKernRotateOff}},
         {"korvanectl query ap kernlog"}, 0, "Rotate disable, count=0."},
        {"rotate count of a closed log", GET_STR, 25, 0, "", {{"korvanectl query ap userlog", kDisabled}},
         {"korvanectl query ap userlog"}, -9, "Need open this log switch!"},
        {"file maxsize", GET_STR, 30, 0, "", {{"korvanectl query ap kernlog", kKernStatus}},
         {"korvanectl query ap kernlog"}, 0, "Current log maxsize is:10"},
        {"folder maxsize", GET_STR, 29, 0, "", {{"korvanectl query ap logdir", kLogDir}},
         {"korvanectl query ap logdir"}, 0, "Current log maxsize is:200"},
        {"log path", GET_STR, 48, 0, "", {{"korvanectl query ap logdir", kLogDir}}, {"korvanectl query ap logdir"},
         0, "/mnt/data/log/"},
        {"version", GET_STR, 54, 0, "", {{"korvanectl query version", "Version:1.0.3\n"}},
         {"korvanectl query version"}, 0, "Version:1.0.3\n"},
        {"no answer", GET_STR, 22, 0, "", {}, {"korvanectl query ap syslog"}, -12, "Send cmd fail!"},
        // Other commands: the service's reply is what the item shows.
        {"delete", GET_STR, 49, 0, "", {{"korvanectl delete ap all", "success"}}, {"korvanectl delete ap all"}, 0,
         "success"},
        {"package failed", GET_STR, 51, 0, "",
         {{"korvanectl query ap logdir", logdir}, {"korvanectl package all", "package fail\n"}},
         {"korvanectl query ap logdir", "korvanectl package all"}, -3, "package fail\n"},
        {"package of an unknown directory", GET_STR, 51, 0, "",
         {{"korvanectl query ap logdir", "cmd error\n"}, {"korvanectl package all", "success\n"}},
         {"korvanectl query ap logdir", "korvanectl package all"}, 0, "success\n"},
        {"restart", GET_STR, 1, 0, "", {{"korvanectl restart system", "success"}}, {"korvanectl restart system"}, 0,
         "success"},
        {"not a query key", GET_STR, 6, 0, "", {}, {}, -2, ""},
        // Integer queries: a 0/1 state or a list position.
        {"log on", GET_INT, 6, 0, "", {{"korvanectl query ap kernlog", kKernStatus}}, {"korvanectl query ap kernlog"},
         0, "1"},
        {"log off is the digit 0", GET_INT, 10, 0, "", {{"korvanectl query ap userlog", kDisabled}},
         {"korvanectl query ap userlog"}, 0, "0"},
        {"service status", GET_INT, 0, 0, "", {{"korvanectl query system", "Status:enable\n"}},
         {"korvanectl query system"}, 0, "1"},
        {"rotate switch", GET_INT, 13, 0, "", {{"korvanectl query ap kernlog", kKernRotateOff}},
         {"korvanectl query ap kernlog"}, 0, "0"},
        {"compress", GET_INT, 36, 0, "", {{"korvanectl query ap kernlog", kKernStatus}},
         {"korvanectl query ap kernlog"}, 0, "1"},
        {"encryption", GET_INT, 12, 0, "", {{"korvanectl query ap gcry", "Gcry disable\n"}},
         {"korvanectl query ap gcry"}, 0, "0"},
        {"level is a list position", GET_INT, 44, 0, "", {{"korvanectl query ap kernlog", kKernStatus}},
         {"korvanectl query ap kernlog"}, 0, "7"},
        {"level text not a number", GET_INT, 45, 0, "", {{"korvanectl query ap syslog", "level:-1\n"}},
         {"korvanectl query ap syslog"}, -9, "untouched"},
        {"status line missing", GET_INT, 7, 0, "", {{"korvanectl query ap syslog", "find faild\n"}},
         {"korvanectl query ap syslog"}, -9, "untouched"},
        {"not an int key", GET_INT, 48, 0, "", {}, {}, -2, "untouched"},
    };
    for (const Case& c : kCases) {
        // A fresh service for each case keeps the requests of earlier cases out of the comparison.
        ScriptedService& service = Serve(c.replies);
        std::string out;
        // A marker that no case expects as a result, so a value still at 42 means the function did
        // not write to it.
        int value = 42;
        int ret = 0;
        switch (c.op) {
        case SET_INT:
            ret = m_ctl.SetIntValue(c.key, c.int_arg);
            break;
        case SET_STR:
            ret = m_ctl.SetStringValue(c.key, c.str_arg == "@" ? root : c.str_arg);
            break;
        case GET_INT:
            ret = m_ctl.GetIntValue(c.key, &value);
            // Turned into text so that integer and string queries share the want_out column.
            out = value == 42 ? "untouched" : std::to_string(value);
            break;
        case GET_STR:
            ret = m_ctl.GetStringValue(c.key, &out);
            break;
        }
        EXPECT_EQ(ret, c.want) << c.what;
        EXPECT_EQ(service.Requests(), c.sent) << c.what;
        // The set functions have no output, and their cases leave want_out empty.
        if (c.op == GET_INT || c.op == GET_STR) {
            EXPECT_EQ(out, c.want_out) << c.what;
        }
    }
}

// No Serve call here: without a socket the connection fails, which has its own code, -11, apart
// from the -12 of a service that does not answer.
TEST_F(LogPropertyCtlTest, ServiceDownGivesTheConnectCodeAndLeavesValuesAlone)
{
    int value = 42;
    EXPECT_EQ(m_ctl.GetIntValue(AP_KERNLOG_STATUES, &value), -11);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(m_ctl.SetIntValue(AP_KERNLOG_STATUES, 1), -11);
    EXPECT_EQ(m_ctl.SetStringValue(AP_KERNLOG_FILE_MAXSIZE, "10"), -11) << "the space query fails first";
    // The two kinds of string query treat the output differently on failure. A plain command such
    // as delete leaves it alone, while a query with a parsed value overwrites it with a text for
    // the display.
    std::string text = "kept";
    EXPECT_EQ(m_ctl.GetStringValue(AP_LOG_DELETE, &text), -11);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(m_ctl.GetStringValue(AP_KERNLOG_ROTATE_COUNT, &text), -11);
    EXPECT_EQ(text, "Send cmd fail!");
}

// A service is running, so the empty request list shows that the pointer is checked before
// anything is sent, not after a connection error.
TEST_F(LogPropertyCtlTest, NullPointersAreRefused)
{
    ScriptedService& service = Serve({});
    EXPECT_EQ(m_ctl.GetStringValue(AP_KERNLOG_ROTATE_COUNT, nullptr), -7);
    EXPECT_EQ(m_ctl.GetIntValue(AP_KERNLOG_STATUES, nullptr), -7);
    EXPECT_EQ(service.Requests(), Sent{});
}

TEST_F(LogPropertyCtlTest, RestoreDefaultsAlsoRestoresTheModemSide)
{
    ScriptedService& service = Serve({{"korvanectl set default", "success\n"}});
    // This is a wait status: the exit code sits in the upper byte, and 127 is what a shell returns
    // for a command it cannot find. The restore still has to report the service's own result, 0.
    ShellRecorder shell(127 << 8);  // cplogctl missing: its result does not count
    std::string text;
    EXPECT_EQ(m_ctl.GetStringValue(RESTORE_DEFAULTS, &text), 0);
    EXPECT_EQ(text, "success\n");
    EXPECT_EQ(service.Requests(), Sent{"korvanectl set default"});
    // Restoring the defaults has two halves: the service resets its own settings, and this command
    // resets the modem side.
    EXPECT_EQ(shell.commands(), std::vector<std::string>{"cplogctl restore"});
}

// The order protects the two sides from drifting apart: the modem defaults are restored only once
// the service could be reached. The recorder stays empty for the delete as well.
TEST_F(LogPropertyCtlTest, NoRestoreOfTheModemSideWhenTheServiceIsDown)
{
    ShellRecorder shell;
    std::string text = "kept";
    EXPECT_EQ(m_ctl.GetStringValue(RESTORE_DEFAULTS, &text), -11);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(m_ctl.GetStringValue(AP_LOG_DELETE, &text), -11);
    EXPECT_TRUE(shell.commands().empty());
}

// Guards the extra shell command of the restore against spreading to the other keys that share its
// handler kind, COMMON_OTHER_CMD.
TEST_F(LogPropertyCtlTest, OtherCommandsRunNoShell)
{
    // The package command first asks for the log directory, so that query needs a reply as well.
    Serve({{"korvanectl delete ap all", "success"},
           {"korvanectl query ap logdir", "path:" + m_dir.at("log/") + "\n"},
           {"korvanectl package all", "success"}});
    ShellRecorder shell;
    std::string text;
    EXPECT_EQ(m_ctl.GetStringValue(AP_LOG_DELETE, &text), 0);
    EXPECT_EQ(m_ctl.GetStringValue(LOG_PACKAGE_ALL, &text), 0);
    EXPECT_TRUE(shell.commands().empty());
}

// "success" only says that the copy began: the item follows it to its end,
// and a copy that failed is a failure with the service's reason.
TEST_F(LogPropertyCtlTest, CopyItemGivesTheEndOfTheCopy)
{
    // The root doubles as the copy target, because the target must be a writable path.
    const std::string root = m_dir.path();
    const std::string start = "korvanectl copylog path " + root;
    const std::string status = "korvanectl query copylog";
    // Each case starts the copy successfully and then varies only the status reply. Any status
    // other than done or running for this target ends the watch with -15, and the reason text
    // tells the causes apart.
    const struct {
        const char* what;
        std::string copy_status;
        int want;
        // A "$" stands for the test's root, which is only known at run time. It is empty for
        // copies that succeed, where no text is compared.
        const char* want_reason;
    } kCases[] = {
        {"done", "Copy:done\nPath:" + root + "\nBytes:10\nTotal:10\n", 0, ""},
        {"done, path with a slash", "Copy:done\nPath:" + root + "/\nBytes:0\nTotal:0\n", 0, ""},
        {"failed", "Copy:failed\nPath:" + root + "\nBytes:0\nTotal:7\nReason:" + root +
                       "/log: a file is in the way of the directory; kept\n",
         -15, "the copy failed: $/log: a file is in the way of the directory; kept (-15)"},
        {"failed without a reason", "Copy:failed\nPath:" + root + "\nBytes:0\nTotal:7\n", -15,
         "the copy failed: incomplete (-15)"},
        {"service lost it", "Copy:none\n", -15,
         "the copy failed: the service has no copy on record (was it restarted?) (-15)"},
        {"another copy took over", "Copy:running\nPath:/mnt/media\nBytes:0\nTotal:7\n", -15,
         "the copy failed: another copy, to /mnt/media, was started meanwhile; this one is no longer watched (-15)"},
        {"not a status", "cmd error\n", -15, "the copy failed: the service's copy status cannot be read (-15)"},
    };
    for (const auto& c : kCases) {
        ScriptedService& service = Serve({{start, "success\n"}, {status, c.copy_status}});
        EXPECT_EQ(m_ctl.SetStringValue(AP_LOG_TO_EXTERNAL, root), c.want) << c.what;
        // One status query is enough, because each of these replies settles the outcome. The case
        // with a trailing slash shows that such a path still counts as the same target.
        EXPECT_EQ(service.Requests(), (Sent{start, status})) << c.what;
        // ManagerResultText is given only the code, yet the same -15 yields a different reason for
        // each case. The reason therefore comes from the latest failure and has to be read before
        // the next operation.
        if (c.want < 0) {
            std::string reason = c.want_reason;
            size_t at = reason.find('$');
            if (at != std::string::npos) {
                reason.replace(at, 1, root);
            }
            EXPECT_EQ(ManagerResultText(c.want), reason) << c.what;
        }
    }

    // Running: asked again until it ends.
    ScriptedService& service = Serve({{start, "success\n"}, {status, "Copy:running\nPath:" + root +
                                                                         "\nBytes:3\nTotal:10\n"}});
    // The copy call below blocks while the status says running, so the reply has to be changed
    // from a second thread.
    std::thread ender([&] {
        // Three requests are the start command and two status queries, so the running state has
        // been answered at least once and asked about again before the copy is allowed to end.
        while (service.Requests().size() < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        service.SetReply(status, "Copy:done\nPath:" + root + "\nBytes:10\nTotal:10\n");
    });
    EXPECT_EQ(m_ctl.SetStringValue(AP_LOG_TO_EXTERNAL, root), 0);
    // The thread uses the service and local variables by reference, so it has to finish before
    // they go out of scope.
    ender.join();
    Sent sent = service.Requests();
    // A lower bound only: further status queries may arrive before the changed reply takes effect.
    // Whatever their number, the start command must be sent once, and first.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], start);
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i], status) << i;
    }
}

// Headings in report order. From the second one on, each brings the separator line that closes the
// block before it, so the report has no separator at its start or end.
const char kAllLogTitles[][64] = {
    "===AP kernel log:===\n",
    "-----------------------\n===AP System log:===\n",
    "-----------------------\n===AP Last log:===\n",
    "-----------------------\n===AP Current log:===\n",
    "-----------------------\n===AP User log:===\n",
};

TEST_F(LogPropertyCtlTest, AllApLogReportHoldsEveryReplyUnderItsTitle)
{
    ScriptedService& service = Serve({
        {"korvanectl query ap kernlog", kKernStatus},
        {"korvanectl query ap syslog", "Status:enable\nPath:/mnt/data/log/\n"},
        // lastlog gets no answer: its block says so, the report goes on.
        {"korvanectl query ap currentlog", kDisabled},
        {"korvanectl query ap userlog", "Status:enable"},
    });
    // The report is appended to what the caller passes in, so the text already there must survive.
    std::string text = "before\n";
    // The result stays 0 although one of the five queries fails; the failure is visible only in
    // the text of its block.
    EXPECT_EQ(m_ctl.GetStringValue(ALL_AP_LOG_STATUES, &text), 0);
    // Replies are inserted as they came. The last one has no line end, and none is added.
    EXPECT_EQ(text, std::string("before\n") + kAllLogTitles[0] + kKernStatus + kAllLogTitles[1] +
                        "Status:enable\nPath:/mnt/data/log/\n" + kAllLogTitles[2] + "\tGet content fail\n" +
                        kAllLogTitles[3] + kDisabled + kAllLogTitles[4] + "Status:enable");
    EXPECT_EQ(service.Requests(), (Sent{"korvanectl query ap kernlog", "korvanectl query ap syslog",
                                        "korvanectl query ap lastlog", "korvanectl query ap currentlog",
                                        "korvanectl query ap userlog"}));
}

// Even with no connection at all the report is complete and the result is 0: five headings, each
// followed by the failure line. This differs from the single queries, which return -11.
TEST_F(LogPropertyCtlTest, AllApLogReportWithTheServiceDown)
{
    std::string text;
    EXPECT_EQ(m_ctl.GetStringValue(ALL_AP_LOG_STATUES, &text), 0);
    std::string want;
    for (const char* title : kAllLogTitles) {
        want += std::string(title) + "\tGet content fail\n";
    }
    EXPECT_EQ(text, want);
}

// The blocks follow the order of the four queries. The separator again belongs to the heading of
// the next block, and the multi-line usedspace reply is copied whole, without being parsed as it
// is for the size check.
TEST_F(LogPropertyCtlTest, DataScenceReportHasFourTitledBlocks)
{
    ScriptedService& service = Serve({
        {"korvanectl query runtime", "runtime:3600s\n"},
        {"korvanectl query system", "Status:enable\n"},
        {"korvanectl query usedspace", kUsedSpace},
        {"korvanectl query version", "Version:1.0.3\n"},
    });
    std::string text;
    EXPECT_EQ(m_ctl.GetStringValue(DATA_SCENCE, &text), 0);
    EXPECT_EQ(text, std::string("===Log capture duration:===\nruntime:3600s\n"
                                "-----------------------\n===System information:===\nStatus:enable\n"
                                "-----------------------\n===Log usedspace:===\n") +
                        kUsedSpace + "-----------------------\n===Log Version:===\nVersion:1.0.3\n");
    EXPECT_EQ(service.Requests(), (Sent{"korvanectl query runtime", "korvanectl query system",
                                        "korvanectl query usedspace", "korvanectl query version"}));
}

// The function returns 0 for other keys as well, so only the list tells whether a key has choices.
TEST(LogPropertyCtlList, LevelChoicesForTheFourLevelKeysOnly)
{
    LogPropertyCtl ctl;
    // The entry for level 0 is the first, at position 1 for the user. This fixes the difference of
    // one between positions and levels: choosing the eighth entry, "Log Level 7 (All)", sends
    // level 7.
    const std::vector<std::string> kLevels = {
        "Log Level 0 (None)",   "Log Level 1 (Emerg)", "Log Level 2 (Error)", "Log Level 3 (Warn)",
        "Log Level 4 (Notice)", "Log Level 5 (Info)",  "Log Level 6 (Debug)", "Log Level 7 (All)",
    };
    for (int key : {44, 45, 46, 47}) {
        // The old entry must disappear for a level key, which shows that the list is replaced and
        // not extended; for the keys below it must stay.
        std::vector<std::string> list = {"old"};
        EXPECT_EQ(ctl.InitDisplaySringList(key, list), 0);
        EXPECT_EQ(list, kLevels) << "key " << key;
    }
    // 43 and 48 lie directly on either side of the level keys, so a range that is one too wide
    // would be caught.
    for (int key : {20, 48, 43}) {
        std::vector<std::string> list = {"old"};
        EXPECT_EQ(ctl.InitDisplaySringList(key, list), 0);
        EXPECT_EQ(list, std::vector<std::string>{"old"}) << "key " << key;
    }
    // No service is set up here, and the call still gives 0.
    EXPECT_EQ(ctl.DoAction(AP_LOG_DELETE), 0);
}

// Compares the four dispatch tables with the expected key ranges in both directions: each key in a
// range must have the right handler kind, and a table may hold no key outside its ranges.
TEST(LogPropertyCtlTables, EveryKeyReachesItsHandlerKind)
{
    // A run of keys in one table that share a handler kind; first and last are both included, so a
    // single key has them equal.
    struct Range {
        const std::map<int, int>* table;
        const char* name;
        int first;
        int last;
        int kind;
    };
    // The ranges of one table must not overlap, or a key would be counted twice and the size check
    // at the end would fail. Gaps are intended: set_int has no keys from 21 to 35, because those
    // counts and sizes are set as text.
    const Range kRanges[] = {
        {&set_string_func_table, "set_string", 21, 28, COMMON_SIZE_SET_CMD},
        {&set_string_func_table, "set_string", 29, 35, LOG_FILE_MAXSIZE_SET_CMD},
        {&set_string_func_table, "set_string", 48, 48, LOG_PATH_SET_CMD},
        {&set_string_func_table, "set_string", 58, 58, LOG_TO_EXTEARNAL},
        {&set_int_func_table, "set_int", 0, 0, SYSTEM_STATUES_CMD},
        {&set_int_func_table, "set_int", 6, 20, COMMON_SET_CMD},
        {&set_int_func_table, "set_int", 36, 43, COMMON_SET_CMD},
        {&set_int_func_table, "set_int", 44, 47, LEVEL_SET_CMD},
        {&get_string_func_table, "get_string", 21, 35, COMMON_QUERY_CMD_RSP_STRING},
        {&get_string_func_table, "get_string", 48, 48, COMMON_QUERY_CMD_RSP_STRING},
        {&get_string_func_table, "get_string", 54, 54, COMMON_QUERY_CMD_RSP_STRING},
        {&get_string_func_table, "get_string", 55, 55, DATA_SCENCE_CMD},
        {&get_string_func_table, "get_string", 5, 5, ALL_AP_LOG_STATE_CMD},
        {&get_string_func_table, "get_string", 1, 3, COMMON_OTHER_CMD},
        {&get_string_func_table, "get_string", 49, 52, COMMON_OTHER_CMD},
        {&get_int_func_table, "get_int", 0, 0, COMMON_QUERY_CMD_RSP_INT},
        {&get_int_func_table, "get_int", 6, 20, COMMON_QUERY_CMD_RSP_INT},
        {&get_int_func_table, "get_int", 36, 47, COMMON_QUERY_CMD_RSP_INT},
    };
    // Counts the checked keys for each table, using its address as the key. For set_string the
    // ranges give 8 + 7 + 1 + 1 = 17.
    std::map<const std::map<int, int>*, size_t> counted;
    for (const Range& r : kRanges) {
        for (int key = r.first; key <= r.last; ++key) {
            auto it = r.table->find(key);
            // Must stop the test when the key is missing, since the next line reads through the
            // iterator.
            ASSERT_NE(it, r.table->end()) << r.name << " key " << key;
            EXPECT_EQ(it->second, r.kind) << r.name << " key " << key;
            ++counted[r.table];
        }
    }
    // Nothing beyond the ranges above.
    EXPECT_EQ(set_string_func_table.size(), counted[&set_string_func_table]);
    // Here 1 + 15 + 8 + 4 = 28 keys are expected. A key added to the table without a range above
    // makes the sizes differ.
    EXPECT_EQ(set_int_func_table.size(), counted[&set_int_func_table]);
    EXPECT_EQ(get_string_func_table.size(), counted[&get_string_func_table]);
    EXPECT_EQ(get_int_func_table.size(), counted[&get_int_func_table]);
}

}  // namespace
