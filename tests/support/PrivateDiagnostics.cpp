#include "PrivateDiagnostics.h"

#include <atomic>
#include <cstdarg>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Diagnostics.h"

namespace {

// /dev/null is no directory: connecting fails at once (ENOTDIR), and nobody
// can ever create a socket there.
const char kNowhere[] = "/dev/null/log";

std::atomic<const char*> g_default_socket{kNowhere};

}  // namespace

// Where the diagnostics go while a test names no socket (Diagnostics.cpp
// asks every time it connects).
extern "C" const char* korvane_test_diagnostic_socket() { return g_default_socket.load(); }

namespace korvane_test {

const char* NowhereSocket() { return kNowhere; }

void KeepDiagnosticsPrivate() { g_default_socket = kNowhere; }

void SendDiagnosticsToOwnDevLog() { g_default_socket = "/dev/log"; }

bool PrivateMountNamespaces()
{
    // Asked once, of a child: root is not enough in a plain chroot, whose
    // "/" is no mount point and cannot be made private.
    static const bool available = [] {
        if (geteuid() != 0) {
            return false;
        }
        pid_t pid = fork();
        if (pid == 0) {
            bool made = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
            _exit(made ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

std::string WithoutHostLog()
{
    return PrivateMountNamespaces() ? std::string(KORVANE_BINARY_DIR) + "/tests/devlog-watch --nowhere -- " : "";
}

std::vector<std::string> WithoutHostLog(std::vector<std::string> argv)
{
    if (PrivateMountNamespaces()) {
        argv.insert(argv.begin(), {std::string(KORVANE_BINARY_DIR) + "/tests/devlog-watch", "--nowhere", "--"});
    }
    return argv;
}

}  // namespace korvane_test

// The C library's syslog(3) writes to /dev/log whatever a test program
// wants. Defined here, in every test program (the main pulls this file in),
// these take the place of the C library's for the program and every
// library it loads: a line goes where the diagnostic lines go, formatted as
// syslog(3) without openlog formats it ("%m" included: the C library's
// printf knows it), never waiting on a logger.
extern "C" {

void vsyslog(int priority, const char* format, va_list args) { VSendDiagnostic(priority, format, args); }

void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VSendDiagnostic(priority, format, args);
    va_end(args);
}

// The same, as code built with _FORTIFY_SOURCE calls them.
void __vsyslog_chk(int priority, int /*flag*/, const char* format, va_list args)
{
    VSendDiagnostic(priority, format, args);
}

void __syslog_chk(int priority, int /*flag*/, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VSendDiagnostic(priority, format, args);
    va_end(args);
}

}  // extern "C"
