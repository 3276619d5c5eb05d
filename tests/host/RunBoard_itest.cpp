// scripts/run-board as a user runs it through a pipe (the line menu): the
// options reach the sandbox tool, the manager's end stops the board at
// once, and the script says that it did.
#include <gtest/gtest.h>
#include <chrono>
#include <string>

#include "Command.h"
#include "PrivateDiagnostics.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace {

using korvane_test::CommandResult;
using korvane_test::RunCommand;
using korvane_test::TempDir;

const std::string kSource = KORVANE_SOURCE_DIR;

TEST(RunBoard, PassesOptionsAndStopsTheBoardPromptlySayingSo)
{
    // run-board builds into build/ of the tree: only where that is this build.
    if (std::string(KORVANE_BINARY_DIR) != kSource + "/build") {
        GTEST_SKIP() << "run-board builds into " << kSource << "/build, not this build tree";
    }
    TempDir dir;
    const std::string root = dir.at("b");
    auto start = std::chrono::steady_clock::now();
    // The manager it opens runs beside the host, not in the service's
    // namespace: its lines go nowhere.
    CommandResult r = RunCommand("echo 0 | timeout 120 " + korvane_test::WithoutHostLog() + "bash " +
                                 ShellQuote(kSource + "/scripts/run-board") + " " + ShellQuote(root) +
                                 " --no-modem command 2>&1");
    double seconds = korvane_test::SecondsSince(start);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("modem-sim: stopped\n"), std::string::npos) << "--no-modem did not reach the start\n" << r.out;
    EXPECT_NE(r.out.find("\nstopping board " + root + " ...\nboard " + root + " stopped\n"), std::string::npos)
        << r.out;
    // The build is there: the rest is the boot, one menu and the stop.
    EXPECT_LT(seconds, 30.0) << r.out;
    EXPECT_NE(RunCommand(ShellQuote(kSource + "/platform/host/korvane-sandbox") + " " + ShellQuote(root) +
                         " status")
                  .status,
              0)
        << "the board still runs";

    CommandResult bad = RunCommand("bash " + ShellQuote(kSource + "/scripts/run-board") + " " + ShellQuote(root) +
                                   " --bogus command 2>&1");
    EXPECT_EQ(bad.status, 2) << bad.out;
    EXPECT_NE(bad.out.find("unknown option --bogus"), std::string::npos) << bad.out;
}

}  // namespace
