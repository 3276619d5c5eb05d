// "korvanectl set ap gcry key -": the key comes from standard input, never
// from the command line, where every user of the machine could read it in
// /proc/PID/cmdline. Against a test listener at the service socket path that
// looks, at the moment the request arrives, through the argument lists of
// every process for the key.

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <termios.h>

#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "Process.h"
#include "PseudoTerminal.h"

using namespace korvane_test;
using ::testing::HasSubstr;

namespace {

const std::string kKorvanectl = std::string(KORVANE_BINARY_DIR) + "/bin/korvanectl";
const char kSocket[] = "run/korvaneservice_socket";
const std::string kKey = "Abcdef0123456789";
const std::string kKeyRequest = "korvanectl set ap gcry key " + kKey;

// True when the argument list of some process holds `text`.
bool SomeArgvHolds(const std::string& text)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        ADD_FAILURE() << "cannot read /proc";
        return false;
    }
    bool found = false;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        std::string cmdline = ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
        if (cmdline.find(text) != std::string::npos) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

class KorvanectlKey : public ::testing::Test {
protected:
    KorvanectlKey() { MakeDirs(m_dir.at("run")); }

    std::string Env() const { return "KORVANE_ROOT=" + m_dir.path(); }

    // A listener that answers "success" and notes, when each request comes,
    // whether some process's arguments hold the key.
    void Listen()
    {
        m_service.reset(TestListener::OnPath(m_dir.at(kSocket)));
        ASSERT_EQ(m_service->BindError(), 0);
        m_service->Start([this](const std::string&) {
            m_key_in_argv = SomeArgvHolds(kKey);
            return std::string("success");
        });
    }

    // korvanectl WORDS with `input` as its standard input (a file: the key
    // is in no argument of any process on the way).
    CommandResult Run(std::initializer_list<std::string> words, const std::string& input)
    {
        WriteFile(m_dir.at("stdin"), input);
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$KEY_INPUT\"", kKorvanectl};
        argv.insert(argv.end(), words);
        return RunProgram(argv, {Env(), "KEY_INPUT=" + m_dir.at("stdin")});
    }

    TempDir m_dir;
    std::unique_ptr<TestListener> m_service;
    std::atomic<bool> m_key_in_argv{false};
};

}  // namespace

TEST_F(KorvanectlKey, KeyFromStandardInputIsSentAndNeverInArgv)
{
    Listen();
    const struct {
        const char* what;
        std::initializer_list<std::string> words;
        std::string input;
        std::string want_request;
        bool want_in_argv;
    } kCases[] = {
        {"one line", {"set", "ap", "gcry", "key", "-"}, kKey + "\n", kKeyRequest, false},
        {"no line end", {"set", "ap", "gcry", "key", "-"}, kKey, kKeyRequest, false},
        {"a CR LF line end", {"set", "ap", "gcry", "key", "-"}, kKey + "\r\n", kKeyRequest, false},
        {"only the first line", {"set", "ap", "gcry", "key", "-"}, kKey + "\nsecond line\n", kKeyRequest, false},
        // The service lower-cases the words; korvanectl sends them as typed.
        {"words in capitals", {"SET", "Ap", "GCRY", "key", "-"}, kKey + "\n", "korvanectl SET Ap GCRY key " + kKey,
         false},
        // The key on the command line still works, and every user sees it:
        // the look through /proc does find it there.
        {"key as a word", {"set", "ap", "gcry", "key", kKey}, "", kKeyRequest, true},
    };
    for (const auto& c : kCases) {
        m_service->ClearRequests();
        m_key_in_argv = !c.want_in_argv;
        CommandResult r = Run(c.words, c.input);
        EXPECT_EQ(r.status, 0) << c.what << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, "success") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(m_service->WaitRequests(1), std::vector<std::string>{c.want_request}) << c.what;
        EXPECT_EQ(m_key_in_argv, c.want_in_argv) << c.what;
    }
}

TEST_F(KorvanectlKey, MissingKeyIsWrongUsageAndSendsNothing)
{
    std::unique_ptr<TestListener> service(TestListener::OnPath(m_dir.at(kSocket)));
    ASSERT_EQ(service->BindError(), 0);
    for (const char* input : {"", "\n", "\r\n"}) {
        CommandResult r = Run({"set", "ap", "gcry", "key", "-"}, input);
        EXPECT_EQ(r.status, 64) << "input '" << input << "'";
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("no key on standard input"));
    }
    CommandResult r = Run({"set", "ap", "gcry", "key", "-"}, std::string(1100, 'a') + "\n");
    EXPECT_EQ(r.status, 64);
    EXPECT_THAT(r.err, HasSubstr("longer than 1024 bytes"));
    EXPECT_FALSE(service->HasPendingConnection());
}

// On a terminal the key is typed behind a prompt with the echo off, and the
// terminal gets its echo back afterwards, also when korvanectl is
// interrupted at the prompt.
TEST_F(KorvanectlKey, KeyTypedOnATerminalIsNotEchoed)
{
    Listen();
    // Held open by the test, so that the terminal's settings can be read
    // once korvanectl is gone.
    korvane_test::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Opened()) << strerror(errno);
    ASSERT_TRUE(terminal.Echoes());
    auto screen = [&terminal](const std::string& until, int ms) { return terminal.Screen(until, ms); };
    // korvanectl with the terminal as its standard input and error.
    auto start = [&]() {
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            int fd = open(terminal.name().c_str(), O_RDWR);
            int null = open("/dev/null", O_WRONLY);
            dup2(fd, 0);
            dup2(null, 1);
            dup2(fd, 2);
            putenv(strdup(Env().c_str()));
            execl(kKorvanectl.c_str(), kKorvanectl.c_str(), "set", "ap", "gcry", "key", "-", (char*) nullptr);
            _exit(127);
        }
        return pid;
    };

    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ChildGuard korvanectl(pid);
    std::string shown = screen("Key: ", 5000);
    ASSERT_THAT(shown, HasSubstr("Key: "));
    ASSERT_TRUE(terminal.Type(kKey + "\n"));
    int status = 0;
    ASSERT_TRUE(korvane_test::WaitExited(pid, &status)) << "the client still waits: " << shown;
    korvanectl.Release();
    shown += screen("\n", 500);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(m_service->WaitRequests(1), std::vector<std::string>{kKeyRequest});
    EXPECT_EQ(shown.find(kKey), std::string::npos) << "the terminal showed: " << shown;
    EXPECT_TRUE(terminal.Echoes()) << "the echo was left off";

    // Interrupted at the prompt: the echo comes back all the same.
    pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_THAT(screen("Key: ", 5000), HasSubstr("Key: "));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_TRUE(korvane_test::WaitExited(pid, &status)) << "the client still waits: " << shown;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(terminal.Echoes()) << "the echo was left off after an interrupt";
    EXPECT_EQ(m_service->Requests().size(), 1u);

}

TEST_F(KorvanectlKey, HelpTellsOfTheKeyFromStandardInput)
{
    CommandResult r = RunProgram({kKorvanectl, "--help"}, {Env()});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("ap gcry key KEY | ap gcry key -"));
    EXPECT_THAT(r.out, HasSubstr("\"set ap gcry key -\" reads the key from standard input"));
}
