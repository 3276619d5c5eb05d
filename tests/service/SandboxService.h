#ifndef KORVANE_TEST_SANDBOXSERVICE_H
#define KORVANE_TEST_SANDBOXSERVICE_H

// The real korvane-service on a sandbox board, for the crash, abuse and
// memory tests: `korvane-sandbox DIR create`, `start --no-service
// --no-modem` (the host's real rsyslogd on the board's configuration), and
// the service started by the test itself, so that the test holds its pid and
// may run it under valgrind or kill it at any moment.
//
// The service runs in a mount namespace of its own whose /dev is the board's
// DIR/dev with the usual device nodes bound in: its /dev/log is the board's
// rsyslogd socket, never the host's. That needs root; without it Usable() is
// false and the tests skip.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Process.h"
#include "Sandbox.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace korvane_test {

// One client connection to the service socket.
class ServiceConnection {
public:
    explicit ServiceConnection(const std::string& socket_path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
        m_ok = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~ServiceConnection() { Close(); }
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    bool ok() const { return m_ok; }
    int fd() const { return m_fd; }
    void Close()
    {
        if (m_fd >= 0) {
            (void) close(m_fd);
            m_fd = -1;
        }
    }
    bool Send(const std::string& bytes)
    {
        return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives within `timeout_ms` of waiting for the first byte; the
    // service sends each reply with one call, so a short quiet spell after
    // data ends it. Sets *closed when the service closed the connection.
    // With `want` > 0 it returns as soon as that many bytes came.
    std::string Read(int timeout_ms, bool* closed = nullptr, size_t want = 0)
    {
        std::string got;
        int wait = timeout_ms;
        while (want == 0 || got.size() < want) {
            pollfd p = {m_fd, POLLIN, 0};
            if (m_fd < 0 || poll(&p, 1, wait) <= 0) {
                return got;
            }
            char buf[8192];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed != nullptr) {
                    *closed = true;
                }
                return got;
            }
            got.append(buf, static_cast<size_t>(n));
            wait = 30;
        }
        return got;
    }
    std::string Ask(const std::string& request, int timeout_ms = 5000)
    {
        if (!Send(request)) {
            return "<send failed>";
        }
        return Read(timeout_ms);
    }
    // Asks and reads until as many bytes as `expected` has came: a reply
    // whose length is known needs no quiet spell at its end.
    std::string AskFor(const std::string& request, const std::string& expected, int timeout_ms = 5000)
    {
        if (!Send(request)) {
            return "<send failed>";
        }
        return Read(timeout_ms, nullptr, expected.size());
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// A sandbox board with the host's rsyslogd running on it, stopped and removed
// when the object goes, with every service it started.
class SandboxBoard {
public:
    SandboxBoard() : m_stopper(m_dir.path())
    {
        m_usable = RunShell("unshare -m true 2>/dev/null") == 0;
        if (!m_usable) {
            return;
        }
        m_created = RunShell(SandboxCommand(root(), "create >/dev/null")) == 0 &&
                    RunShell(SandboxCommand(root(), "start --no-service --no-modem >/dev/null")) == 0;
    }
    ~SandboxBoard() { Stop(); }
    // Ends the services StartService started and what the board's start
    // started (rsyslogd); the files stay until the object goes.
    void Stop()
    {
        for (pid_t pid : m_services) {
            (void) EndProcess(pid, SIGKILL);
        }
        m_services.clear();
        (void) m_stopper.Stop();
        m_created = false;
    }
    SandboxBoard(const SandboxBoard&) = delete;
    SandboxBoard& operator=(const SandboxBoard&) = delete;

    // False without the privilege for a mount namespace.
    bool Usable() const { return m_usable; }
    bool Created() const { return m_created; }
    const std::string& root() const { return m_dir.path(); }
    std::string at(const std::string& rel) const { return m_dir.at(rel); }
    std::string SocketPath() const { return at("run/korvaneservice_socket"); }
    std::string Env() const
    {
        return "KORVANE_BIN_DIR=" + ShellQuote(BinDir()) + " KORVANE_ROOT=" + ShellQuote(root());
    }

    // Starts `prefix` (for example valgrind and its options) followed by the
    // service, with KORVANE_ROOT set to the board; output goes to `log`.
    // Returns the pid of the process that becomes the service (or valgrind),
    // or -1. The board ends it when it goes, if the test did not (a failed
    // assertion): EndProcess(pid, ...) ends it earlier.
    pid_t StartService(const std::vector<std::string>& prefix = {}, const std::string& log = "") const
    {
        const std::string out = log.empty() ? at("run/service-test.console") : log;
        // The device nodes the service and the init scripts use, bound over
        // empty files of the board's /dev, which then becomes /dev.
        static const char kScript[] =
            "d=\"$KORVANE_ROOT/dev\"; "
            "for n in null zero full random urandom tty; do "
            "[ -e \"$d/$n\" ] || : > \"$d/$n\"; mount --bind \"/dev/$n\" \"$d/$n\" || exit 126; done; "
            "mount --rbind \"$d\" /dev || exit 126; exec \"$@\"";
        std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", kScript,
                                         "sh"};
        argv.insert(argv.end(), prefix.begin(), prefix.end());
        argv.push_back(BinDir() + "/korvane-service");
        pid_t pid = StartProgram(argv, {"KORVANE_ROOT=" + root()}, out);
        if (pid > 0) {
            m_services.push_back(pid);
        }
        return pid;
    }

    // Waits until the service `pid` accepts connections: true, or false when
    // it died or `seconds` passed.
    bool WaitReady(pid_t pid, double seconds = 10) const
    {
        auto start = std::chrono::steady_clock::now();
        while (SecondsSince(start) < seconds) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return false;
            }
            ServiceConnection c(SocketPath());
            if (c.ok()) {
                return true;
            }
            usleep(1000);
        }
        return false;
    }

private:
    TempDir m_dir;
    SandboxStopper m_stopper;
    bool m_usable = false;
    bool m_created = false;
    // What StartService started; mutable: starting a service leaves the board as it is.
    mutable std::vector<pid_t> m_services;
};

// Open descriptors of a process, from /proc; -1 when it cannot be read.
inline int OpenDescriptorsOf(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return -1;
    }
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(d);
    return n;
}

}  // namespace korvane_test

#endif
