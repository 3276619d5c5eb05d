// Diagnostic lines never wait on the system logger: a logger that does not
// read, is not there, or was restarted costs lines, never time, and the
// next line that gets through says how many were lost.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "Diagnostics.h"
#include "ServiceClient.h"
#include "TestSupport.h"

namespace {

// A logger's socket that the test reads when it likes.
class FakeLogger {
public:
    explicit FakeLogger(const std::string& path) : m_path(path)
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const korvane_test::UnixAddress address(path);
        (void) unlink(path.c_str());
        EXPECT_EQ(bind(m_fd, address.get(), address.len), 0);
    }
    ~FakeLogger()
    {
        (void) close(m_fd);
        (void) unlink(m_path.c_str());
    }
    // One datagram, when one waits.
    bool DrainOne()
    {
        char buf[4096];
        return recv(m_fd, buf, sizeof buf, 0) >= 0;
    }
    // Every datagram waiting now.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> lines;
        char buf[4096];
        ssize_t n;
        while ((n = recv(m_fd, buf, sizeof buf, 0)) >= 0) {
            lines.emplace_back(buf, static_cast<size_t>(n));
        }
        return lines;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

// The text behind "program: ".
std::string Text(const std::string& line)
{
    // A line without this head comes back whole, so a failed comparison shows what really arrived.
    std::string head = std::string(program_invocation_short_name) + ": ";
    size_t at = line.find(head);
    return at == std::string::npos ? line : line.substr(at + head.size());
}

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_before = DiagnosticSocket();
        SetDiagnosticSocket(m_socket);
        SetDiagnosticLevel(kDiagWarn);
        // A count left by an earlier test goes out before this one starts.
        FakeLogger flush(m_socket);
        SendDiagnostic(LOG_INFO, "start");
        ASSERT_EQ(DroppedDiagnostics(), 0u);
    }
    // Where the program's lines went before (never the host's /dev/log).
    void TearDown() override { SetDiagnosticSocket(m_before); }

    static void WaitForNoBacklog()
    {
        auto start = std::chrono::steady_clock::now();
        while (PendingDiagnostics() > 0 && korvane_test::SecondsSince(start) < 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(PendingDiagnostics(), 0u);
    }

    korvane_test::TempDir m_dir;
    const std::string m_socket = m_dir.at("log");
    std::string m_before;
};

TEST_F(Diagnostics, LinesLookLikeSyslogAndFollowTheLevel)
{
    FakeLogger logger(m_socket);
    DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "an error %d", 1);
    DiagnosticAt(kDiagWarn, LOG_WARNING, "a warning");
    DiagnosticAt(kDiagInfo, LOG_INFO, "trace, not at the warning level");
    // SendDiagnostic is not filtered by the level, unlike DiagnosticAt.
    SendDiagnostic(LOG_DAEMON | LOG_ERR, "whatever the level");
    SetDiagnosticLevel(kDiagNone);
    DiagnosticAt(kDiagError, LOG_ERR, "not even errors at level 0");

    std::vector<std::string> lines = logger.Drain();
    ASSERT_EQ(lines.size(), 3u);
    const std::regex kLine("<([0-9]+)>[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [^ :]+: (.*)");
    // The number is facility plus severity: LOG_USER 8 + LOG_ERR 3 = 11, and LOG_DAEMON 24 + 3 =
    // 27. The warning was sent without a facility and counts as user: 8 + 4 = 12.
    const char* const kWant[][2] = {{"11", "an error 1"}, {"12", "a warning"}, {"27", "whatever the level"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
        EXPECT_EQ(m[1].str(), kWant[i][0]);
        EXPECT_EQ(m[2].str(), kWant[i][1]);
    }
}

TEST_F(Diagnostics, LoggerThatDoesNotReadCostsLinesNotTime)
{
    FakeLogger logger(m_socket);
    const int kLines = 5000;
    for (int i = 0; i < kLines; ++i) {
        SendDiagnostic(LOG_ERR, "line %d", i);  // would block for good with syslog(3)
    }
    // The backlog goes once the logger has taken nothing of it for a while.
    WaitForNoBacklog();
    unsigned long dropped = DroppedDiagnostics();
    std::vector<std::string> taken = logger.Drain();
    ASSERT_GT(dropped, 0u) << "the logger's queue never filled";
    EXPECT_EQ(taken.size() + dropped, static_cast<size_t>(kLines));
    EXPECT_EQ(Text(taken.back()), "line " + std::to_string(taken.size() - 1)) << "the first lines got through, in order";

    SendDiagnostic(LOG_ERR, "after");
    std::vector<std::string> next = logger.Drain();
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(Text(next[0]), std::to_string(dropped) + " diagnostic lines dropped: the system logger did not take them");
    EXPECT_EQ(Text(next[1]), "after");
    EXPECT_EQ(DroppedDiagnostics(), 0u);
}

TEST_F(Diagnostics, LoggerThatReadsLosesNothingOfABurst)
{
    FakeLogger logger(m_socket);
    const int kLines = 3000;  // far more than the socket queue holds
    std::vector<std::string> got;
    std::thread reader([&] {
        // The time limit turns a lost line into a failed check below instead of a loop without
        // end.
        auto start = std::chrono::steady_clock::now();
        while (got.size() < static_cast<size_t>(kLines) && korvane_test::SecondsSince(start) < 20) {
            std::vector<std::string> some = logger.Drain();
            got.insert(got.end(), some.begin(), some.end());
            if (some.empty()) {
                std::this_thread::yield();
            }
        }
    });
    for (int i = 0; i < kLines; ++i) {
        SendDiagnostic(LOG_ERR, "burst %d", i);
    }
    // Only the reader touches the vector until it is joined, so the checks on it have to come
    // after this.
    reader.join();
    EXPECT_EQ(DroppedDiagnostics(), 0u);
    ASSERT_EQ(got.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; i += 500) {
        EXPECT_EQ(Text(got[i]), "burst " + std::to_string(i));
    }
}

// No line waits for the logger, whether it never reads or reads now and then
// (each line it takes would once have bought the next burst a fresh wait).
TEST_F(Diagnostics, NoLineWaitsForAStalledLogger)
{
    struct Case {
        const char* name;
        int read_every_ms;  // 0: never
    };
    const Case kCases[] = {{"never reads", 0}, {"reads one line now and then", 20}};
    for (const Case& c : kCases) {
        FakeLogger logger(m_socket);
        std::atomic<bool> sending(true);
        std::thread reader([&] {
            while (c.read_every_ms > 0 && sending) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.read_every_ms));
                (void) logger.DrainOne();
            }
        });
        // Counted, not timed: a second holds thousands of lines that wait
        // for nothing, and a few dozen where each line the logger does not
        // take waits for it (the socket queues about ten), however loaded
        // the machine.
        const int kLines = 20000;
        const int kWaitedForNothing = 1000;
        int sent = 0;
        auto begin = std::chrono::steady_clock::now();
        while (sent < kLines && korvane_test::SecondsSince(begin) < 1.0) {
            SendDiagnostic(LOG_ERR, "a command's line %d", sent);
            ++sent;
        }
        sending = false;
        reader.join();
        EXPECT_GE(sent, kWaitedForNothing) << c.name << ": lines waited for the logger";
        EXPECT_GT(DroppedDiagnostics() + PendingDiagnostics(), 0u) << c.name << ": the logger kept up";
        SetDiagnosticSocket(m_socket);  // the next case starts without a backlog
    }
}

TEST_F(Diagnostics, MissingAndRestartedLogger)
{
    // No socket exists at the path now, so each send fails at once and adds one to the count.
    for (int i = 0; i < 3; ++i) {
        SendDiagnostic(LOG_ERR, "nobody listens");
    }
    EXPECT_EQ(DroppedDiagnostics(), 3u);
    {
        FakeLogger logger(m_socket);
        SendDiagnostic(LOG_ERR, "one");
        std::vector<std::string> lines = logger.Drain();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(Text(lines[0]), "3 diagnostic lines dropped: the system logger did not take them");
        EXPECT_EQ(Text(lines[1]), "one");
    }
    // A logger started again makes a new socket under the same name.
    FakeLogger again(m_socket);
    // The sender last used a socket that is now gone. It has to find the new one within this call:
    // the line arrives, and alone, since nothing was counted as dropped.
    SendDiagnostic(LOG_ERR, "two");
    std::vector<std::string> lines = again.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Text(lines[0]), "two");
}

// Audit lines share the path but not the count: one the logger does not
// take (no logger, or a backlog given up on) is counted apart from the
// diagnostic lines, and the next audit line that gets through tells it.
TEST_F(Diagnostics, AuditLinesAreCountedApartAndToldInTheNextOne)
{
    const int kAudit = LOG_AUTHPRIV | LOG_NOTICE;
    EXPECT_EQ(SendAuditLine(kAudit, "audit: one"), 0u);
    EXPECT_EQ(SendAuditLine(kAudit, "audit: two"), 0u);
    SendDiagnostic(LOG_ERR, "nobody listens");
    EXPECT_EQ(DroppedAuditLines(), 2u);
    EXPECT_EQ(DroppedDiagnostics(), 1u);
    {
        FakeLogger logger(m_socket);
        EXPECT_EQ(SendAuditLine(kAudit, "audit: three"), 3u);
        std::vector<std::string> lines = logger.Drain();
        ASSERT_EQ(lines.size(), 1u) << "the diagnostics' notice waits for a diagnostic line";
        EXPECT_EQ(lines[0].substr(0, 4), "<" + std::to_string(kAudit) + ">");
        EXPECT_EQ(Text(lines[0]), "audit: three dropped_before=2");
        EXPECT_EQ(DroppedAuditLines(), 0u);
        EXPECT_EQ(DroppedDiagnostics(), 1u);
    }
    // Behind a burst the logger never reads, an audit line waits in the
    // backlog; given up on with it, it counts once, for itself.
    {
        FakeLogger logger(m_socket);
        for (int i = 0; i < 2000; ++i) {  // more than the queue, less than the backlog
            SendDiagnostic(LOG_ERR, "line %d", i);
        }
        EXPECT_GT(SendAuditLine(kAudit, "audit: behind the burst"), 0u);
        WaitForNoBacklog();
        EXPECT_EQ(DroppedAuditLines(), 1u);
        (void) logger.Drain();
        EXPECT_EQ(SendAuditLine(kAudit, "audit: after"), 2u);
        std::vector<std::string> lines = logger.Drain();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Text(lines[0]), "audit: after dropped_before=1");
        EXPECT_EQ(DroppedAuditLines(), 0u);
    }
}

}  // namespace
