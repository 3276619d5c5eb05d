#include <gtest/gtest.h>

#include "ShellQuote.h"
#include "ShellRecorder.h"
#include "TestSupport.h"
#include "utils.h"

TEST(ecode_check, ReducesSystemStatusesToZeroOrMinusOne)
{
    struct Case {
        int status;
        int want;
    };
    const Case kCases[] = {
        {0, 0},
        {-1, -1},        // the shell could not be started
        {0x0100, -1},    // exit code 1
        {0x0300, -1},    // exit code 3
        {0xff00, -1},    // exit code 255
        {0x0009, -1},    // killed by signal 9
        {0x008b, -1},    // signal 11 with a core dump
        {0x007f, -1},    // all low seven bits set
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ecode_check(c.status), c.want) << "status 0x" << std::hex << c.status;
    }
}

TEST(exec_cmd, RunsRealCommandsAndReportsTheirStatus)
{
    EXPECT_EQ(exec_cmd("%s", "true"), 0);
    EXPECT_EQ(exec_cmd("%s", "exit 3"), -1);
    EXPECT_EQ(exec_cmd("%s", "kill -9 $$"), -1);
    EXPECT_EQ(exec_cmd("exit %d", 0), 0);
}

// A command is run whole, however long; the old 128-byte buffer would have
// run a cut command.
TEST(exec_cmd, LongCommandRunsWhole)
{
    korvane_test::TempDir dir;
    std::string out = dir.at("out");
    std::string word(300, 'w');
    std::string cmd = "printf %s " + ShellQuote(word) + " > " + ShellQuote(out);
    ASSERT_GT(cmd.size(), 127u);
    EXPECT_EQ(exec_cmd("%s", cmd.c_str()), 0);
    EXPECT_EQ(korvane_test::ReadFile(out), word);
}

// A composed command passed as data keeps a '%' literally.
TEST(exec_cmd, RecorderSeesTheExactText)
{
    korvane_test::ShellRecorder recorder(0x0100);
    EXPECT_EQ(exec_cmd("%s", "rm -rf '/mnt/data/100%s/'*"), -1);
    EXPECT_EQ(exec_cmd("cp %s %s", "'a'", "'b'"), -1);
    recorder.set_status(0);
    EXPECT_EQ(exec_cmd("%s", "true"), 0);
    ASSERT_EQ(recorder.commands().size(), 3u);
    EXPECT_EQ(recorder.commands()[0], "rm -rf '/mnt/data/100%s/'*");
    EXPECT_EQ(recorder.commands()[1], "cp 'a' 'b'");
}
