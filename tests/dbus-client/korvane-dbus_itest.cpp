// korvane-dbus as a user runs it, against the service on a private system
// bus with the board's policy.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "../service/ServiceProcess.h"
#include "Command.h"
#include "PrivateBus.h"
#include "Process.h"
#include "PseudoTerminal.h"

using korvane_test::AskService;
using korvane_test::CommandResult;
using korvane_test::FileExists;
using korvane_test::InvokerReply;
using korvane_test::PrivateBus;
using korvane_test::ReadFile;
using korvane_test::RunCommand;
using korvane_test::ServiceProcess;
using korvane_test::WriteFile;

namespace {

const std::string kClient = std::string(KORVANE_BINARY_DIR) + "/bin/korvane-dbus";

// What method mode prints for a command text and its reply.
std::string MethodOutput(const std::string& text, const std::string& reply)
{
    // The reply is printed twice, each time with a line feed added. A reply that ends in one
    // itself, such as "cmd error\n", is therefore followed by an empty line.
    return "===> send = " + text + "\n" + "Enter DealMethodCallback\n" + "DealMethodCallback:Got value :\n" + reply +
           "\n" + "===> receice= \n" + reply + "\n";
}

// Gives each test a running service on its own bus. The bus is declared before the service, so it
// is up first and goes away last.
class KorvaneDbus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.running());
        // Start returns the reason it could not run, or an empty string on success. Skipping in
        // SetUp keeps the test body from running.
        std::string why = m_service.Start();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        // Both waits are needed: the tests ask the socket for the expected reply, while the client
        // reaches the service by its bus name.
        ASSERT_TRUE(m_service.WaitForSocket());
        ASSERT_TRUE(m_bus.WaitForOwner("com.talvex.korvaneservice"));
    }

    PrivateBus m_bus{PrivateBus::kBoard};
    ServiceProcess m_service{"[Log]\nLevel = 4\n[System]\ndbus = 1\n"};
};

}  // namespace

TEST(KorvaneDbusUsage, NoArgumentPrintsTheUsageLine)
{
    CommandResult r = RunCommand(kClient);
    // Nothing was sent, yet the status is 0: a missing argument is not treated as a failed call.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "please input korvanectl params! \n");
}

// A call that goes nowhere is a failure a script can see: exit 1 and the
// reason on stderr; --help is answered without the bus.
TEST(KorvaneDbusUsage, FailedCallsExitNonZero)
{
    // The bus runs with no service on it, which is what makes the first case fail with
    // ServiceUnknown.
    PrivateBus bus(PrivateBus::kBoard);
    ASSERT_TRUE(bus.running());
    // An empty want_out skips the output comparison, and an empty want_err matches any stderr
    // because find returns 0 for it. The help case uses both and has its output checked after the
    // loop.
    const struct {
        const char* what;
        std::string command;
        int want_status;
        std::string want_out;
        const char* want_err;  // a part of stderr
    } kCases[] = {
        {"no service on the bus", kClient + " method korvanectl query system", 1,
         "===> send = korvanectl query system\n", "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"no bus at all",
         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus " + kClient + " method korvanectl query system", 1,
         "===> send = korvanectl query system\n", "dh_querymethod"},
        {"help", kClient + " --help", 0, "", ""},
    };
    for (const auto& c : kCases) {
        CommandResult r = RunCommand(c.command);
        EXPECT_EQ(r.status, c.want_status) << c.what << "\nstderr: " << r.err;
        if (!c.want_out.empty()) {
            EXPECT_EQ(r.out, c.want_out) << c.what;
        }
        EXPECT_NE(r.err.find(c.want_err), std::string::npos) << c.what << ": " << r.err;
    }
    CommandResult help = RunCommand(kClient + " --help");
    // rfind with position 0 matches only at the very start, so nothing may be printed before the
    // usage line.
    EXPECT_EQ(help.out.rfind("Usage: korvane-dbus MODE [WORD...]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.out.find("===> send"), std::string::npos) << "--help was sent as a command";
}

TEST_F(KorvaneDbus, MethodModePrintsTheReply)
{
    const std::string kText = "korvanectl query ap kernlog";
    std::string reply = AskService(m_service.socket_path(), kText);
    ASSERT_FALSE(reply.empty());
    // Any first word but "signal" is method mode.
    for (const char* mode : {"method", "x", "Signal"}) {
        CommandResult r = RunCommand(kClient + " " + mode + " korvanectl query ap kernlog");
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_EQ(r.out, MethodOutput(kText, reply)) << mode;
    }
}

// Scripts tell a refusal from an answer by the exit status alone, as with
// korvanectl: 5 when the reply ends in one of the service's failure texts.
TEST_F(KorvaneDbus, MethodModeExitsFiveOnARefusal)
{
    const struct {
        const char* text;
        int want_status;
    } kCases[] = {
        {"korvanectl query version", 0},
        {"korvanectl query ap kernlog", 0},
        {"korvanectl set ap kernlog level 9", 5},
    };
    for (const auto& c : kCases) {
        std::string reply = AskService(m_service.socket_path(), c.text);
        CommandResult r = RunCommand(kClient + " method " + c.text);
        EXPECT_EQ(r.status, c.want_status) << c.text << " answered " << reply;
        EXPECT_EQ(r.out, MethodOutput(c.text, reply)) << c.text;
    }
}

TEST_F(KorvaneDbus, NoCommandWordsSendAnEmptyText)
{
    // The common handler does not know an empty command.
    CommandResult r = RunCommand(kClient + " x");
    EXPECT_EQ(r.status, 5) << "a refusal";
    EXPECT_EQ(r.out, MethodOutput("", "cmd error\n"));
    EXPECT_EQ(InvokerReply(""), "cmd error\n");
}

TEST_F(KorvaneDbus, WordsKeepTheirBlanks)
{
    const std::string kText = "korvanectl  query ap kernlog";
    CommandResult r = RunCommand(kClient + " method 'korvanectl ' query 'ap kernlog'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, MethodOutput(kText, AskService(m_service.socket_path(), kText)));
    EXPECT_TRUE(m_service.log().WaitFor("MethodCallback:Enter, req : " + kText));
}

TEST_F(KorvaneDbus, SignalModeWithoutASignalFrontEndEndsAfterTenSeconds)
{
    CommandResult r = RunCommand(kClient + " signal korvanectl query system");
    // No reply signal came: a failure.
    EXPECT_EQ(r.status, 1);
    // The lower bound shows that the client really waited its ten seconds; the upper one leaves
    // room for start-up on a slow machine.
    EXPECT_GE(r.seconds, 9.8);
    EXPECT_LT(r.seconds, 13.0);
    const std::string kStart = "===> send = korvanectl query system\nEnter ReadThreadFunc\n";
    // Must be an ASSERT: substr below throws if the output is shorter than kStart.
    ASSERT_EQ(r.out.compare(0, kStart.size(), kStart), 0) << r.out;
    // Its own request passes its listener when the rule was in place first.
    std::string rest = r.out.substr(kStart.size());
    EXPECT_TRUE(rest == "" || rest == "Enter DealSignalCallback\n") << rest;
    // The service took no signal request, so the wait ended for lack of an answer.
    EXPECT_EQ(m_service.log().Count("SignalCallback:Enter, req : korvanectl query system"), 0);
}

TEST(KorvaneDbusSignal, SignalModeEndsWithTheReplySignal)
{
    PrivateBus bus(PrivateBus::kBoard);
    ASSERT_TRUE(bus.running());
    korvane_test::TempDir root;
    korvane_test::ScopedRoot guard(root.path());
    korvane_test::SyslogCapture log;
    std::string why;
    pid_t pid = korvane_test::StartSignalFrontEnd(log, &why);
    if (pid < 0) {
        GTEST_SKIP() << why;
    }
    korvane_test::ChildGuard front_end(pid);
    ASSERT_TRUE(bus.WaitForMatchRule("interface='com.talvex.korvaneservice'"));
    const std::string kText = "korvanectl query cp status";
    std::string reply = InvokerReply(kText);
    CommandResult r = RunCommand(kClient + " signal " + kText);
    (void) front_end.Stop();
    // "Type CP Unsupport": a refusal, told by the status as in method mode.
    EXPECT_EQ(reply, "Type CP Unsupport");
    EXPECT_EQ(r.status, 5);
    EXPECT_LT(r.seconds, 5.0) << "the reply ends the wait";
    const std::string kStart = "===> send = " + kText + "\nEnter ReadThreadFunc\n";
    const std::string kEnd = "Enter DealSignalCallback\nDealSignalCallback Got value : \n" + reply + "\n" +
                             "===> receice= \n" + reply + "\n";
    ASSERT_GE(r.out.size(), kStart.size() + kEnd.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, kStart.size()), kStart);
    EXPECT_EQ(r.out.substr(r.out.size() - kEnd.size()), kEnd);
    // Between them at most the client's own request, seen and passed over.
    std::string middle = r.out.substr(kStart.size(), r.out.size() - kStart.size() - kEnd.size());
    EXPECT_TRUE(middle == "" || middle == "Enter DealSignalCallback\n") << middle;
}

// "key -" reads the key from standard input, as korvanectl does; the key
// is stored with the case it was typed in, and korvane-dbus shows it in
// nothing it prints, given as a word or on standard input.
TEST_F(KorvaneDbus, KeyFromStandardInputIsStoredAsTypedAndNeverShown)
{
    const std::string kKey = "ABCDefgh12345678";
    const std::string keyfile = m_service.root().at("mnt/userdata/data/keyfile");
    const std::string input = m_service.root().at("key.input");
    WriteFile(input, kKey + "\n");
    const struct {
        const char* what;
        std::string command;
    } kCases[] = {
        {"key from standard input", kClient + " method korvanectl set ap gcry key - < " + input},
        {"key as a word", kClient + " method korvanectl set ap gcry key " + kKey},
    };
    for (const auto& c : kCases) {
        (void) unlink(keyfile.c_str());
        CommandResult r = RunCommand(c.command);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, MethodOutput("korvanectl set ap gcry key ****************", "success")) << c.what;
        EXPECT_EQ(r.err.find(kKey), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFile(keyfile), kKey) << c.what;
    }
    // No key on standard input: wrong usage, nothing sent.
    WriteFile(input, "\n");
    (void) unlink(keyfile.c_str());
    CommandResult r = RunCommand(kClient + " method korvanectl set ap gcry key - < " + input);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no key on standard input"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(keyfile));
}

// On a terminal the key is typed behind the prompt with the echo off: the
// terminal never shows it, and has its echo back afterwards.
TEST_F(KorvaneDbus, KeyTypedOnATerminalIsNotEchoed)
{
    const std::string kKey = "Terminal12345678";
    // Held open, so that the terminal's settings can be read afterwards.
    korvane_test::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Opened()) << strerror(errno);
    ASSERT_TRUE(terminal.Echoes());
    auto screen = [&terminal](const std::string& until, int ms) { return terminal.Screen(until, ms); };
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(terminal.name().c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(kClient.c_str(), kClient.c_str(), "method", "korvanectl", "set", "ap", "gcry", "key", "-",
              (char*) nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Ended on every way out of the test, a failed assertion included.
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            if (pid > 0) {
                (void) kill(pid, SIGKILL);
                (void) waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};
    std::string shown = screen("Key: ", 5000);
    EXPECT_NE(shown.find("Key: "), std::string::npos) << shown;
    ASSERT_TRUE(terminal.Type(kKey + "\n"));
    shown += screen("===> receice= ", 10000);
    shown += screen("success", 2000);
    int status = 0;
    ASSERT_TRUE(korvane_test::WaitExited(pid, &status)) << "the client still waits: " << shown;
    reap.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << shown;
    EXPECT_EQ(shown.find(kKey), std::string::npos) << "the terminal showed: " << shown;
    EXPECT_NE(shown.find("===> send = korvanectl set ap gcry key ****************"), std::string::npos) << shown;
    EXPECT_EQ(ReadFile(m_service.root().at("mnt/userdata/data/keyfile")), kKey);
    EXPECT_TRUE(terminal.Echoes()) << "the echo was left off";
}
