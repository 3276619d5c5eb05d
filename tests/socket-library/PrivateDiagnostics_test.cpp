// Where a test program's lines go: nowhere unless the test captures them.
// Three writers: the program's own diagnostics code, libkorvanesocket's
// copy of it (linked into the library and hidden there), and syslog(3).
#include <gtest/gtest.h>
#include <syslog.h>

#include <csignal>
#include <glob.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Command.h"
#include "Diagnostics.h"
#include "KorvaneSocket.h"
#include "PrivateDiagnostics.h"
#include "Process.h"
#include "ShellQuote.h"
#include "SyslogCapture.h"
#include "TestSupport.h"

namespace {

using korvane_test::CaptureLog;
using korvane_test::LogCapture;
using korvane_test::SyslogMessage;

// One line from each writer, each with the given tag.
void WriteOneLineEach(const std::string& tag)
{
    SendDiagnostic(LOG_ERR, "program's own %s", tag.c_str());
    syslog(LOG_ERR, "syslog(3) %s", tag.c_str());
    KorvaneSocket client;
    int fd = -1;
    std::string rsp;
    (void) client.SendandWaitResponse(&fd, nullptr, &rsp, nullptr);  // "req or rsp is NULL!"
}

TEST(PrivateDiagnostics, LinesReachADevLogOnlyOnceTheTestAsksForThem)
{
    struct Case {
        const char* name;
        bool captured;  // the child asks for its lines
        std::vector<std::string> want;
    };
    const Case kCases[] = {
        {"a test that captures them gets all three", true, {"program's own captured", "syslog(3) captured", "SendandWaitResponse : req or rsp is NULL!"}},
        {"a test that does not: none, though /dev/log is there", false, {}},
    };
    for (const Case& c : kCases) {
        LogCapture log = CaptureLog([&] {
            if (!c.captured) {
                korvane_test::KeepDiagnosticsPrivate();
            }
            WriteOneLineEach(c.captured ? "captured" : "kept");
        });
        if (log.skipped) {
            GTEST_SKIP() << "needs root for a mount namespace with its own /dev/log";
        }
        ASSERT_TRUE(WIFEXITED(log.status) && WEXITSTATUS(log.status) == 0) << c.name;
        std::vector<std::string> got;
        for (const std::string& line : log.lines) {
            got.push_back(SyslogMessage(line));
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(PrivateDiagnostics, ATestThatNamesASocketGetsTheLinesThereAndGivesItBack)
{
    korvane_test::TempDir dir;
    const std::string path = dir.at("log");
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const korvane_test::UnixAddress address(path);
    ASSERT_EQ(bind(sock, address.get(), address.len), 0);
    const std::string before = DiagnosticSocket();
    SetDiagnosticSocket(path);
    SendDiagnostic(LOG_ERR, "to the named socket");
    char buf[512];
    ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(SyslogMessage(std::string(buf, static_cast<size_t>(n))), "to the named socket");
    SetDiagnosticSocket(before);
    EXPECT_EQ(DiagnosticSocket(), before);
    SendDiagnostic(LOG_ERR, "nowhere again");
    EXPECT_LT(recv(sock, buf, sizeof buf, MSG_DONTWAIT), 0);
    (void) close(sock);
}

// The stages devlog-watch --nowhere leaves under /tmp (none, when done).
size_t NowhereStages()
{
    glob_t g = {};
    size_t n = glob("/tmp/devlog-nowhere.*", 0, nullptr, &g) == 0 ? g.gl_pathc : 0;
    globfree(&g);
    return n;
}

// A program a test starts itself, under WithoutHostLog: whatever it sends
// to /dev/log reaches no logger - not even the watch that the whole test
// run may be under - and it stays the program the test started.
TEST(WithoutHostLog, LinesOfAProgramTheTestStartsReachNoLogger)
{
    if (korvane_test::WithoutHostLog().empty()) {
        GTEST_SKIP() << "needs a mount namespace without /dev/log (root, not in a plain chroot)";
    }
    const std::string watch = std::string(KORVANE_BINARY_DIR) + "/tests/devlog-watch";
    struct Case {
        const char* name;
        std::string command;  // run by sh under WithoutHostLog
        int status;           // its status, kept
    };
    const Case kCases[] = {
        {"logger(1) to /dev/log", "logger -t kv-nowhere -u /dev/log hello; exit 3", 3},
        {"a child in the background", "logger -t kv-nowhere hello & wait; exit 0", 0},
        {"a /dev/log made by hand", "test ! -e /dev/log && test -c /dev/null && test -e /dev/ptmx", 0},
    };
    for (const Case& c : kCases) {
        korvane_test::CommandResult r = korvane_test::RunCommand(
            watch + " -- " + korvane_test::WithoutHostLog() + "/bin/sh -c " + ShellQuote(c.command));
        EXPECT_EQ(r.status, c.status) << c.name << "\n"
                                      << r.err;
        EXPECT_EQ(r.err.find("line from"), std::string::npos) << c.name << "\n"
                                                              << r.err;
    }

    // The pid the test holds is the program's: the signal it sends is the
    // one the program gets, and /tmp keeps no stage of the namespace.
    korvane_test::TempDir dir;
    const size_t stages = NowhereStages();
    pid_t pid = korvane_test::StartProgram(korvane_test::WithoutHostLog(
        {"/bin/sh", "-c", "echo $$ > " + ShellQuote(dir.at("pid")) + "; exec sleep 30"}));
    korvane_test::ChildGuard guard(pid);
    ASSERT_GT(pid, 0);
    const std::string said = dir.at("pid");
    ASSERT_TRUE(korvane_test::WaitUntil([&] {
        const std::string text = korvane_test::ReadFile(said);
        return !text.empty() && text.back() == '\n';
    }));
    EXPECT_EQ(atoi(korvane_test::ReadFile(said).c_str()), pid);
    int status = guard.Stop(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(NowhereStages(), stages);
}

}  // namespace
