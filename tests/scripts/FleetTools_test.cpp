// bench/fleet-tools.py, the counting and CPU accounting the fleet row's
// figures come from: a line the collector writes in two pieces, lines of
// another stage or from before the stage, and thread names with blanks
// must neither be lost nor counted twice.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Command.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace {

using korvane_test::CommandResult;
using korvane_test::ReadFile;
using korvane_test::RunCommand;
using korvane_test::TempDir;
using korvane_test::WriteFile;

const std::string kTools = std::string(KORVANE_SOURCE_DIR) + "/bench/fleet-tools.py";

TEST(FleetTools, WatchCountsTheTaggedLinesAddedAfterTheOffsetOnce)
{
    struct Case {
        const char* name;
        const char* before;               // in the file before the watch, skipped by its offset
        std::vector<const char*> pieces;  // appended one by one, 0.1 s apart
        int expected;                     // the count the watch waits for
        int want;
    };
    const Case kCases[] = {
        {"lines before the offset are not counted", "fwfleet: ce-1-1-1\nfwfleet: ce-1-1-2\n", {"fwfleet: ce-1-1-3\n"}, 1, 1},
        {"a line written in two pieces counts once, when whole", "", {"fwfleet: ce-1-1-1\nfwfl", "eet: ce-1-1-2\n", "fwfleet: ce-1-1-3\n"}, 3, 3},
        {"lines of another tag are not counted", "", {"fwfleet: ce-10-1-1\nfwfleet: rt-1-1-1\nfwfleet: ce-1-2-7\n"}, 1, 1},
        {"a wait with too few lines ends after the quiet time with those", "", {"fwfleet: ce-1-1-1\n"}, 5, 1},
    };
    for (const Case& c : kCases) {
        TempDir dir;
        const std::string file = dir.at("collected.log");
        WriteFile(file, c.before);
        std::ostringstream cmd;
        cmd << "python3 " << ShellQuote(kTools) << " watch " << ShellQuote(file) << " " << std::string(c.before).size()
            << " 'fwfleet: ce-1-' " << c.expected << " 1 > " << ShellQuote(dir.at("out")) << " & w=$!; sleep 0.2";
        for (const char* piece : c.pieces) {
            cmd << "; printf %s " << ShellQuote(piece) << " >> " << ShellQuote(file) << "; sleep 0.1";
        }
        cmd << "; date +%s.%N > " << ShellQuote(dir.at("written")) << "; wait $w";
        CommandResult r = RunCommand(cmd.str());
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::istringstream out(ReadFile(dir.at("out")));
        int count = -1;
        double last = 0, idle = -1;
        out >> count >> last >> idle;
        EXPECT_EQ(count, c.want) << c.name;
        // The time of the last line, not that of the end of the wait.
        double written = std::stod(ReadFile(dir.at("written")));
        EXPECT_LE(last, written + 0.3) << c.name;
        EXPECT_GE(last, written - 1.0) << c.name;
        EXPECT_GE(idle, 0) << c.name;
    }
}

TEST(FleetTools, CoresNameTheBusiestThreadWhateverItsName)
{
    TempDir dir;
    // Two snaps as snap writes them; thread 12 is new in the second.
    WriteFile(dir.at("before"), "10 100 in:imtcp\n11 50 rs:main_Q:Reg\n");
    WriteFile(dir.at("after"), "10 150 in:imtcp\n11 200 rs:main_Q:Reg\n12 20 w0/imtcp\n");
    CommandResult r = RunCommand("python3 " + ShellQuote(kTools) + " cores " + ShellQuote(dir.at("before")) + " " +
                                 ShellQuote(dir.at("after")) + " 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // (50 + 150 + 20) ticks over 2 s, the busiest thread's 150 of them.
    const double hz = std::stod(RunCommand("getconf CLK_TCK").out);
    std::ostringstream want;
    want.setf(std::ios::fixed);
    want.precision(2);
    want << 220 / hz / 2 << " " << 150 / hz / 2 << " rs:main_Q:Reg\n";
    EXPECT_EQ(r.out, want.str());

    // A thread whose name holds blanks and parentheses is one thread of one name.
    CommandResult snap = RunCommand(
        "python3 -c \"import time; open('/proc/self/comm', 'w').write('a (b) c'); time.sleep(5)\" & p=$!; "
        "sleep 0.3; python3 " +
        ShellQuote(kTools) + " snap $p; kill $p");
    ASSERT_EQ(snap.status, 0) << snap.err;
    std::istringstream lines(snap.out);
    std::string tid, ticks, name, rest;
    lines >> tid >> ticks >> name;
    std::getline(lines, rest);
    EXPECT_EQ(name, "a_(b)_c") << snap.out;
    EXPECT_TRUE(!ticks.empty() && ticks.find_first_not_of("0123456789") == std::string::npos) << snap.out;
    EXPECT_EQ(rest, "") << snap.out;
}

}  // namespace
