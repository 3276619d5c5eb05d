// The package and copy items of the real korvane-manager on a sandbox board
// (real rsyslogd and korvane-service), in the full-screen UI driven in tmux:
// while a slow package runs, the status line counts the time and shows the
// archive growing; when the work ends it says done, or why it failed. The
// board's service finds a slow tar of the test first on its PATH: it lets
// the archive grow in steps, then runs the real tar.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Process.h"
#include "ProgramOnPath.h"
#include "SandboxBoard.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TmuxScreen.h"

using korvane_test::TmuxScreen;
using korvane_test::FileExists;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::RunShellOutput;
using korvane_test::SandboxBoard;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

namespace {

const std::string kBinDir = std::string(KORVANE_BINARY_DIR) + "/bin";
const std::string kManager = kBinDir + "/korvane-manager";
// Wide enough for a failed copy's reason with the test's paths in it.
const int kCols = 220;
const int kRows = 30;
const char kPackageItem[] = "AP log file package";
const char kCopyItem[] = "Internal storage To External(AP log folder)";


// Names in `dir` that start with `prefix`.
std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = readdir(d)) {
        if (std::string(e->d_name).rfind(prefix, 0) == 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    return names;
}

class ManagerProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!FileExists(kBinDir + "/korvane-service")) {
            GTEST_SKIP() << "build/bin/korvane-service is not built; the board needs the real service";
        }
        if (RunShell("command -v tmux >/dev/null && command -v rsyslogd >/dev/null") != 0) {
            GTEST_SKIP() << "tmux or rsyslogd is not installed";
        }
        // The service inherits the slow tar's PATH from here.
        m_board.reset(new SandboxBoard());
        ASSERT_TRUE(m_board->ok()) << m_board->start_output();
        WriteFile(At("mnt/data/log/old.log"), std::string(1024 * 1024, 'o'));
    }

    void TearDown() override { m_board.reset(); }

    std::string At(const std::string& rel) const { return m_board->at(rel); }
    std::string ManagerCommand() const
    {
        return "TERM=screen KORVANE_ROOT=" + ShellQuote(m_board->root()) + " exec " + ShellQuote(kManager) + " lvgl";
    }
    // From the top menu to log > Log file function.
    void OpenFileFunctions(TmuxScreen& tmux)
    {
        ASSERT_TRUE(tmux.WaitFor("log >")) << tmux.Screen();
        tmux.Key("Enter");
        ASSERT_TRUE(tmux.WaitFor("Log file function >")) << tmux.Screen();
        tmux.Key("Down", 5);
        tmux.Key("Enter");
        ASSERT_TRUE(tmux.WaitFor(kPackageItem)) << tmux.Screen();
    }
    // The copy item, DIR typed in and entered.
    void Copy(TmuxScreen& tmux, const std::string& dir)
    {
        tmux.Key("Enter");
        ASSERT_TRUE(tmux.WaitFor("AP log from Internal storage To External")) << tmux.Screen();
        tmux.Type(dir);
        tmux.Key("Enter");
    }

    korvane_test::ProgramOnPath m_tar{"tar", korvane_test::SlowTarScript(12)};  // before the board
    std::unique_ptr<SandboxBoard> m_board;
};

TEST_F(ManagerProgress, PackageShowsItsArchiveGrowingThenDone)
{
    TmuxScreen tmux(ManagerCommand(), kCols, kRows);
    ASSERT_TRUE(tmux.Started());
    ASSERT_NO_FATAL_FAILURE(OpenFileFunctions(tmux));
    tmux.Key("Down");
    tmux.Key("Enter");
    // The item asks first: it deletes the logs once packed.
    ASSERT_TRUE(tmux.WaitFor("Do it? [y/N]")) << tmux.Screen();
    tmux.Key("y");

    // While tar runs: the time taken and the archive against the logs.
    ASSERT_TRUE(tmux.WaitFor("packing: archive ", 20)) << tmux.Screen();
    std::string status = tmux.Row(kRows - 1);
    EXPECT_EQ(status.rfind(std::string("waiting for ") + kPackageItem + " ... ", 0), 0u) << status;
    EXPECT_NE(status.find(" s  packing: archive "), std::string::npos) << status;
    EXPECT_NE(status.find(" KiB of 1."), std::string::npos) << status;
    EXPECT_NE(status.find(" MiB logs"), std::string::npos) << status;
    EXPECT_NE(tmux.Row(0).find("[busy]"), std::string::npos);
    // It keeps being drawn anew while the same call runs.
    std::string later;
    (void) WaitUntil([&] { return (later = tmux.Row(kRows - 1)) != status; }, 5, 50);
    EXPECT_NE(later, status) << "the status line stood still while tar ran";

    // Then the end: the service's reply, and done.
    ASSERT_TRUE(tmux.WaitFor(std::string(kPackageItem) + ": done in ", 60)) << tmux.Screen();
    EXPECT_EQ(tmux.Row(1), " success");
    EXPECT_EQ(tmux.Row(0).find("[busy]"), std::string::npos);
    std::vector<std::string> archives = NamesStartingWith(At("mnt/data"), "log-");
    ASSERT_EQ(archives.size(), 1u) << "the archive, and no private directory left";
    EXPECT_EQ(archives[0].size(), std::string("log-20261221120000.gz").size()) << archives[0];
    // The result says where the archive is.
    EXPECT_EQ(tmux.Row(2), " packed into " + At("mnt/data/" + archives[0])) << tmux.Screen();
    tmux.Key("q");
}

TEST_F(ManagerProgress, CopySaysDoneOnlyOnceCopiedAndWhyItFailed)
{
    TmuxScreen tmux(ManagerCommand(), kCols, kRows);
    ASSERT_TRUE(tmux.Started());
    ASSERT_NO_FATAL_FAILURE(OpenFileFunctions(tmux));
    tmux.Key("Down", 3);

    const std::string good = At("mnt/media/good");
    MakeDirs(good);
    ASSERT_NO_FATAL_FAILURE(Copy(tmux, good));
    ASSERT_TRUE(tmux.WaitFor(std::string(kCopyItem) + ": done", 30)) << tmux.Screen();
    EXPECT_EQ(ReadFile(good + "/log/old.log"), std::string(1024 * 1024, 'o'));
    // The result names where the logs went.
    std::string status = tmux.Row(kRows - 1);
    EXPECT_EQ(status.substr(status.size() - good.size() - 2), ", " + good) << status;

    // A file where the copy's directory goes: kept, and the item fails with
    // the service's reason.
    const std::string blocked = At("mnt/media/blocked");
    WriteFile(blocked + "/log", "in the way");
    ASSERT_NO_FATAL_FAILURE(Copy(tmux, blocked));
    ASSERT_TRUE(tmux.WaitFor("failed: ", 30)) << tmux.Screen();
    EXPECT_EQ(tmux.Row(kRows - 1),
              "failed: the copy failed: " + blocked + "/log: a file is in the way of the directory; kept (-15)");
    EXPECT_EQ(ReadFile(blocked + "/log"), "in the way");
    tmux.Key("q");
}

}  // namespace
