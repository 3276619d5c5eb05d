#include "Diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::string g_socket_path = "/dev/log";
int g_fd = -1;
unsigned long g_dropped = 0;
int g_level = kDiagWarn;
// The logger did not take a line even after a short wait: until one gets
// through, lines are not waited for at all.
bool g_stalled = false;

// How long a line may wait for a logger that is there and reading: its
// socket queue is short (ten datagrams on Linux), and a burst of trace lines
// outruns even a healthy logger for a moment.
const int kShortWaitMs = 50;

// Connects the datagram socket to the logger's socket, once. -1 when the
// logger is not there.
int Connect()
{
    if (g_fd >= 0) {
        return 0;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (g_socket_path.size() >= sizeof addr.sun_path) {
        (void) close(fd);
        return -1;
    }
    g_socket_path.copy(addr.sun_path, g_socket_path.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        (void) close(fd);
        return -1;
    }
    g_fd = fd;
    return 0;
}

void Disconnect()
{
    if (g_fd >= 0) {
        (void) close(g_fd);
        g_fd = -1;
    }
}

// Sends one whole record, waiting for a moment at most. A logger that was restarted has a
// new socket under the same name: one fresh connection is tried then.
bool SendRecord(const std::string& record)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Connect() != 0) {
            return false;
        }
        if (send(g_fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            g_stalled = false;
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            // The logger is there but its queue is full. A logger that kept
            // up so far gets a moment; one that did not is not waited for.
            if (g_stalled) {
                return false;
            }
            struct pollfd ready = {g_fd, POLLOUT, 0};
            if (poll(&ready, 1, kShortWaitMs) > 0 &&
                send(g_fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
                return true;
            }
            g_stalled = true;
            return false;
        }
        Disconnect();
    }
    return false;
}

std::string Header(int priority)
{
    if ((priority & LOG_FACMASK) == 0) {
        priority |= LOG_USER;
    }
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm_now;
    if (localtime_r(&now, &tm_now) == nullptr || strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm_now) == 0) {
        stamp[0] = '\0';
    }
    return "<" + std::to_string(priority) + ">" + stamp + " " + program_invocation_short_name + ": ";
}

std::string Format(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return "";
    }
    if (static_cast<size_t>(n) < sizeof small) {
        return std::string(small, static_cast<size_t>(n));
    }
    std::string text(static_cast<size_t>(n), '\0');
    (void) vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

}  // namespace

void SetDiagnosticLevel(int level)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_level = level;
}

int GetDiagnosticLevel()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_level;
}

void VSendDiagnostic(int priority, const char* format, va_list args)
{
    std::string text = Format(format, args);
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_dropped > 0) {
        std::string notice = Header(LOG_USER | LOG_WARNING) + std::to_string(g_dropped) +
                             " diagnostic lines dropped: the system logger did not take them";
        if (!SendRecord(notice)) {
            ++g_dropped;
            return;
        }
        g_dropped = 0;
    }
    if (!SendRecord(Header(priority) + text)) {
        ++g_dropped;
    }
}

void SendDiagnostic(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VSendDiagnostic(priority, format, args);
    va_end(args);
}

void DiagnosticAt(int level, int priority, const char* format, ...)
{
    if (level > GetDiagnosticLevel()) {
        return;
    }
    va_list args;
    va_start(args, format);
    VSendDiagnostic(priority, format, args);
    va_end(args);
}

unsigned long DroppedDiagnostics()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_dropped;
}

void SetDiagnosticSocket(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Disconnect();
    g_socket_path = path;
    g_stalled = false;
}
