// The real korvane-manager program on a device root of the test's own: the
// line menu driven through a pipe against a scripted service, and what it
// does after the menus end.
#include <gtest/gtest.h>
#include <chrono>
#include <string>

#include "PrivateDiagnostics.h"
#include "ScriptedService.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::ScriptedService;
using korvane_test::SecondsSince;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

const std::string kManager = std::string(KORVANE_BINARY_DIR) + "/bin/korvane-manager";
const char kKernStatus[] = "Status:enable\nPath:/mnt/data/log/\nlevel:6\nsize:10\nrotate:5\ncompress:1\n";

struct Outcome {
    int status;
    std::string out;
    std::string err;
    double seconds;
};

class ManagerStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The board's desktop: says on standard output that it was started.
        WriteFile(m_dir.at("etc/init.d/lvdesktop-init"), "#!/bin/sh\necho \"desktop $*\"\n", 0755);
    }

    Outcome Run(const std::string& args, const std::string& input)
    {
        WriteFile(m_dir.at("input"), input);
        std::string cmd = "KORVANE_ROOT=" + ShellQuote(m_dir.path()) + " " + korvane_test::WithoutHostLog() +
                          "timeout 90 " + ShellQuote(kManager) + " " +
                          args + " < " + ShellQuote(m_dir.at("input")) + " > " + ShellQuote(m_dir.at("out")) +
                          " 2> " + ShellQuote(m_dir.at("err"));
        auto start = std::chrono::steady_clock::now();
        Outcome o;
        o.status = RunShell(cmd);
        o.seconds = SecondsSince(start);
        o.out = ReadFile(m_dir.at("out"));
        o.err = ReadFile(m_dir.at("err"));
        return o;
    }

    TempDir m_dir;
};

TEST_F(ManagerStartup, LineMenuShowsValuesAndReasonsThenStartsTheDesktop)
{
    ScriptedService service(m_dir.path(), {{"korvanectl query ap kernlog", kKernStatus}});
    // log > Log switch > AP log switch > Kernlog switch, switch it off (the
    // service stays silent: the manager waits the 30 s of a setting that
    // restarts rsyslog), then the end of input ends the menus.
    Outcome o = Run("", "1\n1\n2\n1\n0\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("== Main menu > log > Log switch > AP log switch ==\n"
                         " 1. Kernlog switch\n"
                         " 2. Syslog switch\n"
                         " 3. Userlog switch\n"
                         " 0. back\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("-- Kernlog switch --\nstate: on\n1 on, 0 off, b back\n> "
                         "failed: no answer from korvane-service (-12)\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(service.Requests(),
              (std::vector<std::string>{"korvanectl query ap kernlog", "korvanectl set ap kernlog disable"}));
    EXPECT_EQ(o.out.find("korvane lvgl break"), std::string::npos) << "no echo without --debug";
    ASSERT_GE(o.out.size(), 14u);
    EXPECT_EQ(o.out.substr(o.out.size() - 14), "desktop start\n");
}

// The end of the input (a script's last line), or "q", ends the program
// promptly: the desktop starts and the program exits within a second or so,
// not at the main thread's next look seconds later.
TEST_F(ManagerStartup, EndOfInputEndsTheProgramPromptly)
{
    for (const char* input : {"", "q\n", "0\n"}) {
        Outcome o = Run("command", input);
        EXPECT_EQ(o.status, 0) << input << o.err;
        EXPECT_LT(o.seconds, 3.0) << "input \"" << input << "\"";
        EXPECT_NE(o.out.find("desktop start\n"), std::string::npos) << o.out;
    }
}

TEST_F(ManagerStartup, ClosingStepsComeInOrder)
{
    // "lvgl" without a terminal falls back to the line menu; "q" quits.
    Outcome o = Run("lvgl --debug", "q\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "controlview: no usable terminal, using the command menu\n");
    const char* kSteps[] = {
        "logModule::InitMenuTree\r\n",
        "== Main menu ==\n",
        "korvane lvgl break\r\n",
        "Enter ~CmdMainCtl\r\n",
        "Enter ~LogModule\r\n",
        "korvane-manager start desktop\r\n",
        "desktop start\n",
    };
    size_t at = 0;
    for (const char* step : kSteps) {
        size_t found = o.out.find(step, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << o.out;
        if (found != std::string::npos) {
            at = found + strlen(step);
        }
    }
    EXPECT_EQ(at, o.out.size()) << "the desktop comes last";
}

TEST_F(ManagerStartup, MissingDesktopScriptStillExitsZero)
{
    (void) unlink(m_dir.at("etc/init.d/lvdesktop-init").c_str());
    Outcome o = Run("command", "0\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("lvdesktop-init"), std::string::npos) << o.err;
}

}  // namespace
