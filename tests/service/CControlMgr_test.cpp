// Start-up: what the service ini does to the diagnostic level, and the
// program's exit statuses.
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "CControlMgr.h"
#include "DebugLog.h"
#include "Command.h"
#include "PrivateDiagnostics.h"
#include "TestSupport.h"

using korvane_test::ScopedRoot;
using korvane_test::TempDir;

namespace {

const char kIni[] = "etc/korvaneservice/system.ini";

}  // namespace

TEST(CControlMgr, IniDecidesTheDiagnosticLevel)
{
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no ini file
        int want_level;
        int want_config;
    };
    const Case kCases[] = {
        {"no ini file: everything is logged", nullptr, MMI_LOG_DEBUG, -1},
        {"broken ini file: as if there were none", "[Log\nLevel = 2\n", MMI_LOG_DEBUG, -1},
        {"Log:Level absent: nothing is logged", "[System]\ndbus = 0\n", MMI_LOG_NONE, 0},
        {"Log:Level 2", "[Log]\nLevel = 2\n[System]\ndbus = 2\n", MMI_LOG_WARN, 0},
        {"keys are matched without case", "[LOG]\nlevel = 3\n", MMI_LOG_INFO, 0},
    };
    for (const Case& c : kCases) {
        TempDir dir;
        ScopedRoot root(dir.path());
        korvane_test::MakeDirs(dir.at("run"));
        if (c.ini != nullptr) {
            korvane_test::WriteFile(dir.at(kIni), c.ini);
        }
        DebugLog::setLogLevel(MMI_LOG_DEBUG);
        std::unique_ptr<CControlMgr> control(new CControlMgr());
        EXPECT_EQ(control->GetBaseConfig(), c.want_config) << c.name;
        DebugLog::setLogLevel(MMI_LOG_DEBUG);
        EXPECT_EQ(control->BeginRun(), 0) << c.name << ": the socket server starts either way";
        EXPECT_EQ(DebugLog::getLogLevel(), c.want_level) << c.name;
        control.reset();
    }
    DebugLog::setLogLevel(MMI_LOG_DEBUG);
}

TEST(KorvaneServiceProgram, ExitStatuses)
{
    // The program runs with a /dev/log of its own, whose lines are kept in
    // the test's directory.
    if (!korvane_test::PrivateMountNamespaces()) {
        GTEST_SKIP() << "needs a mount namespace with its own /dev/log (root, not in a plain chroot)";
    }
    TempDir logs;
    const std::string kService = std::string(KORVANE_BINARY_DIR) + "/tests/devlog-watch --keep-status --lines " +
                                 logs.at("lines") + " -- " + KORVANE_BINARY_DIR + "/bin/korvane-service";
    TempDir dir;
    // With any argument the front-ends start and the program ends at once.
    korvane_test::MakeDirs(dir.at("run"));
    EXPECT_EQ(korvane_test::RunShell("KORVANE_ROOT=" + dir.path() + " " + kService + " x 2>/dev/null"), 0);
    // No place for the socket: the start fails with status 255, and says why
    // on standard error (the diagnostic log may go nowhere on such a root),
    // without iniparser's own complaint about the missing ini.
    TempDir empty;
    korvane_test::CommandResult r =
        korvane_test::RunCommand("KORVANE_ROOT=" + empty.path() + " " + kService + " x");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "korvane-service: cannot listen on " + empty.path() + "/run/korvaneservice_socket (" +
                         empty.path() + "/run: No such file or directory)\n"
                         "korvane-service: no service ini " + empty.path() +
                         "/etc/korvaneservice/system.ini either\n"
                         "korvane-service: is KORVANE_ROOT=" + empty.path() +
                         " a device root? (platform/host/korvane-sandbox DIR create lays one out)\n");
    // The diagnostic log says so too.
    EXPECT_NE(korvane_test::ReadFile(logs.at("lines")).find("korvane-service: [tid:"), std::string::npos);
    EXPECT_NE(korvane_test::ReadFile(logs.at("lines")).find("CreateSocketServer Error"), std::string::npos);
}
