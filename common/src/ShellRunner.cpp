#include "ShellRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

// What a command wrote to its standard error, kept for the caller on its
// thread; at most this much of it.
const size_t kMaxErrors = 8192;
// How often the wait looks whether the shell has ended.
const int kPollMs = 50;

thread_local std::string t_errors;
// A runner for the calling thread alone, ahead of the process-wide one.
thread_local ShellRunner* t_runner = nullptr;

void Keep(const char* bytes, ssize_t n)
{
    if (n > 0 && t_errors.size() < kMaxErrors) {
        t_errors.append(bytes, static_cast<size_t>(n) < kMaxErrors - t_errors.size()
                                   ? static_cast<size_t>(n)
                                   : kMaxErrors - t_errors.size());
    }
}

// As system(): "sh -c COMMAND", SIGINT and SIGQUIT ignored while it runs;
// but its standard error comes back here instead of going to ours, where a
// full-screen menu would be overwritten by it. The shell's own end is what
// is waited for: a daemon it left behind holding the pipe does not hold
// this up (what it writes later is lost).
int CapturingRunner(const std::string& command)
{
    t_errors.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return system(command.c_str());
    }
    struct sigaction ignore = {}, old_int = {}, old_quit = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void) sigaction(SIGINT, &ignore, &old_int);
    (void) sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t pid = fork();
    if (pid == 0) {
        (void) sigaction(SIGINT, &old_int, nullptr);
        (void) sigaction(SIGQUIT, &old_quit, nullptr);
        if (dup2(fds[1], STDERR_FILENO) < 0) {
            _exit(127);
        }
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int status = -1;
    if (pid > 0) {
        (void) fcntl(fds[0], F_SETFL, O_NONBLOCK);
        char buf[1024];
        bool open = true;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done < 0 && errno != EINTR) {
                status = -1;
                break;
            }
            // Whatever is there now; after the shell's end only that.
            ssize_t n;
            while (open && (n = read(fds[0], buf, sizeof buf)) != 0) {
                if (n < 0) {
                    open = errno == EAGAIN || errno == EINTR;
                    break;
                }
                Keep(buf, n);
            }
            if (n == 0) {
                open = false;
            }
            if (done == pid) {
                break;
            }
            pollfd p = {fds[0], POLLIN, 0};
            (void) poll(open ? &p : nullptr, open ? 1 : 0, kPollMs);
        }
    }
    close(fds[0]);
    (void) sigaction(SIGINT, &old_int, nullptr);
    (void) sigaction(SIGQUIT, &old_quit, nullptr);
    return status;
}

ShellRunner& Runner()
{
    static ShellRunner runner = CapturingRunner;
    return runner;
}

}  // namespace

ShellRunner SetShellRunner(ShellRunner runner)
{
    ShellRunner old = Runner();
    Runner() = runner ? runner : ShellRunner(CapturingRunner);
    return old;
}

int RunShellCommand(const std::string& command)
{
    t_errors.clear();
    if (t_runner != nullptr) {
        return (*t_runner)(command);
    }
    return Runner()(command);
}

ThreadShellRunner::ThreadShellRunner(ShellRunner runner) : m_runner(std::move(runner)), m_old(t_runner)
{
    t_runner = &m_runner;
}

ThreadShellRunner::~ThreadShellRunner() { t_runner = m_old; }

std::string LastShellErrors()
{
    return t_errors;
}

int FormatCommand(std::string* command, const char* format, va_list args)
{
    // The first vsnprintf uses up its argument list, so measuring works on a copy.
    va_list probe;
    va_copy(probe, args);
    int len = vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (len < 0) {
        return -1;
    }
    std::vector<char> buf(static_cast<size_t>(len) + 1);
    vsnprintf(buf.data(), buf.size(), format, args);
    command->assign(buf.data(), static_cast<size_t>(len));
    return 0;
}
