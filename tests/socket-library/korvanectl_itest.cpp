// korvanectl as a script sees it: its output and exit status, against a test
// listener at the service socket path and against the real korvane-service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

#include "SocketTestSupport.h"
#include "TestSupport.h"

using namespace korvane_test;
using ::testing::AnyOf;
using ::testing::HasSubstr;

namespace {

// The build passes KORVANE_BINARY_DIR as a macro, so the tests run the programs of their own build
// tree and not ones installed on the machine.
const std::string kKorvanectl = std::string(KORVANE_BINARY_DIR) + "/bin/korvanectl";
const std::string kService = std::string(KORVANE_BINARY_DIR) + "/bin/korvane-service";
// Relative to the device root: tests reach it through m_dir.at(), and KORVANE_ROOT makes
// korvanectl look under the same directory.
const char kSocket[] = "run/korvaneservice_socket";
const char kSilenceNote[] = "an empty reply and a silent service look alike";

// Puts the program's path ahead of the words, since RunProgram takes the whole argument list:
// {"query", "system"} becomes korvanectl, query, system. An empty list leaves the path alone,
// which is how the usage test runs korvanectl without words.
std::vector<std::string> Args(std::initializer_list<std::string> words)
{
    std::vector<std::string> args{kKorvanectl};
    args.insert(args.end(), words);
    return args;
}

class KorvanectlTest : public ::testing::Test {
protected:
    // Binding a Unix socket creates no directories, so run/ has to exist before a listener or the
    // real service binds there.
    KorvanectlTest() { MakeDirs(m_dir.at("run")); }

    std::string Env() const { return "KORVANE_ROOT=" + m_dir.path(); }

    TempDir m_dir;
};

// Each row is one korvanectl run against a fresh listener, or against none, checked for its exit
// status, both output streams, its duration where it times out, and the request that arrived.
TEST_F(KorvanectlTest, OutcomesAgainstATestListener)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool listening;
        TestListener::Behaviour behaviour;
        std::string reply;
        // A 1 here also turns on the duration check below, whose bounds fit only rows with a
        // timeout of 0.3 s.
        int want_exit;
        std::string want_out;
        std::string want_err;    // a part of stderr; "" for none at all
        // The whole request as the listener gets it: options and the "--" are not part of it. It
        // may be nullptr only where listening is false, because a std::string is built from it
        // otherwise.
        const char* want_request;
    };
    const Case kCases[] = {
        {"reply printed exactly", Args({"query", "ap", "kernlog"}), true, TestListener::REPLY,
         "Status:enable\nPath:/mnt/data/log/\nlevel:6\nsize:10\nrotate:5\ncompress:1\n", 0,
         "Status:enable\nPath:/mnt/data/log/\nlevel:6\nsize:10\nrotate:5\ncompress:1\n", "",
         "korvanectl query ap kernlog"},
        {"reply without a line feed", Args({"delete", "all"}), true, TestListener::REPLY, "success", 0,
         "success", "", "korvanectl delete all"},
        {"words after -- are words", Args({"--", "set", "ap", "logdir", "path", "/mnt/media/log"}), true,
         TestListener::REPLY, "success", 0, "success", "", "korvanectl set ap logdir path /mnt/media/log"},
        {"timeout", Args({"--timeout", "0.3", "delete", "wcn", "log"}), true, TestListener::SILENT, "", 1, "",
         kSilenceNote, "korvanectl delete wcn log"},
        {"timeout given with =", Args({"--timeout=0.3", "query", "wcn", "foo"}), true, TestListener::SILENT,
         "", 1, "", "no reply within 0.3 seconds", "korvanectl query wcn foo"},
        {"service hangs up", Args({"query", "system"}), true, TestListener::HANGUP, "", 3, "",
         "broke before a reply came", "korvanectl query system"},
        {"nothing listening", Args({"query", "system"}), false, TestListener::REPLY, "", 2, "",
         "cannot reach korvane-service at " + m_dir.path() + "/run/korvaneservice_socket: "
         "No such file or directory", nullptr},
    };
    // The path is cleared before each row: a leftover socket file would make the next bind fail,
    // and the last row needs the file gone to get "No such file or directory" and not a refused
    // connection.
    for (const Case& c : kCases) {
        (void) unlink(m_dir.at(kSocket).c_str());
        std::unique_ptr<TestListener> service;
        if (c.listening) {
            service.reset(TestListener::OnPath(m_dir.at(kSocket)));
            ASSERT_EQ(service->BindError(), 0);
            service->Start(c.behaviour, c.reply);
        }
        CommandResult r = RunProgram(c.args, {Env()});
        EXPECT_EQ(r.status, c.want_exit) << c.what << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, c.want_out) << c.what;
        // HasSubstr("") matches any text, so a row that wants a silent standard error needs the
        // exact comparison.
        if (c.want_err.empty()) {
            EXPECT_EQ(r.err, "") << c.what;
        } else {
            EXPECT_THAT(r.err, HasSubstr(c.want_err)) << c.what;
        }
        // The lower bound leaves 10 ms for timer rounding below 0.3 s. The upper one stays under
        // the 2 s default, and so under the 5 s of a query too, which makes an ignored --timeout
        // show in either row.
        if (c.want_exit == 1) {
            EXPECT_GE(r.seconds, 0.29) << c.what;
            EXPECT_LT(r.seconds, 1.9) << c.what << ": the default of 2 s was used";
        }
        // Rows that end in a timeout or a hangup are checked as well: korvanectl has to have sent
        // its request before it gave up.
        if (service) {
            EXPECT_EQ(service->WaitRequests(1), std::vector<std::string>{c.want_request}) << c.what;
        }
    }
}

// A query waits the quick wait by default (the other kinds are in the
// table of ReplyWait_test).
TEST_F(KorvanectlTest, DefaultTimeoutOfAQueryIsFiveSeconds)
{
    std::unique_ptr<TestListener> service(TestListener::OnPath(m_dir.at(kSocket)));
    service->Start(TestListener::SILENT);
    CommandResult r = RunProgram(Args({"query", "wcn", "foo"}), {Env()});
    EXPECT_EQ(r.status, 1);
    // The window is narrow below and wide above: 10 ms for rounding, but 1.5 s for starting the
    // program on a busy machine.
    EXPECT_GE(r.seconds, 4.99);
    EXPECT_LT(r.seconds, 6.5);
    EXPECT_THAT(r.err, HasSubstr("no reply within 5 seconds"));
}

TEST_F(KorvanectlTest, WrongUsageSendsNothing)
{
    // The listener is bound but Start is not called, so a connection made by mistake stays in the
    // queue for the check at the end.
    std::unique_ptr<TestListener> service(TestListener::OnPath(m_dir.at(kSocket)));
    ASSERT_EQ(service->BindError(), 0);
    // In the last row the path alone, 1010 characters, is under the limit. With "korvanectl set ap
    // logdir path " before it, 30 more, the request comes to 1040, so the row shows that the whole
    // command is measured.
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* want_err;
    } kCases[] = {
        {"no words", Args({}), "no command words given"},
        {"only options", Args({"--timeout", "1"}), "no command words given"},
        {"timeout without a value", Args({"--timeout"}), "--timeout needs a number of seconds"},
        {"timeout not a number", Args({"--timeout", "soon", "query", "system"}), "positive number of seconds"},
        {"timeout zero", Args({"--timeout", "0", "query", "system"}), "positive number of seconds"},
        {"timeout negative", Args({"--timeout", "-1", "query", "system"}), "positive number of seconds"},
        {"unknown option", Args({"--verbose", "query", "system"}), "unknown option --verbose"},
        // The service would run each 1024-byte piece as a command of its own.
        {"longer than one read of the service", Args({"set", "ap", "logdir", "path", std::string(1010, 'a')}),
         "longer than 1024 bytes"},
    };
    for (const auto& c : kCases) {
        CommandResult r = RunProgram(c.args, {Env()});
        // 64 is EX_USAGE of sysexits.h, apart from the low codes that tell how an exchange with
        // the service ended.
        EXPECT_EQ(r.status, 64) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_THAT(r.err, HasSubstr(c.want_err)) << c.what;
    }
    // One look after the loop covers all rows, since nothing has accepted a connection in between.
    EXPECT_FALSE(service->HasPendingConnection());
}

TEST_F(KorvanectlTest, HelpListsTheCommandGroupsAndTheExitCodes)
{
    // No listener is started here: the help has to come without a service.
    CommandResult r = RunProgram(Args({"--help"}), {Env()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The parts carry their column spacing, so a change of the help's layout fails here as well as
    // a missing entry.
    for (const char* part : {"Usage: korvanectl [--timeout SECONDS] [--json] [--raw] WORD...", "  query    system", "  set      ap LOG",
                             "  delete   all", "start system | stop system | restart system", "package all",
                             "copylog path DIR", "docs/commands.md", "  1   no reply within the timeout",
                             "  2   the service socket cannot be reached", "  5   refused", "korvanectl show LOG",
                             "korvanectl follow LOG", "--version"}) {
        EXPECT_THAT(r.out, HasSubstr(part));
    }
    // "delete wcn log" gets no reply at all: not offered.
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("wcn log\n")));
}

// The real korvane-service, on a device root of the test. It runs in a
// mount namespace of its own whose /dev has the usual devices but no log
// socket, so its diagnostics reach no host log.
class KorvanectlServiceTest : public KorvanectlTest {
protected:
    void SetUp() override
    {
        // Tries out the very step the service's start needs. After a skip the test body does not
        // run, but TearDown still does, with m_pid at -1.
        if (RunShell("unshare -m true 2>/dev/null") != 0) {
            GTEST_SKIP() << "needs a private mount namespace (root) to keep the service off the host's log";
        }
        WriteFile(m_dir.at("etc/korvaneservice/system.ini"), "[Log]\nLevel = 3\n[System]\ndbus = 0\n");
        MakeDirs(m_dir.at("dev"));
        // A bind mount needs an existing target, hence the empty file for each device. The last
        // mount must be --rbind: a plain bind would leave the device mounts behind and show the
        // empty files in /dev. With set -e a failed mount ends the script before the service can
        // start on the host's /dev. $0 is kService, the argument after the script.
        std::string script =
            "set -e; d=\"$KORVANE_ROOT/dev\"; "
            "for n in null zero full random urandom tty; do : > \"$d/$n\"; mount --bind \"/dev/$n\" \"$d/$n\"; done; "
            "mount --rbind \"$d\" /dev; exec \"$0\"";
        // unshare and the shell each exec the next program, so m_pid becomes the service itself
        // and signals sent to it reach no wrapper. Private propagation keeps the mounts out of the
        // host's namespace.
        m_pid = StartProgram({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, kService},
                             {Env()}, m_dir.at("service.log"));
        // The socket file is the sign that the service is up; without the wait the first request
        // could come before the bind.
        ASSERT_TRUE(WaitForFile(m_dir.at(kSocket))) << ReadFile(m_dir.at("service.log"));
    }

    void TearDown() override
    {
        // kill() with -1 would signal every process the user may signal, so the guard matters
        // after a skipped SetUp and after a test that stopped the service itself.
        if (m_pid > 0) {
            // A stopped process acts on no signal but SIGKILL until it is continued; on a running
            // service this changes nothing.
            kill(m_pid, SIGCONT);
            // The service has no orderly shutdown: it runs until it is killed.
            (void) StopProgram(m_pid);
        }
    }

    pid_t m_pid = -1;
};

TEST_F(KorvanectlServiceTest, RepliesOfTheService)
{
    const struct {
        std::vector<std::string> args;
        std::string want;
    } kCases[] = {
        {Args({"query", "cp", "modem"}), "Type CP Unsupport"},
        {Args({"query"}), " cmd format error"},
    };
    for (const auto& c : kCases) {
        CommandResult r = RunProgram(c.args, {Env()});
        // Both are refusals: printed as they came, exit 5.
        EXPECT_EQ(r.status, 5) << c.want << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, c.want);
        EXPECT_EQ(r.err, "");
    }
    CommandResult version = RunProgram(Args({"query", "version"}), {Env()});
    EXPECT_EQ(version.status, 0);
    // The base reply until the system handler answers with the versions.
    EXPECT_THAT(version.out, AnyOf("Query OK", "Rsyslog:8.2202\n Korvane:1.0\n"));
}

TEST_F(KorvanectlServiceTest, SilentServiceTimesOutAndAStoppedOneIsUnreachable)
{
    // A stopped process still has its socket: the connection is queued and
    // no reply comes.
    ASSERT_EQ(kill(m_pid, SIGSTOP), 0);
    // The result is kept and checked only after SIGCONT, so a failed expectation cannot leave the
    // service stopped.
    CommandResult silent = RunProgram(Args({"--timeout", "0.5", "query", "version"}), {Env()});
    ASSERT_EQ(kill(m_pid, SIGCONT), 0);
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.out, "");
    EXPECT_THAT(silent.err, HasSubstr(kSilenceNote));
    EXPECT_GE(silent.seconds, 0.49);

    // Killed, it leaves its socket file behind, and nobody answers there.
    (void) StopProgram(m_pid);
    // Keeps TearDown from signalling a process id that is no longer the service's and may have
    // been given out again.
    m_pid = -1;
    // The file must still be there for this case to differ from "nothing listening" in the table:
    // connecting gives "Connection refused" and not "No such file or directory", with exit 2 for
    // both.
    ASSERT_TRUE(FileExists(m_dir.at(kSocket)));
    CommandResult gone = RunProgram(Args({"query", "version"}), {Env()});
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.err, "korvanectl: cannot reach korvane-service at " + m_dir.at(kSocket) +
                            ": Connection refused\n");
}

}  // namespace
