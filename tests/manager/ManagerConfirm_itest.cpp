// The items of the real korvane-manager that act as soon as they are opened
// ("AP log delete", "AP log file package", "Restore defaults"), on a
// sandbox board (real rsyslogd and korvane-service): the full-screen UI,
// driven in tmux, first says what the item will do, with the files and
// bytes, and asks y/N; any key but y leaves everything as it was. The line
// menu asks nothing: scripts drive it.
#include <dirent.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "ManagerConfirm.h"
#include "PrivateDiagnostics.h"
#include "SandboxBoard.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TmuxScreen.h"

namespace {

using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::SandboxBoard;
using korvane_test::TmuxScreen;
using korvane_test::WriteFile;

const std::string kManager = std::string(KORVANE_BINARY_DIR) + "/bin/korvane-manager";
const std::string kCtl = std::string(KORVANE_BINARY_DIR) + "/bin/korvanectl";
const int kCols = 160;
const int kRows = 30;

std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).rfind(prefix, 0) == 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

class ManagerConfirm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!FileExists(std::string(KORVANE_BINARY_DIR) + "/bin/korvane-service")) {
            GTEST_SKIP() << "build/bin/korvane-service is not built; the board needs the real service";
        }
        if (RunShell("command -v tmux >/dev/null && command -v rsyslogd >/dev/null") != 0) {
            GTEST_SKIP() << "tmux or rsyslogd is not installed";
        }
        m_board.reset(new SandboxBoard());
        ASSERT_TRUE(m_board->ok()) << m_board->start_output();
        // Two AP log files of a known size, and a file of no AP log.
        WriteFile(At("mnt/data/log/kern.log.1"), std::string(1024 * 1024, 'k'));
        WriteFile(At("mnt/data/log/syslog.2"), std::string(1024 * 1024, 's'));
        WriteFile(At("mnt/data/log/other.txt"), "other\n");
    }
    void TearDown() override { m_board.reset(); }

    std::string At(const std::string& rel) const { return m_board->at(rel); }
    std::string Root() const { return m_board->root(); }
    std::string ManagerCommand() const
    {
        return "TERM=screen KORVANE_ROOT=" + ShellQuote(Root()) + " exec " + ShellQuote(kManager) + " lvgl";
    }
    std::string KernRotate() const { return ReadFile(At("mnt/data/logrotate.d/syslog.logrotate")); }

    std::unique_ptr<SandboxBoard> m_board;
};

TEST_F(ManagerConfirm, TerminalUiAsksFirstAndOnlyYGoesOn)
{
    const std::string logs = At("mnt/data/log/");
    ASSERT_EQ(RunShell("KORVANE_ROOT=" + ShellQuote(Root()) + " " + ShellQuote(kCtl) +
                       " set ap kernlog rotate 9 >/dev/null"),
              0);
    const std::string rotate_set = KernRotate();

    TmuxScreen tmux(ManagerCommand(), kCols, kRows);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Log file function >")) << tmux.Screen();
    tmux.Key("Down", 5);
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("AP log file package")) << tmux.Screen();

    // AP log delete: the question names the AP files and their bytes; "n",
    // Esc and Enter leave them.
    size_t files = 0;
    unsigned long long bytes = 0;
    ASSERT_EQ(CountLogFiles(logs, true, &files, &bytes), 0);
    ASSERT_GE(files, 2u);
    for (const char* no : {"n", "Escape", "Enter"}) {
        SCOPED_TRACE(no);
        tmux.Key("Enter");
        ASSERT_TRUE(tmux.WaitFor("Do it? [y/N]")) << tmux.Screen();
        std::string screen = tmux.Screen();
        EXPECT_NE(screen.find("AP log delete deletes the AP logs"), std::string::npos) << screen;
        // rsyslogd may open a log it had not written yet meanwhile: the
        // count shown is one of those between the two looks.
        size_t files_now = 0;
        unsigned long long bytes_now = 0;
        ASSERT_EQ(CountLogFiles(logs, true, &files_now, &bytes_now), 0);
        bool counted = false;
        for (size_t n = std::min(files, files_now); n <= std::max(files, files_now); ++n) {
            counted = counted || screen.find(std::to_string(n) + " files, ") != std::string::npos;
        }
        EXPECT_TRUE(counted) << files << " to " << files_now << " files: " << screen;
        EXPECT_NE(screen.find(" MiB, in " + logs), std::string::npos) << screen;
        tmux.Key(no);
        ASSERT_TRUE(tmux.WaitFor("AP log delete: not done")) << tmux.Screen();
        EXPECT_TRUE(FileExists(At("mnt/data/log/kern.log.1")));
        EXPECT_TRUE(FileExists(At("mnt/data/log/syslog.2")));
    }
    // "y": done, the AP logs gone, the other file kept.
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Do it? [y/N]")) << tmux.Screen();
    tmux.Key("y");
    ASSERT_TRUE(tmux.WaitFor("success", 60, "Do it?")) << tmux.Screen();
    EXPECT_FALSE(FileExists(At("mnt/data/log/kern.log.1")));
    EXPECT_FALSE(FileExists(At("mnt/data/log/syslog.2")));
    EXPECT_TRUE(FileExists(At("mnt/data/log/other.txt")));
    tmux.Key("Escape");

    // AP log file package: the archive it would write and what it deletes;
    // "n" packs nothing.
    ASSERT_TRUE(tmux.WaitFor("AP log file package")) << tmux.Screen();
    tmux.Key("Down");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Do it? [y/N]")) << tmux.Screen();
    std::string dir = logs.substr(0, logs.size() - 1);
    EXPECT_NE(tmux.Screen().find("packs " + logs + " into " + dir + "-YYYYMMDDhhmmss.gz, then deletes its files"),
              std::string::npos)
        << tmux.Screen();
    tmux.Key("n");
    ASSERT_TRUE(tmux.WaitFor("AP log file package: not done")) << tmux.Screen();
    EXPECT_TRUE(NamesStartingWith(At("mnt/data"), "log-").empty());
    EXPECT_TRUE(FileExists(At("mnt/data/log/other.txt")));

    // Restore defaults: "n" keeps the setting made before.
    tmux.Key("Escape");
    ASSERT_TRUE(tmux.WaitFor("Restore defaults")) << tmux.Screen();
    tmux.Key("Down", 4);
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Do it? [y/N]")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("Restore defaults puts the factory rsyslog and logrotate files back"),
              std::string::npos)
        << tmux.Screen();
    // The service's plan of it first: the rotation set above goes back.
    // The rows of the question are cut at the screen's width, inside a word
    // or at a blank the screen then drops: the texts are compared without
    // their blanks and line feeds.
    auto unspaced = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
        return text;
    };
    const std::string question = unspaced(tmux.Screen());
    EXPECT_NE(question.find(unspaced("Its plan: rewrites syslog.logrotate (")), std::string::npos) << tmux.Screen();
    EXPECT_NE(question.find(unspaced("; runs rsyslogsetup start, syslog restart.")), std::string::npos) << tmux.Screen();
    tmux.Key("x");
    ASSERT_TRUE(tmux.WaitFor("Restore defaults: not done")) << tmux.Screen();
    EXPECT_EQ(KernRotate(), rotate_set);
    // "y" resets; the platform's "cplogctl restore", which this host lacks,
    // complains into the log, not over the screen.
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Do it? [y/N]")) << tmux.Screen();
    tmux.Key("y");
    ASSERT_TRUE(tmux.WaitFor("success", 60, "Do it?")) << tmux.Screen();
    EXPECT_NE(KernRotate(), rotate_set);
    EXPECT_EQ(tmux.Screen().find("not found"), std::string::npos) << tmux.Screen();
    tmux.Key("q");
}

TEST_F(ManagerConfirm, LineMenuDeletesAtOnceAsBefore)
{
    // log > Log file function > AP log delete, back to the top, exit.
    WriteFile(At("input"), "1\n6\n1\n0\n0\n0\n");
    int status = RunShell("KORVANE_ROOT=" + ShellQuote(Root()) + " " + korvane_test::WithoutHostLog() +
                          "timeout 120 " + ShellQuote(kManager) +
                          " command < " + ShellQuote(At("input")) + " > " + ShellQuote(At("out")) + " 2>&1");
    std::string out = ReadFile(At("out"));
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("y/N"), std::string::npos) << out;
    EXPECT_NE(out.find("-- AP log delete --\nsuccess"), std::string::npos) << out;
    EXPECT_FALSE(FileExists(At("mnt/data/log/kern.log.1")));
    EXPECT_TRUE(FileExists(At("mnt/data/log/other.txt")));
}

}  // namespace
