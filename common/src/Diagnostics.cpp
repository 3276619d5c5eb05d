#include "Diagnostics.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// Defined by the test programs alone (tests/support/PrivateDiagnostics.cpp),
// to keep their lines off the host's logger: the socket the lines go to
// while no other was named, asked at every connection by each copy of this
// code in the program (libkorvanesocket's own included).
extern "C" const char* korvane_test_diagnostic_socket() __attribute__((weak));

namespace {

std::mutex g_lock;
// The socket named by SetDiagnosticSocket, "" for the default.
std::string g_socket_path;
int g_fd = -1;
unsigned long g_dropped = 0;
// Audit lines dropped since the last one got through: counted apart from the
// diagnostic lines, and told in the next audit line.
unsigned long g_audit_dropped = 0;
int g_level = kDiagWarn;
// The logger took nothing of the backlog for a while: until a line gets
// through again, a line it does not take at once is dropped at once.
bool g_stalled = false;

// Lines the logger could not take at once, oldest first, for the writer
// thread to send as the logger reads. Bounded: a line that finds it full is
// dropped and counted. Held on the heap and never freed: the writer thread
// is detached and may still wait on it while the program exits.
struct Entry {
    std::string record;
    // An audit line counts for itself and the dropped ones it reports.
    unsigned long audit = 0;
};
struct Backlog {
    std::deque<Entry> lines;
    size_t bytes = 0;
    std::condition_variable ready;
    bool writer_started = false;
};
Backlog* g_backlog = new Backlog;

// What the backlog holds at most: a burst of trace lines (a command at the
// debug level writes a few hundred), well within a small board's memory.
const size_t kBacklogLines = 4096;
const size_t kBacklogBytes = 1 << 20;
// How long the writer waits for a logger that takes nothing of the backlog
// before it drops the backlog: it waits alone, no command waits with it.
const int kWriterStallMs = 1000;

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
    std::string path = g_socket_path;
    if (path.empty()) {
        path = korvane_test_diagnostic_socket != nullptr ? korvane_test_diagnostic_socket() : "/dev/log";
    }
    if (path.size() >= sizeof addr.sun_path) {
        (void) close(fd);
        return -1;
    }
    path.copy(addr.sun_path, path.size());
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

enum class Sent { kTaken, kQueueFull, kNoLogger };

// Offers one whole record to the logger without waiting. A logger that was
// restarted has a new socket under the same name: one fresh connection is
// tried then.
Sent SendNow(const std::string& record)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Connect() != 0) {
            return Sent::kNoLogger;
        }
        if (send(g_fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            return Sent::kTaken;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            return Sent::kQueueFull;
        }
        Disconnect();
    }
    return Sent::kNoLogger;
}

void DropBacklog()
{
    for (const Entry& e : g_backlog->lines) {
        if (e.audit > 0) {
            g_audit_dropped += e.audit;
        } else {
            ++g_dropped;
        }
    }
    g_backlog->lines.clear();
    g_backlog->bytes = 0;
}

// Sends the backlog as the logger takes it; the only thread that waits for
// the logger.
void WriterThread()
{
    std::unique_lock<std::mutex> hold(g_lock);
    for (;;) {
        g_backlog->ready.wait(hold, [] { return !g_backlog->lines.empty(); });
        Sent sent = SendNow(g_backlog->lines.front().record);
        if (sent == Sent::kTaken) {
            g_backlog->bytes -= g_backlog->lines.front().record.size();
            g_backlog->lines.pop_front();
            g_stalled = false;
            continue;
        }
        if (sent == Sent::kNoLogger) {
            DropBacklog();
            continue;
        }
        // The queue is full: wait for room without the lock, so that lines
        // keep being taken into the backlog meanwhile.
        struct pollfd room = {g_fd, POLLOUT, 0};
        hold.unlock();
        int ready = poll(&room, 1, kWriterStallMs);
        hold.lock();
        if (ready == 0) {
            // Nothing taken for a while: a logger that is stopped, or stuck.
            DropBacklog();
            g_stalled = true;
        }
    }
}

// Hands one record to the logger at once, or to the backlog behind the
// lines already there; false when it had to be dropped. Called with g_lock
// held.
bool Deliver(const std::string& record, unsigned long audit = 0)
{
    if (g_backlog->lines.empty()) {
        Sent sent = SendNow(record);
        if (sent == Sent::kTaken) {
            g_stalled = false;
            return true;
        }
        if (sent == Sent::kNoLogger || g_stalled) {
            return false;
        }
    }
    if (g_backlog->lines.size() >= kBacklogLines || g_backlog->bytes + record.size() > kBacklogBytes) {
        return false;
    }
    g_backlog->lines.push_back(Entry{record, audit});
    g_backlog->bytes += record.size();
    if (!g_backlog->writer_started) {
        try {
            std::thread(WriterThread).detach();
            g_backlog->writer_started = true;
        } catch (const std::system_error&) {
            // No thread to send it later: the line is lost, not waited for.
            g_backlog->bytes -= record.size();
            g_backlog->lines.pop_back();
            return false;
        }
    }
    g_backlog->ready.notify_one();
    return true;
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
        if (!Deliver(notice)) {
            ++g_dropped;
            return;
        }
        g_dropped = 0;
    }
    if (!Deliver(Header(priority) + text)) {
        ++g_dropped;
    }
}

unsigned long SendAuditLine(int priority, const std::string& text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    unsigned long earlier = g_audit_dropped;
    std::string line = text;
    if (earlier > 0) {
        line += " dropped_before=" + std::to_string(earlier);
    }
    if (!Deliver(Header(priority) + line, earlier + 1)) {
        ++g_audit_dropped;
        return 0;
    }
    g_audit_dropped = 0;
    return earlier + 1;
}

unsigned long DroppedAuditLines()
{
    std::lock_guard<std::mutex> hold(g_lock);
    unsigned long backlogged = 0;
    for (const Entry& e : g_backlog->lines) {
        backlogged += e.audit > 0 ? e.audit - 1 : 0;
    }
    return g_audit_dropped + backlogged;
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

unsigned long PendingDiagnostics()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_backlog->lines.size();
}

void SetDiagnosticSocket(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Disconnect();
    DropBacklog();
    g_socket_path = path;
    g_stalled = false;
}

std::string DiagnosticSocket()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_socket_path;
}
