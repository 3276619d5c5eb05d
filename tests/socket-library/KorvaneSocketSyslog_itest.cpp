// The diagnostics KorvaneSocket writes to syslog. The calls run in a child
// process with a private mount namespace whose /dev holds a datagram socket
// of the test at /dev/log, so nothing reaches the host's log.

#include <gtest/gtest.h>
#include <memory>

#include "KorvaneSocket.h"
#include "SocketTestSupport.h"
#include "TestSupport.h"

using namespace korvane_test;

namespace {

::testing::Environment* const g_netns = ::testing::AddGlobalTestEnvironment(new OwnNetNamespace);

const int kSkipExit = 77;

struct LogLine {
    int priority;
    std::string text;   // the message behind "tag: "
    bool operator==(const LogLine& o) const { return priority == o.priority && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const LogLine& l)
{
    return os << "<" << l.priority << ">" << ::testing::PrintToString(l.text);
}

// Runs `body` in a child whose /dev/log is ours and returns the lines the
// child logged. Skips (returns false) where a mount namespace is not allowed.
bool CaptureSyslog(const std::function<void()>& body, std::vector<LogLine>* lines)
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
            _exit(kSkipExit);
        }
        int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, "/dev/log");
        if (bind(log, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            _exit(kSkipExit);
        }
        // A datagram socket queues only a few messages; drain it while the
        // body logs, or syslog() blocks.
        std::atomic<bool> done{false};
        std::thread reader([log, &done, &pipefd] {
            char buf[4096];
            for (;;) {
                pollfd p{log, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) {
                    if (done) {
                        return;
                    }
                    continue;
                }
                ssize_t n = recv(log, buf, sizeof(buf), 0);
                if (n <= 0) {
                    continue;
                }
                uint32_t len = static_cast<uint32_t>(n);
                if (write(pipefd[1], &len, sizeof(len)) != sizeof(len) || write(pipefd[1], buf, len) != n) {
                    _exit(1);
                }
            }
        });
        body();
        done = true;
        reader.join();
        _exit(0);
    }
    close(pipefd[1]);
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof(buf))) > 0) {
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipExit) {
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size_t pos = 0;
    while (pos + sizeof(uint32_t) <= bytes.size()) {
        uint32_t len;
        memcpy(&len, bytes.data() + pos, sizeof(len));
        std::string datagram = bytes.substr(pos + sizeof(len), len);
        pos += sizeof(len) + len;
        // "<14>Dec 21 08:46:57 tag: text"
        LogLine line;
        line.priority = atoi(datagram.c_str() + 1);
        size_t colon = datagram.find(": ");
        line.text = colon == std::string::npos ? datagram : datagram.substr(colon + 2);
        lines->push_back(line);
    }
    return true;
}

const int kErr = 11;    // LOG_USER | LOG_ERR
const int kInfo = 14;   // LOG_USER | LOG_INFO

TEST(KorvaneSocketSyslog, LinesOfARoundTripATimeoutAndTheFailures)
{
    TempDir dir;
    ScopedRoot root(dir.path());
    MakeDirs(dir.at("run"));
    std::vector<LogLine> lines;
    bool ran = CaptureSyslog(
        [&dir] {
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
        },
        &lines);
    if (!ran) {
        GTEST_SKIP() << "needs a private mount namespace (root)";
    }

    const std::vector<LogLine> want = {
        {kErr, "CreateTempClient:connect atservice error! [2:No such file or directory]"},
        {kErr, "CreateTempModemClient:connect modem service error! [111:Connection refused]"},
        {kErr, "CreateTempModemClient Error modemlog service type!"},
        {kInfo, "enter function SendOnlyOnce\n"},
        {kInfo, "enter function SendandWaitResponse\n"},
        // The key never reaches the log.
        {kInfo, "SendandWaitResponse : n = 43, write_req is korvanectl set ap gcry key ****************"},
        {kInfo, "SendandWaitResponse : n = 7, read_rsp is success"},
        {kInfo, "enter function CloseTempCLient\n"},
        {kInfo, "enter function SendOnlyOnce\n"},
        {kInfo, "enter function SendandWaitResponse\n"},
        {kInfo, "SendandWaitResponse : n = 25, write_req is korvanectl delete wcn log"},
        {kErr, "SendandWaitResponse : time out!"},
        {kInfo, "enter function CloseTempCLient\n"},
        {kInfo, "enter function SendandWaitResponse\n"},
        {kErr, "SendandWaitResponse : req or rsp is NULL!"},
    };
    EXPECT_EQ(lines, want);
}

}  // namespace
