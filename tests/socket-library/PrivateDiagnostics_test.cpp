// Where a test program's lines go: nowhere unless the test captures them.
// Three writers: the program's own diagnostics code, libkorvanesocket's
// copy of it (linked into the library and hidden there), and syslog(3).
#include <gtest/gtest.h>
#include <syslog.h>

#include "Diagnostics.h"
#include "KorvaneSocket.h"
#include "PrivateDiagnostics.h"
#include "SyslogCapture.h"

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

}  // namespace
