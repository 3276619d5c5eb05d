// The real korvane-manager on the sandbox board (real rsyslogd, the real
// korvane-service, the modem daemon simulator): the full-screen UI driven
// in tmux, and the line menu driven through a pipe. Every test boots a
// board of its own under a fresh root and stops it again through the
// board's pid files.
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Command.h"
#include "PrivateDiagnostics.h"
#include "Process.h"
#include "SandboxBoard.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TmuxScreen.h"

using korvane_test::BinDir;
using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::RunCommand;
using korvane_test::RunShell;
using korvane_test::BoardStart;
using korvane_test::SandboxBoard;
using korvane_test::SandboxTool;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

namespace {

// Drives the same tour of the log menus twice, once by keys on a terminal screen and once by lines
// on standard input, and compares what the manager shows with the files on the board. ManagerBoard
// creates and starts a board for each test and skips when a needed program or daemon is not there.
// Expected values such as the rotate count are read from the board's own files first, so they are
// not fixed here. Both tests switch the user log and run the normal scene, which turns that log on
// again, so the order of these steps decides which rule must be in the file at the end. Both
// finish by checking that leaving the manager started the desktop.
const std::string kManager = korvane_test::BinDir() + "/korvane-manager";
// Present in the rule file while the user log is on and absent while it is off, so the tests can
// see a switch take effect without asking the manager. The tab has to match exactly.
const char kUserRule[] = "user.*\t:omfile:$userlog;TalvexTemplate\n";

// The blanks in front of some names, and the entry with no name at all, are part of the real
// output.
const char* const kNormalSceneLines[] = {
    "kernel open succeed.",  " system open succeed.", " lastlog open succeed.", " user open succeed.",
    "wcn(Wi-Fi&&bt) open succeed.", "gnss open succeed.", "modem open succeed.", "ps open succeed.",
    "armpcm closed succeed.", "dsp open succeed.", "dsppcm closed succeed.", "etb open succeed.",
    "cap open succeed.", "ag-dsp open succeed.", " open succeed.", "ag-dsp pcm open succeed.",
};
// All but the first begin with the dashed line that closes the section before, so finding a title
// also checks the separator.
const char* const kDataTitles[] = {
    "===Log capture duration:===\n",
    "-----------------------\n===System information:===\n",
    "-----------------------\n===Log usedspace:===\n",
    "-----------------------\n===Log Version:===\n",
};


// The rotate count the logrotate file holds for kern.log, or "".
std::string KernRotateCount(const std::string& logrotate)
{
    std::istringstream in(logrotate);
    std::string line;
    bool in_block = false;
    while (std::getline(in, line)) {
        // "/kern.log" is nine characters long. Comparing the end of the line keeps a longer name
        // such as "/kern.log.1" from matching, and the length test keeps size() - 9 from wrapping
        // on short lines.
        if (line.size() >= 9 && line.compare(line.size() - 9, 9, "/kern.log") == 0) {
            in_block = true;
        } else if (in_block && line.find("rotate ") != std::string::npos) {
            // Skips the seven characters of "rotate ", so "    rotate 5" gives "5".
            return line.substr(line.find("rotate ") + 7);
        } else if (in_block && line.find('}') != std::string::npos) {
            // The block closed without a count; going on would return the count of some later log.
            return "";
        }
    }
    return "";
}

// The manager on a 100 x 40 screen: a text counts once no command is under
// way.
class ManagerScreen : public korvane_test::TmuxScreen {
public:
    explicit ManagerScreen(const std::string& command) : TmuxScreen(command, 100, 40) {}
    // Hides the base class's version, so that a wait in these tests cannot be met by text drawn
    // while a command is still running.
    bool WaitFor(const std::string& text, int seconds = 10) { return TmuxScreen::WaitFor(text, seconds, "[busy]"); }
};

class ManagerBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!FileExists(BinDir() + "/korvane-service")) {
            GTEST_SKIP() << "build/bin/korvane-service is not built; the board needs the real service";
        }
        if (!FileExists(SandboxTool())) {
            GTEST_SKIP() << "platform/host/korvane-sandbox is missing; the board comes with it";
        }
        if (RunShell("command -v tmux >/dev/null && command -v rsyslogd >/dev/null") != 0) {
            GTEST_SKIP() << "tmux or rsyslogd is not installed";
        }
        // From here on the board is stopped whatever way the test leaves,
        // a failed start included.
        m_board.reset(new SandboxBoard(BoardStart::WithModem));
        ASSERT_TRUE(m_board->ok()) << m_board->start_output();
        std::string status = RunCommand(Tool("status") + " 2>&1").out;
        if (status.find("modem-sim: running") == std::string::npos) {
            GTEST_SKIP() << "the board's modem-sim does not run (another board or daemon holds the abstract "
                            "names pelkmodem and modem_log_service?):\n"
                         << status;
        }
    }

    void TearDown() override { m_board.reset(); }

    std::string Tool(const std::string& args) const { return m_board->Tool(args); }
    std::string At(const std::string& rel) const { return m_board->at(rel); }
    std::string RuleFile() const { return ReadFile(At("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")); }
    // True once the board's desktop was started, up to `seconds`.
    bool WaitForDesktop(int seconds)
    {
        return WaitUntil([&] { return ReadFile(At("run/lvdesktop-init.calls")) == "start\n"; }, seconds, 100);
    }

    std::unique_ptr<SandboxBoard> m_board;
};

TEST_F(ManagerBoard, TerminalUiShowsAndChangesTheBoardsLogs)
{
    std::string count = KernRotateCount(ReadFile(At("mnt/data/logrotate.d/syslog.logrotate")));
    ASSERT_NE(count, "");
    ASSERT_NE(RuleFile().find(kUserRule), std::string::npos);

    // Through the board's exec: its modem-sim may run in a network
    // namespace of its own, where the manager's modem items reach it.
    ManagerScreen tmux("TERM=screen exec env " + Tool("exec " + ShellQuote(kManager) + " lvgl"));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();

    // log > Log rotate > AP log rotate > Kernlog rotate count
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Log rotate >")) << tmux.Screen();
    tmux.Key("Down", 3);
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("AP log rotate >")) << tmux.Screen();
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Kernlog rotate count")) << tmux.Screen();
    tmux.Key("Down", 5);
    tmux.Key("Enter");
    EXPECT_TRUE(tmux.WaitFor("Current rotate count is:" + count + "\n")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("range:>0"), std::string::npos);
    tmux.Key("Escape", 3);
    ASSERT_TRUE(tmux.WaitFor("Log switch >")) << tmux.Screen();

    // log > Log switch > AP log switch > Userlog switch: off
    tmux.Key("Up", 3);
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("AP log switch >")) << tmux.Screen();
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Userlog switch")) << tmux.Screen();
    tmux.Key("Down", 2);
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("state in force: on")) << tmux.Screen();
    tmux.Key("Up");
    tmux.Key("Enter");
    EXPECT_TRUE(tmux.WaitFor("Userlog switch: set to off", 20)) << tmux.Screen();
    EXPECT_EQ(RuleFile().find(kUserRule), std::string::npos) << RuleFile();
    EXPECT_NE(RuleFile().find("kern.*\t:omfile:$kernlog;TalvexTemplate\n"), std::string::npos) << RuleFile();
    tmux.Key("Escape", 2);
    ASSERT_TRUE(tmux.WaitFor("Log scence >")) << tmux.Screen();

    // log > Log scence > Nomal log scence
    tmux.Key("Down", 6);
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Nomal log scence")) << tmux.Screen();
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("ag-dsp pcm open", 60)) << tmux.Screen();
    std::string screen = tmux.Screen();
    for (const char* line : kNormalSceneLines) {
        EXPECT_NE(screen.find(std::string(" ") + line + "\n"), std::string::npos) << line << "\n" << screen;
    }
    EXPECT_NE(RuleFile().find(kUserRule), std::string::npos) << "the scene turned the user log on again";
    tmux.Key("Escape", 2);
    ASSERT_TRUE(tmux.WaitFor("Data scence")) << tmux.Screen();

    // log > Data scence
    tmux.Key("Down", 2);
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("===Log Version:===")) << tmux.Screen();
    screen = tmux.Screen();
    for (const char* title : kDataTitles) {
        std::string shown;
        std::istringstream in(title);
        for (std::string line; std::getline(in, line);) {
            shown += " " + line + "\n";
        }
        EXPECT_NE(screen.find(shown), std::string::npos) << title << "\n" << screen;
    }
    EXPECT_NE(screen.find(" available size:"), std::string::npos) << screen;

    tmux.Key("q");
    EXPECT_TRUE(WaitForDesktop(15)) << "the manager starts the desktop when it ends";
}

TEST_F(ManagerBoard, LineMenuThroughAPipe)
{
    std::string count = KernRotateCount(ReadFile(At("mnt/data/logrotate.d/syslog.logrotate")));
    ASSERT_NE(count, "");
    WriteFile(At("input"),
              "1\n4\n1\n6\nb\n0\n0\n"  // log > Log rotate > AP log rotate > Kernlog rotate count, back to log
              "7\n2\n0\n"              // Log scence > Nomal log scence, back to log
              "9\n"                    // Data scence
              "1\n2\n3\n0\n0\n0\n"     // Log switch > AP log switch > Userlog switch off, back to log
              "0\n0\n");               // the top menu, exit
    int status = RunShell(korvane_test::WithoutHostLog() + "timeout 120 env " + Tool("exec " + ShellQuote(kManager)) +
                          " command < " + ShellQuote(At("input")) + " > " + ShellQuote(At("out")) + " 2>&1");
    std::string out = ReadFile(At("out"));
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("-- Kernlog rotate count --\nCurrent rotate count is:" + count + "\nrange:>0\n> "),
              std::string::npos)
        << out;
    std::string scene = "-- Nomal log scence --\n";
    for (const char* line : kNormalSceneLines) {
        scene += std::string(line) + "\n";
    }
    EXPECT_NE(out.find(scene + "== Main menu > log > Log scence ==\n"), std::string::npos) << out;
    size_t data = out.find("-- Data scence --\n");
    ASSERT_NE(data, std::string::npos) << out;
    size_t at = data;
    for (const char* title : kDataTitles) {
        size_t found = out.find(title, at);
        EXPECT_NE(found, std::string::npos) << title << "\n" << out.substr(data);
        at = found == std::string::npos ? at : found;
    }
    EXPECT_NE(out.find("-- Userlog switch --\nstate: on\n1 on, 0 off, b back\n> ok\n"), std::string::npos) << out;
    EXPECT_EQ(RuleFile().find(kUserRule), std::string::npos) << RuleFile();
    EXPECT_TRUE(WaitForDesktop(1));
}

}  // namespace
