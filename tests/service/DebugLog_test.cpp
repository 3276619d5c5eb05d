// What the service writes to syslog: levels, priorities, the cut at 1023
// characters, the level-independent format-error record, and no key ever.
// The code runs in a child whose /dev/log is a test socket.
#include <gtest/gtest.h>
#include <regex>

#include "BoardTree.h"
#include "CmdInvoker.h"
#include "ConfParse.h"
#include "DebugLog.h"
#include "Diagnostics.h"
#include "SyslogCapture.h"
#include "utils.h"

using korvane_test::CaptureLog;
using korvane_test::LogCapture;
using korvane_test::SyslogMessage;
using korvane_test::SyslogPriority;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself; inside a helper it would end only the helper.
#define SKIP_WITHOUT_CAPTURE(c) \
    if ((c).skipped) GTEST_SKIP() << "no private mount namespace here (needs root)"

// Puts the priorities in the order written, each with a blank after it, so one string comparison
// checks count, order and level together. No lines give "".
std::string Priorities(const LogCapture& c)
{
    std::string out;
    for (const std::string& line : c.lines) {
        out += std::to_string(SyslogPriority(line)) + " ";
    }
    return out;
}

}  // namespace

TEST(DebugLog, LevelDecidesWhichLinesAreWritten)
{
    struct Case {
        int level;
        const char* priorities;  // user facility: 11 err, 12 warning, 14 info, 15 debug
    };
    // A level above 4 acts like 4 and one below 0 like 0. Level 2, for example, lets the error and
    // the warning through: "11 12 ".
    const Case kCases[] = {
        {4, "11 12 14 15 "}, {5, "11 12 14 15 "}, {3, "11 12 14 "}, {2, "11 12 "},
        {1, "11 "}, {0, ""}, {-1, ""},
    };
    for (const Case& c : kCases) {
        // The level is set inside the lambda because that is what runs in the child; each case
        // gets a child of its own.
        LogCapture log = CaptureLog([&] {
            DebugLog::setLogLevel(c.level);
            DebugLog::Error("e %d", 1);
            DebugLog::Warn("w %d", 2);
            DebugLog::Info("i %d", 3);
            DebugLog::Debug("d %d", 4);
        });
        SKIP_WITHOUT_CAPTURE(log);
        EXPECT_EQ(Priorities(log), c.priorities) << "level " << c.level;
    }
}

TEST(DebugLog, LinesCarryTheThreadIdAndAreCutAt1023Characters)
{
    std::string text(2000, 'x');
    // A first character unlike the rest shows that the cut drops the tail and keeps the head.
    text[0] = 'a';
    LogCapture log = CaptureLog([&] {
        DebugLog::setLogLevel(MMI_LOG_DEBUG);
        DebugLog::Info("%s", text.c_str());
        DebugLog::Error("short %s", "one");
        // Goes to standard output, not to syslog, hence two captured lines below and not three.
        DebugLog::ConsoleLog("to the %s", "console");
    });
    SKIP_WITHOUT_CAPTURE(log);
    ASSERT_EQ(log.lines.size(), 2u);
    std::smatch m;
    std::string first = SyslogMessage(log.lines[0]);
    // The thread id stays outside the group, so the 1023 characters are counted on the text alone:
    // of 2000, the last 977 are lost.
    ASSERT_TRUE(std::regex_match(first, m, std::regex("\\[tid:[0-9]+\\] (ax*)"))) << first.substr(0, 80);
    EXPECT_EQ(m[1].str(), text.substr(0, 1023));
    EXPECT_TRUE(std::regex_match(SyslogMessage(log.lines[1]), std::regex("\\[tid:[0-9]+\\] short one")));
    EXPECT_EQ(log.out, "to the console") << "no line end of its own";
}

TEST(DebugLog, FormatErrorIsRecordedWhateverTheLevel)
{
    korvane_test::BoardTree board;
    LogCapture log = CaptureLog([&] {
        DebugLog::setLogLevel(MMI_LOG_NONE);
        std::string req = "korvanectl query ap";
        std::string rsp;
        CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
    });
    SKIP_WITHOUT_CAPTURE(log);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(SyslogPriority(log.lines[0]), 11);
    EXPECT_EQ(SyslogMessage(log.lines[0]), "cmd format error:korvanectl query ap");
}

// Every line the service writes while it handles key commands, at the most
// talkative level, over the socket path's texts and the handler's content.
TEST(DebugLog, NoKeyInAnyDiagnostic)
{
    korvane_test::BoardTree board;
    const char kKey[] = "Ab34567890qwerpa";
    LogCapture log = CaptureLog([&] {
        DebugLog::setLogLevel(MMI_LOG_DEBUG);
        // Only the command words change case; the key goes in unchanged. The last form makes it 18
        // characters long, with the key in the middle.
        for (const char* fmt : {"korvanectl set ap gcry key %s", "KORVANECTL SET AP GCRY KEY \"%s\"",
                                "korvanectl set ap gcry key %s\n", "korvanectl set ap gcry key x%sx"}) {
            char req[128];
            snprintf(req, sizeof req, fmt, kKey);
            std::string r = req;
            std::string rsp;
            CmdInvoker::GetInstance()->DistrCommand(&r, &rsp);
        }
        exec_cmd("echo key %s > /dev/null", kKey);
    });
    SKIP_WITHOUT_CAPTURE(log);
    // Without this, an empty capture would pass the loop below unchecked.
    ASSERT_GT(log.lines.size(), 10u);
    std::string lower_key = "ab34567890qwerpa";
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find(lower_key), std::string::npos) << line;
        // The digits have no case, so they also catch an upper-case or shortened key that both
        // searches above would miss.
        EXPECT_EQ(line.find("34567890"), std::string::npos) << line;
    }
}

// A reading's diagnostics are a summary: at the debug level one line per
// file, not two per rule line; of the lines it does not understand the
// first three are named and the rest counted, whatever the level.
TEST(DebugLog, ReadingWritesASummaryNotALinePerRuleLine)
{
    struct Case {
        int level;
        const char* rule;       // repeated 2000 times
        size_t at_most;         // lines written
        const char* summary;    // a line that must be there ("" none)
    };
    const Case kCases[] = {
        {4, "local3.info\t-/mnt/data/log/app.log;TalvexTemplate", 6, "2000 rules"},
        {2, "local3.info\t-/mnt/data/log/app.log;TalvexTemplate", 0, ""},
        {2, "kern.bogus\t/mnt/data/log/x.log", 4, "1997 more lines not understood"},
    };
    for (const Case& c : kCases) {
        std::string text;
        for (int i = 0; i < 2000; ++i) {
            text += std::string(c.rule) + "\n";
        }
        LogCapture log = CaptureLog([&] {
            DebugLog::setLogLevel(c.level);
            ConfParse parse;
            (void) parse.ReadConfText(text);
            parse.PrintConfile();
            // The lines still on their way to the logger go before the child ends.
            for (int i = 0; i < 200 && PendingDiagnostics() > 0; ++i) {
                usleep(10000);
            }
        });
        SKIP_WITHOUT_CAPTURE(log);
        EXPECT_LE(log.lines.size(), c.at_most) << "level " << c.level << ": " << c.rule;
        if (c.summary[0] != '\0') {
            bool found = false;
            for (const std::string& line : log.lines) {
                found = found || line.find(c.summary) != std::string::npos;
            }
            EXPECT_TRUE(found) << "no \"" << c.summary << "\" at level " << c.level;
        }
    }
}
