#ifndef KORVANE_SYSLOGCAPTURE_H
#define KORVANE_SYSLOGCAPTURE_H

#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace korvane_test {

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

// Ends a child started above: SIGTERM, then waits. Returns its wait status.
int EndChild(pid_t pid);

}  // namespace korvane_test

#endif
