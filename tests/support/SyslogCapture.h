#ifndef KORVANE_TEST_SYSLOGCAPTURE_H
#define KORVANE_TEST_SYSLOGCAPTURE_H

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PrivateDiagnostics.h"
#include "Process.h"
#include "ServiceClient.h"
#include "TestSupport.h"

namespace korvane_test {

// What a piece of code wrote to syslog and to standard output.
struct LogCapture {
    bool skipped = false;            // no mount namespace here (not root)
    std::vector<std::string> lines;  // syslog messages, "<pri>..." as sent
    std::string out;                 // standard output
    int status = -1;                 // the child's wait status
};

// Runs `fn` in a child process of its own mount namespace, in which /dev is
// a test directory whose "log" socket collects the syslog datagrams, and whose
// standard output goes to a file. The host's /dev/log is never touched.
// `fn` must not use gtest assertions: the child's results are not reported.
inline LogCapture CaptureLog(const std::function<void()>& fn)
{
    LogCapture result;
    TempDir dir;
    std::string dev = dir.at("dev");
    std::string sock_path = dev + "/log";
    std::string out_path = dir.at("out");
    std::string log_path = dir.at("log.bin");
    MakeDirs(dev);

    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(77);
        }
        int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const UnixAddress address(sock_path);
        if (sock < 0 || bind(sock, address.get(), address.len) != 0 ||
            mount(dev.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) {
            _exit(77);
        }
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) {
            _exit(78);
        }
        // Collects while `fn` runs, so that a burst of lines never fills the
        // socket's queue and blocks the writer.
        std::atomic<bool> done{false};
        std::string collected;
        std::thread reader([&] {
            char buf[4096];
            for (;;) {
                pollfd p = {sock, POLLIN, 0};
                int r = poll(&p, 1, 50);
                if (r > 0) {
                    ssize_t n = recv(sock, buf, sizeof buf, 0);
                    if (n > 0) {
                        collected.append(buf, static_cast<size_t>(n));
                        collected.push_back('\0');
                    }
                } else if (done) {
                    return;
                }
            }
        });
        closelog();  // reconnect to the test socket, whatever the parent had
        SendDiagnosticsToOwnDevLog();
        fn();
        fflush(stdout);
        done = true;
        reader.join();
        FILE* f = fopen(log_path.c_str(), "we");
        if (f == nullptr || fwrite(collected.data(), 1, collected.size(), f) != collected.size() ||
            fclose(f) != 0) {
            _exit(79);
        }
        _exit(0);
    }
    int status = 0;
    (void) waitpid(pid, &status, 0);
    result.status = status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        result.skipped = true;
        return result;
    }
    result.out = ReadFile(out_path);
    std::string all = ReadFile(log_path);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        result.lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The message of a syslog line without its "<pri>date ident: " head.
inline std::string SyslogMessage(const std::string& line)
{
    std::string head = std::string(program_invocation_short_name) + ": ";
    size_t pos = line.find(head);
    return pos == std::string::npos ? line : line.substr(pos + head.size());
}

// The "<pri>" number of a syslog line, or -1.
inline int SyslogPriority(const std::string& line)
{
    if (line.size() < 3 || line[0] != '<') {
        return -1;
    }
    return atoi(line.c_str() + 1);
}

// A live capture, for code that keeps running while the test talks to it
// (a service process, a listener thread) rather than a function that ends.

// One syslog record as the code under test sent it.
struct SyslogRecord {
    int priority;      // facility | severity, as in "<15>"
    std::string text;  // the message behind the header, e.g. "[tid:12] Enter ..."
};

// Receives the syslog records of child processes started with
// SpawnWithOwnDevLog: a datagram socket in a TempDir of its own, drained by
// a thread so that a chatty child never blocks on a full queue. The host's
// /dev/log is never used.
class SyslogCapture {
public:
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture&) = delete;
    SyslogCapture& operator=(const SyslogCapture&) = delete;

    const std::string& socket_path() const { return m_socket_path; }
    bool ok() const { return m_fd >= 0; }

    std::vector<SyslogRecord> Records();
    // The texts with the "[tid:N] " prefix of the service's diagnostic log
    // taken off (texts without it are returned whole).
    std::vector<std::string> Messages();
    // Waits until a message equal to `text` arrived; false after timeout_ms.
    bool WaitFor(const std::string& text, int timeout_ms = 5000);
    // How many messages equal `text`.
    int Count(const std::string& text);
    // Every message, one a line, for failure output.
    std::string Dump();

    // Held across fork by the spawn functions: the draining thread then
    // holds no allocator lock that the child would inherit locked (the
    // sanitizers' allocator is not made safe across fork).
    std::mutex& fork_mutex() const { return m_mutex; }

private:
    void Drain();

    TempDir m_dir;
    std::string m_socket_path;
    int m_fd = -1;
    int m_stop_pipe[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<SyslogRecord> m_records;
    char m_buf[8192];
    std::thread m_thread;
};

// Starts `body` in a child process that has a mount namespace of its own in
// which /dev is a small tmpfs (null, zero, random, urandom, the fd links)
// and /dev/log is `capture`'s socket. The child ends with body's result.
// Returns the child's pid, or -1 with *why set when the namespace cannot be
// made (it needs root).
pid_t SpawnWithOwnDevLog(const SyslogCapture& capture, const std::function<int()>& body, std::string* why);

// The same for a program: argv[0] is the path; the environment is this
// process's.
pid_t SpawnProgramWithOwnDevLog(const SyslogCapture& capture, const std::vector<std::string>& argv,
                                std::string* why);

// A child started above is ended with EndProcess (Process.h).

}  // namespace korvane_test

#endif
