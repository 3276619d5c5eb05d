/*
 * Checks the UM_ log functions at both of their outputs: the lines that reach syslog and the text
 * echoed to standard output. Each test body runs inside CaptureLog, which hands back the two
 * outputs for comparison. The echo switch set by SetDebugOnOff belongs to no object, so the
 * fixture resets it around each test, and tests that need the echo turn it on inside the captured
 * body.
 */
#include "KorvaneManagerLog.h"

#include <gtest/gtest.h>
#include <string>
#include <syslog.h>

#include "SyslogCapture.h"

using korvane_test::CaptureLog;
using korvane_test::LogCapture;
using korvane_test::SyslogMessage;
using korvane_test::SyslogPriority;

namespace {

// Every case starts with the echo off, as the manager does without "--debug".
class ManagerLogTest : public ::testing::Test {
protected:
    void SetUp() override { SetDebugOnOff(DEBUG_STATUES_OFF); }
    void TearDown() override { SetDebugOnOff(DEBUG_STATUES_OFF); }
};

TEST_F(ManagerLogTest, EachLevelHasItsPriorityAndTag)
{
    struct Case {
        const char* name;
        int (*log)(const char*, ...);
        int priority;
        const char* message;
    };
    const Case kCases[] = {
        {"UM_DEBUG", UM_DEBUG, LOG_USER | LOG_DEBUG, "Korvane-manager[DEBUG]key 21 is 5"},
        // Same tag as UM_DEBUG: only the priority tells them apart.
        {"UM_INFO", UM_INFO, LOG_USER | LOG_INFO, "Korvane-manager[DEBUG]key 21 is 5"},
        {"UM_WARN", UM_WARN, LOG_USER | LOG_WARNING, "Korvane-manager[WARN]key 21 is 5"},
        {"UM_ERROR", UM_ERROR, LOG_USER | LOG_ERR, "Korvane-manager[ERROR]key 21 is 5"},
    };
    for (const Case& c : kCases) {
        int ret = -1;
        LogCapture cap = CaptureLog([&] { ret = c.log("key %d is %s", 21, "5"); });
        // GTEST_SKIP returns from the test body, so it must come before the captured lines are
        // looked at.
        if (cap.skipped) {
            GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
        }
        // Stops here on a wrong count, because lines[0] below needs one entry.
        ASSERT_EQ(cap.lines.size(), 1u) << c.name;
        EXPECT_EQ(SyslogPriority(cap.lines[0]), c.priority) << c.name;
        EXPECT_EQ(SyslogMessage(cap.lines[0]), c.message) << c.name;
        EXPECT_EQ(cap.out, "") << c.name << ": echo is off";
    }
    EXPECT_EQ(UM_ERROR("%s", "returns"), 0);
}

TEST_F(ManagerLogTest, LongLineIsCutTo255Characters)
{
    std::string text(300, 'x');
    // Digits fill positions 250 to 259, so a cut after 255 characters ends in "01234" and a cut
    // one character off would show.
    text.replace(250, 10, "0123456789");
    LogCapture cap = CaptureLog([&] {
        SetDebugOnOff(DEBUG_STATUES_ON);
        UM_INFO("%s", text.c_str());
    });
    if (cap.skipped) {
        GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
    }
    ASSERT_EQ(cap.lines.size(), 1u);
    // The limit counts the message text alone: the tag comes on top of the 255 characters, and so
    // does the "\r\n" of the echo below.
    EXPECT_EQ(SyslogMessage(cap.lines[0]), "Korvane-manager[DEBUG]" + text.substr(0, 255));
    EXPECT_EQ(cap.out, text.substr(0, 255) + "\r\n");
}

TEST_F(ManagerLogTest, EchoPrintsEveryLineWithCarriageReturn)
{
    LogCapture cap = CaptureLog([] {
        UM_ERROR("before %d", 1);
        SetDebugOnOff(DEBUG_STATUES_ON);
        UM_DEBUG("first");
        UM_WARN("second %s", "line");
        SetDebugOnOff(DEBUG_STATUES_OFF);
        UM_ERROR("after");
    });
    if (cap.skipped) {
        GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
    }
    // The echo carries the text alone; syslog still gets all four lines.
    EXPECT_EQ(cap.out, "first\r\nsecond line\r\n");
    ASSERT_EQ(cap.lines.size(), 4u);
    EXPECT_EQ(SyslogMessage(cap.lines[0]), "Korvane-manager[ERROR]before 1");
    EXPECT_EQ(SyslogMessage(cap.lines[3]), "Korvane-manager[ERROR]after");
}

TEST_F(ManagerLogTest, OnlyTheValueOneSwitchesTheEchoOn)
{
    LogCapture cap = CaptureLog([] {
        // A nonzero value other than 1 must leave the echo off, so "two" is missing from the
        // output checked below.
        SetDebugOnOff(2);
        UM_DEBUG("two");
        SetDebugOnOff(1);
        UM_DEBUG("one");
    });
    if (cap.skipped) {
        GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
    }
    EXPECT_EQ(cap.out, "one\r\n");
}

}  // namespace
