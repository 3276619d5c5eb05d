// Drives the full-screen front end of cv_test_app in a detached tmux
// session of its own (its own -L socket): keys go in with send-keys, the
// screen comes back with capture-pane.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "Command.h"
#include "Process.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TmuxScreen.h"

using korvane_test::TmuxScreen;
using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::TempDir;

namespace {

const std::string kApp = std::string(KORVANE_BINARY_DIR) + "/tests/cv_test_app";
const int kCols = 100;
// The page numbers below depend on this height: row 0 is the header, row 29 the status line, and a
// long text fills rows 1 to 27. Another height needs other expected ranges.
const int kRows = 30;

bool WaitForFile(const std::string& path)
{
    return korvane_test::WaitUntil([&] { return FileExists(path); }, 5, 50);
}

// Cuts the blanks at the end of a screen row. Leading blanks stay, which is why the expected rows
// begin with " Main menu".
std::string TrimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// Every report starts with these lines. They also check the order of use: before the tree is
// created there is no root, and a start is refused with -1.
const char kStart[] =
    "root-before-create null\n"
    "start-before-create -1\n"
    "create 0\n"
    "start 0\n";

// googletest makes a new fixture object for every test, so each has its own directory and cannot
// mistake an earlier test's report for its own.
class CursesUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without tmux reports
        // a skip and not a failure.
        if (RunShell("command -v tmux >/dev/null") != 0) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
    // With exec the app takes the place of the shell that starts it. TERM names a terminal type
    // that tmux understands, whatever the caller's environment says.
    std::string Command() const
    {
        return "TERM=screen exec " + ShellQuote(kApp) + " lvgl " + ShellQuote(m_dir.at("report"));
    }
    TempDir m_dir;
};

// Keys are handled by another process, so the test waits for a text of the expected screen before
// it reads rows. The waits are ASSERTs because later keys count on the selection being where the
// earlier ones left it.
TEST_F(CursesUi, WalksEveryItemKindAndEndsWhenLeavingTheTop)
{
    TmuxScreen tmux(Command(), kCols, kRows);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(0)), " Main menu");
    EXPECT_NE(tmux.Screen().find("Up/Down move  Enter open  Esc/Backspace back  q quit"),
              std::string::npos);

    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Kernlog rotate count")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(0)), " Main menu > log");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("AP kernlog level")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(0)), " Main menu > log > Switches");

    // On/off: the state in force is marked; Up selects "off".
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("state in force: on")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(0)), " Main menu > log > Switches > Kernlog switch");
    EXPECT_NE(tmux.Screen().find("   off\n * on\n"), std::string::npos) << tmux.Screen();
    tmux.Key("Up");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Kernlog switch: set to off")) << tmux.Screen();
    // Opens the same item again. The state is read anew, which is the second "GetIntValue 6" in
    // the report, and must now be off.
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("state in force: off")) << tmux.Screen();
    tmux.Key("Escape");

    // List: the entry in force (2, counted from 1) is marked.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("in force: Log Level 1 (Emerg)")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("   Log Level 0 (None)\n * Log Level 1 (Emerg)\n"),
              std::string::npos);
    // The selection starts on the entry in force, the second, so one step down reaches the third
    // and the module gets 3.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("AP kernlog level: set to Log Level 2 (Error)")) << tmux.Screen();
    tmux.Key("BSpace");
    // "Long report" is an entry of the log menu and not of Switches, so seeing it proves that
    // Backspace went up one level.
    ASSERT_TRUE(tmux.WaitFor("Long report")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(0)), " Main menu > log");

    // Input: the value in force and the item's name as the prompt; Esc
    // leaves without a set, Enter sets the typed text.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Current rotate count is:5")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("range:>0"), std::string::npos);
    tmux.Key("Escape");
    ASSERT_TRUE(tmux.WaitFor("Long report")) << tmux.Screen();
    // No Down is needed: after Escape the selection is still on the same item. Opening it twice
    // gives two "GetStringValue 21" calls but a single set.
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("range:>0")) << tmux.Screen();
    tmux.Type("7");
    // The typed text has to be on the screen before Enter is sent.
    ASSERT_TRUE(tmux.WaitFor("> 7")) << tmux.Screen();
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Kernlog rotate count: set to 7")) << tmux.Screen();

    // Info: a long text scrolls a page at a time.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("report line 27")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(1)), " report line 1");
    EXPECT_EQ(tmux.Screen().find("report line 28"), std::string::npos);
    EXPECT_NE(tmux.Screen().find("1-27/60"), std::string::npos) << tmux.Screen();
    tmux.Key("NPage");
    ASSERT_TRUE(tmux.WaitFor("28-54/60")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(1)), " report line 28");
    EXPECT_EQ(TrimRight(tmux.Row(27)), " report line 54");
    tmux.Key("Escape");

    // A failed call shows its reason on the status line.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("failed: no answer from korvane-service (-12)")) << tmux.Screen();
    // The reason goes to the last row, while the text that came with the failed call is still
    // shown in the body.
    EXPECT_EQ(TrimRight(tmux.Row(kRows - 1)), "failed: no answer from korvane-service (-12)");
    EXPECT_EQ(TrimRight(tmux.Row(1)), " Send cmd fail!");
    tmux.Key("Escape");

    // A slow call shows the busy marker until it answers.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("[busy]")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("waiting for Slow report ..."), std::string::npos);
    ASSERT_TRUE(tmux.WaitFor("slow done")) << tmux.Screen();
    // The marker must go away together with the wait, not stay beside the answer.
    EXPECT_EQ(tmux.Screen().find("[busy]"), std::string::npos);
    tmux.Key("Escape");

    // Action: only the entered text goes to the module; Backspace erases.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Please input path in:/mnt/media")) << tmux.Screen();
    tmux.Type("/mnt/media/x");
    // Removes the "x", so that with the "y" typed next the module receives "/mnt/media/y".
    tmux.Key("BSpace");
    tmux.Type("y");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Copy to external: done")) << tmux.Screen();

    tmux.Key("Escape");
    ASSERT_TRUE(tmux.WaitFor("Top info")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(0)), " Main menu");
    // In the top menu Backspace has nowhere to go back to and ends the UI, after which the report
    // appears.
    tmux.Key("BSpace");
    ASSERT_TRUE(WaitForFile(m_dir.at("report"))) << tmux.Screen();
    // The full list in order also shows what was not called, such as a set after Escape. The last
    // two lines say that the calls came from one thread, and that it was not the main thread.
    EXPECT_EQ(ReadFile(m_dir.at("report")), std::string(kStart) +
                                                "calls:\n"
                                                "GetIntValue 6\n"
                                                "SetIntValue 6 0\n"
                                                "GetIntValue 6\n"
                                                "InitDisplaySringList 44\n"
                                                "GetIntValue 44\n"
                                                "SetIntValue 44 3\n"
                                                "GetStringValue 21\n"
                                                "GetStringValue 21\n"
                                                "SetStringValue 21 '7'\n"
                                                "GetStringValue 55\n"
                                                "GetStringValue 99\n"
                                                "GetStringValue 98\n"
                                                "SetStringValue 58 '/mnt/media/y'\n"
                                                "threads 1\n"
                                                "main-thread-calls 0\n");
}

// The UI keeps drawing while a call runs: the status line counts the time
// and shows the module's latest progress, then says that the work ended.
TEST_F(CursesUi, LongCallShowsItsTimeAndProgressUntilItEnds)
{
    TmuxScreen tmux(Command(), kCols, kRows);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Slow report")) << tmux.Screen();
    // Four steps down from Switches, the first entry, reach Slow report, the fifth.
    tmux.Key("Down");
    tmux.Key("Down");
    tmux.Key("Down");
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("slow step 1 of 3")) << tmux.Screen();
    std::string first = TrimRight(tmux.Row(kRows - 1));
    // rfind with position 0 can match only at the start, so this checks the beginning of the row.
    // The seconds that follow vary from run to run and are not compared.
    EXPECT_EQ(first.rfind("waiting for Slow report ... ", 0), 0u) << first;
    EXPECT_NE(first.find(" s  slow step 1 of 3"), std::string::npos) << first;
    EXPECT_NE(tmux.Row(0).find("[busy]"), std::string::npos);
    // Later texts replace it while the same call still runs.
    ASSERT_TRUE(tmux.WaitFor("slow step 3 of 3")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(kRows - 1)).rfind("waiting for Slow report ... ", 0), 0u);
    ASSERT_TRUE(tmux.WaitFor("slow done")) << tmux.Screen();
    std::string last = TrimRight(tmux.Row(kRows - 1));
    // The duration after "done in" is left open for the same reason. The progress text must be
    // gone from the screen by then, or it would look as if the call still ran.
    EXPECT_EQ(last.rfind("Slow report: done in ", 0), 0u) << last;
    EXPECT_EQ(tmux.Screen().find("slow step"), std::string::npos) << tmux.Screen();
    tmux.Key("q");
    ASSERT_TRUE(WaitForFile(m_dir.at("report"))) << tmux.Screen();
    EXPECT_EQ(ReadFile(m_dir.at("report")),
              std::string(kStart) + "calls:\nGetStringValue 98\nthreads 1\nmain-thread-calls 0\n");
}

// q must work where a choice is pending, not just in a menu. The report then has the two calls
// that filled the list and no set call.
TEST_F(CursesUi, QuitEndsTheUiFromInsideADialog)
{
    TmuxScreen tmux(Command(), kCols, kRows);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();
    // Goes through log and Switches to the second entry there, the level list. The wait comes
    // after the last of these keys, once the dialog is open.
    tmux.Key("Enter");
    tmux.Key("Enter");
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("in force: Log Level 1 (Emerg)")) << tmux.Screen();
    tmux.Key("q");
    ASSERT_TRUE(WaitForFile(m_dir.at("report"))) << tmux.Screen();
    EXPECT_EQ(ReadFile(m_dir.at("report")),
              std::string(kStart) +
                  "calls:\nInitDisplaySringList 44\nGetIntValue 44\nthreads 1\n"
                  "main-thread-calls 0\n");
}

}  // namespace
