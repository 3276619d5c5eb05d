// The audit trail of the real service: one authpriv.notice line for every
// changing command from the socket and D-Bus and for a peer the socket
// refuses, exact apart from the pid and the time taken; never a key; and,
// on a sandbox board with the real rsyslogd, the lines in the board's audit
// log, the dropped ones counted while rsyslogd is stopped and told once it
// runs again.

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "SandboxBoard.h"
#include "PrivateBus.h"
#include "ServiceProcess.h"

using korvane_test::AskService;
using korvane_test::CommandResult;
using korvane_test::SandboxBoard;
using korvane_test::PrivateBus;
using korvane_test::ReadFile;
using korvane_test::RunCommand;
using korvane_test::RunShell;
using korvane_test::ServiceLogsToTheBoard;
using korvane_test::ServiceProcess;
using korvane_test::WaitUntil;

namespace {

const char kDbusOnIni[] = "[Log]\nLevel = 4\n[System]\ndbus = 1\n";
const char kKey[] = "7261890354zxcvbn";

// The pid and the milliseconds of an audit line: the rest is exact.
std::string Normalised(const std::string& line)
{
    static const std::regex pid(" pid=[0-9]+ "), ms(" ms=[0-9]+");
    return std::regex_replace(std::regex_replace(line, pid, " pid=N "), ms, " ms=N");
}

class AuditTrail : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.running());
        std::string why = m_service.Start();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(m_service.WaitForSocket());
        ASSERT_TRUE(m_bus.WaitForOwner("com.talvex.korvaneservice")) << m_service.log().Dump();
    }

    // The audit lines so far, normalised, and whether each came as
    // authpriv.notice.
    std::vector<std::string> AuditLines(bool* all_notice)
    {
        std::vector<std::string> lines;
        *all_notice = true;
        for (const auto& r : m_service.log().Records()) {
            if (r.text.compare(0, 7, "audit: ") == 0) {
                lines.push_back(Normalised(r.text));
                *all_notice = *all_notice && r.priority == (LOG_AUTHPRIV | LOG_NOTICE);
            }
        }
        return lines;
    }
    bool WaitForAuditLines(size_t n)
    {
        bool notice;
        return WaitUntil([&] { return AuditLines(&notice).size() >= n; }, 10, 50);
    }

    // One command from a process of uid and gid 65534: its reply ("" when
    // the service closed the connection unread).
    std::string AskAsNobody(const std::string& request)
    {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            (void) close(out[0]);
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0) {
                _exit(2);
            }
            std::string reply = AskService(m_service.socket_path(), request, 1000);
            (void) write(out[1], reply.data(), reply.size());
            _exit(0);
        }
        (void) close(out[1]);
        std::string got;
        char buf[256];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(n));
        }
        (void) close(out[0]);
        int status = 0;
        (void) waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client could not become uid 65534";
        return got;
    }

    PrivateBus m_bus{PrivateBus::kBoard};
    ServiceProcess m_service{kDbusOnIni};
};

CommandResult SendCmd(const std::string& text)
{
    return RunCommand("dbus-send --system --print-reply=literal --reply-timeout=10000"
                      " --dest=com.talvex.korvaneservice /com/talvex/korvaneservice"
                      " com.talvex.korvaneservice.sendcmd string:" +
                      ShellQuote(text));
}

TEST_F(AuditTrail, OneLineForEachChangeFromEitherFrontEndAndForARefusedPeer)
{
    // Anyone may reach the socket file; the service's own check refuses.
    ASSERT_EQ(chmod(m_service.root().root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_service.root().at("run").c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_service.socket_path().c_str(), 0666), 0);

    const std::string socket = m_service.socket_path();
    struct Step {
        const char* how;  // "socket", "dbus", "nobody"
        std::string request;
        std::string line;  // the audit line it leaves, "" for none
    } const steps[] = {
        {"socket", "korvanectl set ap kernlog rotate 7",
         "audit: via=socket uid=0 pid=N program=Audit_itest command=\"korvanectl set ap kernlog rotate 7\" "
         "verdict=success ms=N"},
        {"socket", "korvanectl query ap kernlog", ""},
        {"socket", std::string("korvanectl set ap gcry key ") + kKey,
         "audit: via=socket uid=0 pid=N program=Audit_itest command=\"korvanectl set ap gcry key "
         "****************\" verdict=success ms=N"},
        {"socket", "korvanectl set ap kernlog logmaxsize 4096",
         "audit: via=socket uid=0 pid=N program=Audit_itest command=\"korvanectl set ap kernlog logmaxsize 4096\" "
         "verdict=refused ms=N"},
        // A plan changes nothing and leaves no line.
        {"dbus", "dryrun korvanectl set ap kernlog rotate 8", ""},
        {"dbus", "korvanectl set ap syslog rotate 4",
         "audit: via=dbus uid=0 pid=N program=dbus-send command=\"korvanectl set ap syslog rotate 4\" "
         "verdict=success ms=N"},
        {"nobody", "korvanectl set ap userlog rotate 3",
         "audit: via=socket uid=65534 pid=N program=Audit_itest command=\"\" verdict=refused ms=N"},
    };
    std::vector<std::string> expected;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        if (std::string(s.how) == "socket") {
            EXPECT_NE(AskService(socket, s.request, 10000), "");
        } else if (std::string(s.how) == "dbus") {
            CommandResult r = SendCmd(s.request);
            EXPECT_EQ(r.status, 0) << r.out;
            if (s.line.empty()) {
                EXPECT_NE(r.out.find("\n+    rotate 8\n"), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("\nrun: none\nreply:\nsuccess"), std::string::npos) << r.out;
            }
        } else {
            EXPECT_EQ(AskAsNobody(s.request), "") << "a stranger was answered";
        }
        if (!s.line.empty()) {
            expected.push_back(s.line);
            EXPECT_TRUE(WaitForAuditLines(expected.size())) << m_service.log().Dump();
        }
    }
    // A query leaves none, however long one waits.
    usleep(300 * 1000);
    bool notice = false;
    auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) {
            text += l + "\n";
        }
        return text;
    };
    EXPECT_EQ(joined(AuditLines(&notice)), joined(expected));
    EXPECT_TRUE(notice) << "an audit line came under another facility or level";
    for (const auto& r : m_service.log().Records()) {
        EXPECT_EQ(r.text.find(kKey), std::string::npos) << "the key shows in: " << r.text;
    }
}

// On a sandbox board: the lines land in the board's audit log, which
// korvanectl history shows; while rsyslogd is stopped a command is still
// answered, its line is counted as dropped (query audit, status), and the
// next line that gets through tells how many.
TEST(AuditBoard, DroppedWhileRsyslogdIsStoppedAndToldWhenItRunsAgain)
{
    if (!ServiceLogsToTheBoard()) {
        GTEST_SKIP() << "the service's lines reach the board's rsyslogd only from a mount namespace of its own";
    }
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string audit = board.at("var/log/korvane/auth.log");
    auto has_line = [&](const std::string& text) {
        return WaitUntil([&] { return ReadFile(audit).find(text) != std::string::npos; }, 20, 50);
    };

    EXPECT_EQ(board.Ask("set ap kernlog rotate 7"), "success");
    ASSERT_TRUE(has_line("command=\"korvanectl set ap kernlog rotate 7\" verdict=success"))
        << ReadFile(board.at("mnt/data/log/syslog"));
    struct stat st;
    ASSERT_EQ(stat(audit.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the audit log is readable by others";
    std::string history = board.Ask("history -n 1");
    EXPECT_NE(history.find(" korvane-service: audit: via=socket uid=0 pid="), std::string::npos) << history;
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
    std::string json = RunCommand("KORVANE_ROOT=" + ShellQuote(board.root()) + " " +
                                  ShellQuote(korvane_test::BinDir() + "/korvanectl") + " --json history -n 1")
                           .out;
    EXPECT_NE(json.find("\"command\":\"korvanectl set ap kernlog rotate 7\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"verdict\":\"success\""), std::string::npos) << json;

    const std::string env = "KORVANE_ROOT=" + ShellQuote(board.root()) + " ";
    ASSERT_EQ(RunShell(env + ShellQuote(board.at("etc/init.d/syslog")) + " stop >/dev/null 2>&1"), 0);
    EXPECT_EQ(board.Ask("set ap kernlog rotate 6"), "success");
    EXPECT_EQ(board.Ask("query audit"), "audit dropped:1\n");
    EXPECT_NE(board.Ask("status").find("audit trail: 1 line dropped\n"), std::string::npos);

    ASSERT_EQ(RunShell(env + ShellQuote(board.at("etc/init.d/syslog")) + " start >/dev/null 2>&1"), 0);
    EXPECT_EQ(board.Ask("set ap kernlog rotate 5"), "success");
    EXPECT_TRUE(has_line("command=\"korvanectl set ap kernlog rotate 5\" verdict=success ms="));
    EXPECT_TRUE(has_line(" dropped_before=1\n")) << ReadFile(audit);
    EXPECT_EQ(ReadFile(audit).find("rotate 6"), std::string::npos) << "a dropped line reached the log";
    EXPECT_EQ(board.Ask("query audit"), "audit dropped:0\n");
}

}  // namespace
