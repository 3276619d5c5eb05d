// The diagnostics KorvaneSocket writes to syslog. The calls run under
// CaptureLog, in a child process with a private mount namespace whose
// /dev/log is a socket of the test, so nothing reaches the host's log.

#include <gtest/gtest.h>
#include <memory>

#include "KorvaneSocket.h"
#include "SocketTestSupport.h"
#include "SyslogCapture.h"
#include "TestSupport.h"

using namespace korvane_test;

namespace {

struct LogLine {
    int priority;
    std::string text;   // the message behind "tag: "
    bool operator==(const LogLine& o) const { return priority == o.priority && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const LogLine& l)
{
    return os << "<" << l.priority << ">" << ::testing::PrintToString(l.text);
}

const int kErr = 11;    // LOG_USER | LOG_ERR

TEST(KorvaneSocketSyslog, LinesOfARoundTripATimeoutAndTheFailures)
{
    TempDir dir;
    ScopedRoot root(dir.path());
    MakeDirs(dir.at("run"));
    LogCapture cap = CaptureLog([&dir] {
        KorvaneSocket client;
        timeval tv{0, 200000};
        std::string reply;

        // Nothing listens yet.
        int fd = -1;
        (void) client.CreateTempClient(&fd);
        (void) client.CreateTempModemClient(&fd, PELKMODEM_SERVICE);
        (void) client.CreateTempModemClient(&fd, static_cast<MODEM_SERIVCE_TYPE>(2));

        {
            std::unique_ptr<TestListener> service(TestListener::OnPath(dir.at("run/korvaneservice_socket")));
            service->Start(TestListener::REPLY, "success");
            std::string req = "korvanectl set ap gcry key 5081736294qwerpa";
            (void) client.SendOnlyOnce(&req, &reply, &tv);
        }
        (void) unlink(dir.at("run/korvaneservice_socket").c_str());
        {
            std::unique_ptr<TestListener> service(TestListener::OnPath(dir.at("run/korvaneservice_socket")));
            service->Start(TestListener::SILENT);
            std::string req = "korvanectl delete wcn log";
            (void) client.SendOnlyOnce(&req, &reply, &tv);
            (void) client.SendandWaitResponse(&fd, nullptr, &reply, &tv);
        }
    });
    if (cap.skipped) {
        GTEST_SKIP() << "needs a private mount namespace (root)";
    }
    EXPECT_TRUE(WIFEXITED(cap.status) && WEXITSTATUS(cap.status) == 0);
    std::vector<LogLine> lines;
    for (const std::string& raw : cap.lines) {
        lines.push_back({SyslogPriority(raw), SyslogMessage(raw)});
    }

    // The trace of every call is info, below the warnings-and-errors level a
    // client logs at; the failures are errors.
    const std::vector<LogLine> want = {
        {kErr, "CreateTempClient:connect atservice error! [2:No such file or directory]"},
        {kErr, "CreateTempModemClient:connect modem service error! [111:Connection refused]"},
        {kErr, "CreateTempModemClient Error modemlog service type!"},
        {kErr, "SendandWaitResponse : time out!"},
        {kErr, "SendandWaitResponse : req or rsp is NULL!"},
    };
    EXPECT_EQ(lines, want);
}

}  // namespace
