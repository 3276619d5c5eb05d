// Runs cv_test_app, the sample tree on the real Controller, with its
// standard input fed through a pipe, the way a serial console script drives
// korvane-manager.
#include <gtest/gtest.h>

#include "ShellQuote.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

const std::string kApp = std::string(KORVANE_BINARY_DIR) + "/tests/cv_test_app";

struct Outcome {
    int status;
    std::string out;
    std::string err;
    std::string report;
};

// The app must end by itself: it only does once GetWorking turned false.
Outcome RunApp(const std::string& ui, const std::string& script, const std::string& flags = "")
{
    TempDir dir;
    WriteFile(dir.at("script"), script);
    std::string command = "cat " + ShellQuote(dir.at("script")) + " | timeout 20 " +
                          ShellQuote(kApp) + " " + ui + " " + ShellQuote(dir.at("report")) +
                          " " + flags + " > " + ShellQuote(dir.at("out")) + " 2> " +
                          ShellQuote(dir.at("err"));
    Outcome o;
    o.status = RunShell(command);
    o.out = ReadFile(dir.at("out"));
    o.err = ReadFile(dir.at("err"));
    o.report = ReadFile(dir.at("report"));
    return o;
}

const char kStart[] =
    "root-before-create null\n"
    "start-before-create -1\n"
    "create 0\n"
    "start 0\n";
const char kTop[] = "== Main menu ==\n 1. log >\n 2. Top info\n 0. exit\n> ";

TEST(ControllerPipe, ScriptReachesTheModuleOnOneUiThreadAndLeavingEndsTheUi)
{
    Outcome o = RunApp("command",
                       "1\n1\n"           // log, Switches
                       "1\n0\n"           // Kernlog switch off
                       "2\n3\n"           // AP kernlog level: third entry
                       "0\n"              // back to log
                       "2\n7\n"           // Kernlog rotate count 7
                       "4\n"              // Always fails
                       "6\n/mnt/media\n"  // Copy to external
                       "b\n2\n"           // back to the top, Top info
                       "0\n"              // leave the top menu
                       "never read\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.report, std::string(kStart) +
                            "calls:\n"
                            "GetIntValue 6\n"
                            "SetIntValue 6 0\n"
                            "InitDisplaySringList 44\n"
                            "GetIntValue 44\n"
                            "SetIntValue 44 3\n"
                            "GetStringValue 21\n"
                            "SetStringValue 21 '7'\n"
                            "GetStringValue 99\n"
                            "SetStringValue 58 '/mnt/media'\n"
                            "GetStringValue 5\n"
                            "threads 1\n"
                            "main-thread-calls 0\n");
    EXPECT_NE(o.out.find("-- Always fails --\nSend cmd fail!\n"
                         "failed: no answer from korvane-service (-12)\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("-- Top info --\ntop text\n" + std::string(kTop)), std::string::npos)
        << o.out;
    // Nothing after the last prompt: the UI stopped reading.
    EXPECT_EQ(o.out.substr(o.out.size() - std::string(kTop).size()), kTop);
}

TEST(ControllerPipe, EndOfInputEndsTheUi)
{
    Outcome o = RunApp("command", "1\n1\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.report, std::string(kStart) + "calls:\nthreads 0\nmain-thread-calls 0\n");
    EXPECT_EQ(o.out.substr(o.out.size() - 3), "> \n");
}

TEST(ControllerPipe, RunningUiRefusesASecondStartAndANewTree)
{
    Outcome o = RunApp("command", "2\n0\n", "--checks");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.report, std::string(kStart) +
                            "working-after-start 1\n"
                            "start-while-running -1\n"
                            "create-while-running -1\n"
                            "calls:\nGetStringValue 5\nthreads 1\nmain-thread-calls 0\n");
    // The tree was not replaced under the running UI.
    EXPECT_EQ(o.out, std::string(kTop) + "-- Top info --\ntop text\n" + kTop);
}

TEST(ControllerPipe, TerminalUiWithoutTerminalFallsBackToTheLineMenu)
{
    Outcome o = RunApp("lvgl", "q\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "controlview: no usable terminal, using the command menu\n");
    EXPECT_EQ(o.out, kTop);
    EXPECT_EQ(o.report, std::string(kStart) + "calls:\nthreads 0\nmain-thread-calls 0\n");
}

}  // namespace
