// Drives the full-screen front end of cv_test_app in a detached tmux
// session of its own (its own -L socket): keys go in with send-keys, the
// screen comes back with capture-pane.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Command.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::TempDir;

namespace {

const std::string kApp = std::string(KORVANE_BINARY_DIR) + "/tests/cv_test_app";
const int kCols = 100;
const int kRows = 30;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Tmux {
public:
    explicit Tmux(const std::string& command)
    {
        static int counter = 0;
        std::string name = "kvcv-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const char* dir = getenv("TMUX_TMPDIR");
        m_socket = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-" +
                   std::to_string(getuid()) + "/" + name;
        m_tmux = "tmux -L " + name + " -f /dev/null";
        m_started = RunShell(m_tmux + " new-session -d -x " + std::to_string(kCols) + " -y " +
                             std::to_string(kRows) + " " + ShellQuote(command)) == 0;
    }
    ~Tmux()
    {
        // Ends this test's own server only; it is gone already when the
        // program ended and closed its session.
        (void) RunShell(m_tmux + " kill-server 2>/dev/null");
        // The server leaves its socket file behind when its last session ends.
        (void) unlink(m_socket.c_str());
    }
    bool Started() const { return m_started; }

    // One key name at a time ("Enter", "Down", "Escape", "BSpace", "q"),
    // with a pause, so that a lone Esc is never read as the start of the
    // next key's sequence.
    void Key(const std::string& key)
    {
        RunShell(m_tmux + " send-keys " + key);
        Pause(key == "Escape" ? 150 : 60);
    }
    void Type(const std::string& text)
    {
        RunShell(m_tmux + " send-keys -l " + ShellQuote(text));
        Pause(60);
    }
    std::string Screen() { return korvane_test::RunCommand(m_tmux + " capture-pane -p 2>/dev/null").out; }
    std::string Row(int row)
    {
        std::istringstream in(Screen());
        std::string line;
        for (int i = 0; i <= row && std::getline(in, line); ++i) {
        }
        return line;
    }
    // True once `text` is on the screen; false after five seconds.
    bool WaitFor(const std::string& text)
    {
        for (int i = 0; i < 100; ++i) {
            if (Screen().find(text) != std::string::npos) {
                return true;
            }
            Pause(50);
        }
        return false;
    }

private:
    std::string m_socket;
    std::string m_tmux;
    bool m_started = false;
};

bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 100; ++i) {
        if (FileExists(path)) {
            return true;
        }
        Pause(50);
    }
    return false;
}

std::string TrimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

const char kStart[] =
    "root-before-create null\n"
    "start-before-create -1\n"
    "create 0\n"
    "start 0\n";

class CursesUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunShell("command -v tmux >/dev/null") != 0) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
    std::string Command() const
    {
        return "TERM=screen exec " + ShellQuote(kApp) + " lvgl " + ShellQuote(m_dir.at("report"));
    }
    TempDir m_dir;
};

TEST_F(CursesUi, WalksEveryItemKindAndEndsWhenLeavingTheTop)
{
    Tmux tmux(Command());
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
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("state in force: off")) << tmux.Screen();
    tmux.Key("Escape");

    // List: the entry in force (2, counted from 1) is marked.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("in force: Log Level 1 (Emerg)")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("   Log Level 0 (None)\n * Log Level 1 (Emerg)\n"),
              std::string::npos);
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("AP kernlog level: set to Log Level 2 (Error)")) << tmux.Screen();
    tmux.Key("BSpace");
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
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("range:>0")) << tmux.Screen();
    tmux.Type("7");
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
    EXPECT_EQ(TrimRight(tmux.Row(kRows - 1)), "failed: no answer from korvane-service (-12)");
    EXPECT_EQ(TrimRight(tmux.Row(1)), " Send cmd fail!");
    tmux.Key("Escape");

    // A slow call shows the busy marker until it answers.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("[busy]")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("waiting for Slow report ..."), std::string::npos);
    ASSERT_TRUE(tmux.WaitFor("slow done")) << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find("[busy]"), std::string::npos);
    tmux.Key("Escape");

    // Action: only the entered text goes to the module; Backspace erases.
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Please input path in:/mnt/media")) << tmux.Screen();
    tmux.Type("/mnt/media/x");
    tmux.Key("BSpace");
    tmux.Type("y");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Copy to external: done")) << tmux.Screen();

    tmux.Key("Escape");
    ASSERT_TRUE(tmux.WaitFor("Top info")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(0)), " Main menu");
    tmux.Key("BSpace");
    ASSERT_TRUE(WaitForFile(m_dir.at("report"))) << tmux.Screen();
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
    Tmux tmux(Command());
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Slow report")) << tmux.Screen();
    tmux.Key("Down");
    tmux.Key("Down");
    tmux.Key("Down");
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("slow step 1 of 3")) << tmux.Screen();
    std::string first = TrimRight(tmux.Row(kRows - 1));
    EXPECT_EQ(first.rfind("waiting for Slow report ... ", 0), 0u) << first;
    EXPECT_NE(first.find(" s  slow step 1 of 3"), std::string::npos) << first;
    EXPECT_NE(tmux.Row(0).find("[busy]"), std::string::npos);
    // Later texts replace it while the same call still runs.
    ASSERT_TRUE(tmux.WaitFor("slow step 3 of 3")) << tmux.Screen();
    EXPECT_EQ(TrimRight(tmux.Row(kRows - 1)).rfind("waiting for Slow report ... ", 0), 0u);
    ASSERT_TRUE(tmux.WaitFor("slow done")) << tmux.Screen();
    std::string last = TrimRight(tmux.Row(kRows - 1));
    EXPECT_EQ(last.rfind("Slow report: done in ", 0), 0u) << last;
    EXPECT_EQ(tmux.Screen().find("slow step"), std::string::npos) << tmux.Screen();
    tmux.Key("q");
    ASSERT_TRUE(WaitForFile(m_dir.at("report"))) << tmux.Screen();
    EXPECT_EQ(ReadFile(m_dir.at("report")),
              std::string(kStart) + "calls:\nGetStringValue 98\nthreads 1\nmain-thread-calls 0\n");
}

TEST_F(CursesUi, QuitEndsTheUiFromInsideADialog)
{
    Tmux tmux(Command());
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();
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
