// korvanectl's options as a script gives them, with no service behind the
// socket path: a command that gets as far as sending exits 2 (the socket
// cannot be reached), wrong usage exits 64 before anything is sent. So the
// exit status tells whether a word was taken for an option or for a command
// word.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

#include "Command.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using korvane_test::CommandResult;
using korvane_test::MakeDirs;
using korvane_test::RunCommand;
using korvane_test::TempDir;
using ::testing::HasSubstr;

namespace {

const std::string kKorvanectl = std::string(KORVANE_BINARY_DIR) + "/bin/korvanectl";

TEST(KorvanectlOptions, OptionsEndAtTheFirstCommandWord)
{
    TempDir root;
    MakeDirs(root.at("run"));
    const struct {
        const char* args;
        int want;
        const char* want_err;  // a part of stderr
    } kCases[] = {
        // Options, then the words: the command is sent.
        {"--wait copylog path /mnt/media", 2, "cannot reach korvane-service"},
        {"--timeout 1 --wait query system", 2, "cannot reach korvane-service"},
        {"--timeout=0.5 query system", 2, "cannot reach korvane-service"},
        // After the first word nothing is an option: a path, "-", "--wait".
        {"set ap logdir path -x", 2, "cannot reach korvane-service"},
        {"query --help", 2, "cannot reach korvane-service"},
        {"copylog path --wait", 2, "cannot reach korvane-service"},
        {"-- --wait query", 2, "cannot reach korvane-service"},
        // Wrong usage: nothing sent.
        {"--wat query system", 64, "unknown option --wat"},
        {"-x query system", 64, "unknown option -x"},
        {"--timeout", 64, "--timeout needs a number of seconds"},
        {"--timeout=soon query system", 64, "--timeout needs a positive number of seconds"},
        {"--wait", 64, "no command words given"},
        {"--wait=yes query system", 64, "unknown option --wait=yes"},
    };
    for (const auto& c : kCases) {
        CommandResult r = RunCommand("KORVANE_ROOT=" + ShellQuote(root.path()) + " " + ShellQuote(kKorvanectl) +
                                     " " + c.args);
        EXPECT_EQ(r.status, c.want) << c.args << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_THAT(r.err, HasSubstr(c.want_err)) << c.args;
    }
}

TEST(KorvanectlOptions, HelpNamesWaitAndItsExitStatus)
{
    CommandResult r = RunCommand(ShellQuote(kKorvanectl) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* part : {"korvanectl [--timeout SECONDS] --wait copylog path DIR", "  --wait ",
                             "  4   --wait: the copy did not start, failed"}) {
        EXPECT_THAT(r.out, HasSubstr(part));
    }
}

}  // namespace
