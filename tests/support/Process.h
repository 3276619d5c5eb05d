#ifndef KORVANE_TEST_PROCESS_H
#define KORVANE_TEST_PROCESS_H

// The one way the tests start and end a program of their own: a daemon of
// the tree, a stranger holding a pid, the service under valgrind. A test
// owns what it starts: hold the pid in a ChildGuard right after the start,
// so that a failed assertion stops it too.

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvane_test {

// Starts `argv` (argv[0] a path) with `env` ("NAME=value") added to the
// environment, standard input from /dev/null, standard output and error
// appended to `log_path` ("" keeps the test's own). Its pid, or -1.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   const std::string& log_path = "");

// Sends `sig` to a child of the test, waits up to `grace_seconds` for it to
// end, then kills it, and reaps it. Its wait status; -1, and no signal sent,
// when `pid` is no child of the test (any more): safe to call twice.
int EndProcess(pid_t pid, int sig = SIGTERM, double grace_seconds = 5);

// Whether `pid` runs: it exists and is no zombie (a process that ended but
// was not reaped yet is gone for every test).
bool ProcessRunning(pid_t pid);

// EndProcess with SIGTERM: the exit status, or -1 when it died of a signal
// or had to be killed.
int StopProgram(pid_t pid);

// How many descriptors the process `pid` holds open, from /proc; -1 when
// that cannot be read.
int OpenDescriptorsOf(pid_t pid);

// Waits up to `seconds` for the child `pid` to end and reaps it: true with
// its wait status in *status; false when it still runs (it is left running).
bool WaitExited(pid_t pid, int* status, double seconds = 30);

// Waits up to `seconds` for `pred` to hold, polling every `step_ms`: the
// moment an event happened, never a fixed sleep. The last answer of `pred`.
template <typename Pred>
bool WaitUntil(Pred pred, double seconds = 20, int step_ms = 50);

// Owns a started child: ends it (EndProcess) when the guard goes, whatever
// way the test leaves.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid = -1) : m_pid(pid) {}
    ~ChildGuard() { (void) Stop(); }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    pid_t pid() const { return m_pid; }
    // Takes over `pid`, ending the child held before.
    void Reset(pid_t pid)
    {
        (void) Stop();
        m_pid = pid;
    }
    // Ends the child now: its wait status (EndProcess), -1 when none is held.
    int Stop(int sig = SIGTERM)
    {
        int status = m_pid > 0 ? EndProcess(m_pid, sig) : -1;
        m_pid = -1;
        return status;
    }
    // The child was reaped elsewhere: forget it.
    void Release() { m_pid = -1; }

private:
    pid_t m_pid;
};

}  // namespace korvane_test

#include <chrono>
#include <thread>

namespace korvane_test {

template <typename Pred>
bool WaitUntil(Pred pred, double seconds, int step_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return pred();
}

}  // namespace korvane_test

#endif
