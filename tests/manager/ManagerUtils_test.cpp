/*
 * Checks how a shell command is composed, run and judged: format arguments become one command
 * line, a runner executes it, and the wait status that comes back is folded to 0 or -1. The
 * commands run in a real shell except where one test swaps in a runner that only records the text.
 * That runner is shared state, so the test puts the old one back. ecode_check, the folding step,
 * is also tested alone with raw statuses.
 */
#include "ManagerUtils.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ShellQuote.h"
#include "SyslogCapture.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::TempDir;

namespace {

TEST(ManagerExecCmd, ResultFollowsTheShellStatus)
{
    struct Case {
        const char* command;
        int want;
    };
    const Case kCases[] = {
        {"true", 0},
        {"exit 0", 0},
        {"exit 3", -1},                   // non-zero exit code
        {"kill -TERM $$", -1},            // died of a signal
        {"kill -KILL $$", -1},
        {"/nonexistent/tool 2>/dev/null", -1},  // shell ran, command missing: 127
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(exec_cmd("%s", c.command), c.want) << "command: " << c.command;
    }
}

TEST(ManagerExecCmd, FormatsArguments)
{
    TempDir dir;
    std::string file = dir.at("out");
    ASSERT_EQ(exec_cmd("echo %d-%s > %s", 8, "cdebug", ShellQuote(file).c_str()), 0);
    EXPECT_EQ(ReadFile(file), "8-cdebug\n");
}

TEST(ManagerExecCmd, LongCommandRunsWhole)
{
    // Far beyond the 128 bytes a fixed buffer would keep: a cut command would
    // write a shorter text or to another file.
    TempDir dir;
    std::string file = dir.at("long");
    std::string text(400, 'a');
    text += "end";
    // "%%s" reaches the shell as %s, so printf writes the 403 characters without a line feed and
    // the file can be compared with text directly.
    ASSERT_EQ(exec_cmd("printf %%s %s > %s", text.c_str(), ShellQuote(file).c_str()), 0);
    EXPECT_EQ(ReadFile(file), text);
}

TEST(ManagerExecCmd, RunnerSeesTheComposedCommand)
{
    std::vector<std::string> seen;
    // The lambda returns 2 << 8 = 512, the wait status of a process that exited with code 2, so
    // exec_cmd has to give -1 although nothing ran. It holds a reference to the local vector,
    // which is why the old runner must be back before the test ends.
    ShellRunner old = SetShellRunner([&](const std::string& cmd) {
        seen.push_back(cmd);
        return 2 << 8;
    });
    int ret = exec_cmd("cplogctl %s", "restore");
    SetShellRunner(old);
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(seen, std::vector<std::string>{"cplogctl restore"});
    EXPECT_EQ(exec_cmd("true"), 0) << "the old runner is back";
}

TEST(ManagerExecCmd, FailureLogNeverShowsAKey)
{
    // false ignores its arguments and exits with 1, which takes exec_cmd down its failure path
    // without setting a key.
    korvane_test::LogCapture cap = korvane_test::CaptureLog([] {
        (void) exec_cmd("%s", "false set ap gcry key 5081736294qwerpa");
    });
    if (cap.skipped) {
        GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
    }
    ASSERT_FALSE(cap.lines.empty());
    bool masked = false;
    for (const std::string& line : cap.lines) {
        EXPECT_EQ(line.find("5081736294qwerpa"), std::string::npos) << line;
        masked = masked || line.find("false set ap gcry key ****************") != std::string::npos;
    }
    EXPECT_TRUE(masked) << "the failing command is named, its key hidden";
}

TEST(ManagerEcodeCheck, StatusValues)
{
    struct Case {
        int status;
        int want;
    };
    const Case kCases[] = {
        {0, 0},
        {-1, -1},       // the shell could not be run
        {9, -1},        // killed by SIGKILL
        {0x80 | 11, -1},  // SIGSEGV with a core dump
        {3 << 8, -1},   // exit code 3
        {255 << 8, -1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ecode_check(c.status), c.want) << "status: " << c.status;
    }
}

}  // namespace
