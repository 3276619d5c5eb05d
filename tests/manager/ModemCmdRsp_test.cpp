/*
 * Checks the parsers that turn a modem daemon's reply text into a value. The word tests accept a
 * match inside the reply and run in a fixed order, so a reply holding two known words takes the
 * one tested first, and a reply with none gives a negative code. The size parser has no failure
 * code and returns text, while the level parser reports its result code and the number separately.
 */
#include "ModemCmdRsp.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct IntCase {
    const char* rsp;
    int want;
};

TEST(ModemCmdRsp, LogSwitchState)
{
    const IntCase kCases[] = {
        {"OK ON", 1}, {"OK OFF", 0}, {"OK USB", 1},  // USB: on, routed to the PC
        {"ON OFF", 1},                               // "ON" is tested first
        {"OK", -9}, {"ERROR", -9}, {"", -9},
    };
    for (const IntCase& c : kCases) {
        EXPECT_EQ(ModemCmdRsp::LogSwitchState(c.rsp), c.want) << c.rsp;
    }
}

TEST(ModemCmdRsp, OverwriteState)
{
    const IntCase kCases[] = {
        {"OK ENABLE", 1}, {"OK DISABLE", 0}, {"OK", -9}, {"ERROR", -9}, {"ok enable", -9},
    };
    for (const IntCase& c : kCases) {
        EXPECT_EQ(ModemCmdRsp::OverwriteState(c.rsp), c.want) << c.rsp;
    }
}

TEST(ModemCmdRsp, AgdspOutputType)
{
    // 0 is a real answer here (OFF), so a reply without a known word gives -1, not the -9 of the
    // switch parsers.
    const IntCase kCases[] = {
        {"OK OFF", 0}, {"OK UART", 1}, {"OK USB", 2}, {"OK", -1}, {"ERROR", -1},
    };
    for (const IntCase& c : kCases) {
        EXPECT_EQ(ModemCmdRsp::AgdspOutputType(c.rsp), c.want) << c.rsp;
    }
}

TEST(ModemCmdRsp, ServiceSwitchState)
{
    const IntCase kCases[] = {
        {"OK 1", 1}, {"OK 0", 0}, {"10", 1}, {"OK", -9}, {"ERROR", -9},
    };
    for (const IntCase& c : kCases) {
        EXPECT_EQ(ModemCmdRsp::ServiceSwitchState(c.rsp), c.want) << c.rsp;
    }
}

TEST(ModemCmdRsp, SizeTextIsWhatFollowsTheFirstOk)
{
    EXPECT_EQ(ModemCmdRsp::SizeText("OK 50"), "50");
    // The cut is made at the first OK and the blank behind it, so a later OK stays in the text; a
    // bare "OK" has nothing behind it and comes back whole.
    EXPECT_EQ(ModemCmdRsp::SizeText("OK 1024 OK 2"), "1024 OK 2");
    EXPECT_EQ(ModemCmdRsp::SizeText("ERROR"), "ERROR") << "shown whatever it holds";
    EXPECT_EQ(ModemCmdRsp::SizeText("OK"), "OK");
}

TEST(ModemCmdRsp, LogLevel)
{
    struct Case {
        const char* rsp;
        int want_ret;
        int want_level;
    };
    const Case kCases[] = {
        {"OK 3", 0, 3},
        {"OK 0", 0, 0},
        {"OK5", 0, 5},
        {"OK level", -9, -100},  // no digits: level untouched
        {"ERROR", -9, -100},
        {"OK 99999999999", 0, 2147483647},  // clamped, never wrapped
    };
    for (const Case& c : kCases) {
        // -100 is set anew for each case and is no level in the table, so it shows whether the
        // parser wrote anything.
        int level = -100;
        EXPECT_EQ(ModemCmdRsp::LogLevel(c.rsp, &level), c.want_ret) << c.rsp;
        EXPECT_EQ(level, c.want_level) << c.rsp;
    }
    EXPECT_EQ(ModemCmdRsp::LogLevel("OK 3", nullptr), -7);
}

}  // namespace
