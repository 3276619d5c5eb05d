// What the modem log service controller does without a daemon: its lists,
// its refusals and the connectivity level in the Wi-Fi debug file.
#include "ModemLogServicePropertyCtl.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "LogCommon.h"
#include "ShellQuote.h"
#include "ShellRecorder.h"
#include "TestSupport.h"

using korvane_test::FileExists;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::ScopedRoot;
using korvane_test::ShellRecorder;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// Checks the controller by return codes, output arguments and files, with nothing answering on the
// other side. The first test swaps the shell for a recorder to see the exact command, then lets
// the real shell run the same call against a temporary root, so text and effect are both covered.
// The second test asks for lists, passes a null pointer and tries unhandled keys, watching that
// outputs keep their old contents.
TEST(ModemLogServicePropertyCtl, ConnectivityLevelGoesToTheDebugFileUnderTheRoot)
{
    TempDir dir;
    ScopedRoot root(dir.path());
    std::string debug = dir.at("proc/net/mtlk_log/debug");
    ModemLogServicePropertyCtl ctl;
    {
        // The inner block ends the recorder's life, so the calls after it reach the real shell.
        // Levels 3 and 0 are refused before any command is built: one echo is recorded for three
        // calls.
        ShellRecorder shell;
        EXPECT_EQ(ctl.SetIntValue(CONNECTIVITY_LOG_LEVEL, 1), 0);
        EXPECT_EQ(ctl.SetIntValue(CONNECTIVITY_LOG_LEVEL, 3), -1);
        EXPECT_EQ(ctl.SetIntValue(CONNECTIVITY_LOG_LEVEL, 0), -1);
        EXPECT_EQ(shell.commands(), std::vector<std::string>{"echo 8 cdebug=1 > " + ShellQuote(debug)});
    }
    // The real shell: no driver directory, the write fails.
    EXPECT_EQ(ctl.SetIntValue(CONNECTIVITY_LOG_LEVEL, 2), -1);
    int value = 42;
    EXPECT_EQ(ctl.GetIntValue(CONNECTIVITY_LOG_LEVEL, &value), -1);
    EXPECT_EQ(value, 42);

    // A shell redirection creates the file but not its directory, so the call that just failed now
    // succeeds.
    MakeDirs(dir.at("proc/net/mtlk_log"));
    EXPECT_EQ(ctl.SetIntValue(CONNECTIVITY_LOG_LEVEL, 2), 0);
    EXPECT_EQ(ReadFile(debug), "8 cdebug=2\n");
    EXPECT_EQ(ctl.GetIntValue(CONNECTIVITY_LOG_LEVEL, &value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(ctl.SetIntValue(CONNECTIVITY_LOG_LEVEL, 1), 0);
    EXPECT_EQ(ctl.GetIntValue(CONNECTIVITY_LOG_LEVEL, &value), 0);
    EXPECT_EQ(value, 1);
    // Level 0 is readable but outside the 1 and 2 that can be set, hence -9 instead of the -1 of a
    // missing file.
    WriteFile(debug, "8 cdebug=0\n");
    value = 42;
    EXPECT_EQ(ctl.GetIntValue(CONNECTIVITY_LOG_LEVEL, &value), -9);
    EXPECT_EQ(value, 42);
}

TEST(ModemLogServicePropertyCtl, ListsPointersAndUnknownKeys)
{
    ModemLogServicePropertyCtl ctl;
    std::vector<std::string> list = {"old"};
    EXPECT_EQ(ctl.InitDisplaySringList(MODEM_LOG_LEVEL, list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"Log Level 0", "Log Level 1", "Log Level 2", "Log Level 3",
                                              "Log Level 4", "Log Level 5"}));
    EXPECT_EQ(ctl.InitDisplaySringList(CONNECTIVITY_LOG_LEVEL, list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"User", "Debug"}));
    // Refilled because the calls above replaced the content; these two keys must succeed without
    // clearing or appending.
    list = {"old"};
    EXPECT_EQ(ctl.InitDisplaySringList(PS_LOG_STATUES, list), 0);
    EXPECT_EQ(ctl.InitDisplaySringList(MODEM_LOG_STATUES, list), 0);
    EXPECT_EQ(list, std::vector<std::string>{"old"});

    EXPECT_EQ(ctl.GetIntValue(PS_LOG_STATUES, nullptr), -7);
    int value = 42;
    for (int key : {0, 7, 18, 25, 99}) {
        EXPECT_EQ(ctl.SetIntValue(key, 1), -2) << key;
        EXPECT_EQ(ctl.GetIntValue(key, &value), -2) << key;
    }
    EXPECT_EQ(value, 42);
    std::string text = "kept";
    // Success here does not mean that a text was delivered: both calls return 0 and "kept"
    // survives.
    EXPECT_EQ(ctl.SetStringValue(MODEM_LOG_FILE_MAXSIZE, "10"), 0);
    EXPECT_EQ(ctl.GetStringValue(MODEM_LOG_FILE_MAXSIZE, &text), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(ctl.DoAction(5), 0);
}

}  // namespace
