// The default shell runner: as system(), but a command's standard error is
// kept for the caller (exec_cmd logs it) instead of reaching the program's
// own, where it would be drawn over a full-screen menu.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ShellRunner.h"
#include "TestSupport.h"

namespace {

// Runs `command` with this process's standard error sent to a file; what
// reached it in *leaked.
int RunWatchingStderr(const std::string& command, std::string* leaked)
{
    korvane_test::TempDir dir;
    std::string path = dir.at("stderr");
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    int status = RunShellCommand(command);
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    *leaked = korvane_test::ReadFile(path);
    return status;
}

TEST(ShellRunner, StandardErrorIsKeptNotShown)
{
    const struct {
        const char* command;
        int exit_code;
        const char* errors;
    } kCases[] = {
        {"echo out >/dev/null; echo 'cplogctl: not found' >&2; exit 127", 127, "cplogctl: not found\n"},
        {"printf 'one\\ntwo\\n' >&2", 0, "one\ntwo\n"},
        {"true", 0, ""},
        {"exit 3", 3, ""},
    };
    for (const auto& c : kCases) {
        std::string leaked;
        int status = RunWatchingStderr(c.command, &leaked);
        ASSERT_TRUE(WIFEXITED(status)) << c.command;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.command;
        EXPECT_EQ(LastShellErrors(), c.errors) << c.command;
        EXPECT_EQ(leaked, "") << c.command;
    }
}

// A daemon the command leaves behind keeps the pipe open; the runner waits
// for the shell, not for it.
TEST(ShellRunner, ABackgroundProcessDoesNotHoldTheCallerUp)
{
    auto start = std::chrono::steady_clock::now();
    int status = RunShellCommand("sleep 3 >/dev/null & echo started >&2");
    EXPECT_LT(korvane_test::SecondsSince(start), 2.0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(LastShellErrors(), "started\n");
}

}  // namespace
