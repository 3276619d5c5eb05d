#include "RsyslogWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include "BoardPaths.h"
#include "DebugLog.h"
#include "FileWriter.h"

namespace {

typedef std::chrono::steady_clock Clock;

// The wait before each restart of a rsyslogd that keeps dying: the first at
// once, the fourth and every later one after 30 s.
const int kBackoffSeconds[] = {0, 1, 5, 30};
const int kBackoffSteps = sizeof kBackoffSeconds / sizeof kBackoffSeconds[0];
// A rsyslogd that ran this long before it died starts the back-off afresh.
const int kSteadySeconds = 60;
// Without a watch on the pid file's directory (no inotify), how often an
// idle watch looks whether someone started rsyslogd.
const int kIdleLookMs = 5000;
const char kRsyslogdName[] = "rsyslogd";

// Held by the service's rsyslog control and by the watch's restarts.
std::mutex g_control;
// Counts the service's rsyslog operations; each Control bumps it at its end.
std::atomic<unsigned> g_generation{0};
// Whether the last of them meant rsyslogd to end.
std::atomic<bool> g_last_stops{false};
// The running watch's wake descriptor, or -1.
std::atomic<int> g_wake_fd{-1};

// What "query rsyslog" reports; guarded by g_state_lock, never held long.
enum class Watched { kStopped, kRunning, kRestarting };
std::mutex g_state_lock;
Watched g_watched = Watched::kStopped;
unsigned g_restarts = 0;
unsigned g_failed = 0;

void SetWatched(Watched w)
{
    std::lock_guard<std::mutex> hold(g_state_lock);
    g_watched = w;
}

void Wake()
{
    int fd = g_wake_fd.load();
    if (fd >= 0) {
        uint64_t one = 1;
        (void) !write(fd, &one, sizeof one);
    }
}

// The pid the pid file holds, or -1.
pid_t PidFileValue()
{
    std::string text;
    if (ReadWholeFile(RsyslogPidPath(), &text) != 0) {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    long pid = strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || pid <= 0 || pid > INT_MAX || (*end != '\0' && *end != '\n')) {
        return -1;
    }
    return static_cast<pid_t>(pid);
}

std::string ProcFile(pid_t pid, const char* name)
{
    std::string text;
    if (ReadWholeFile("/proc/" + std::to_string(pid) + "/" + name, &text) != 0) {
        return "";
    }
    return text;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Close-on-exec by itself.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void) pid;
    errno = ENOSYS;
    return -1;
#endif
}

int BackoffSeconds(int streak)
{
    return kBackoffSeconds[std::min(streak, kBackoffSteps - 1)];
}

}  // namespace

RsyslogWatch::Control::Control(bool stops) : m_stops(stops)
{
    g_control.lock();
}

RsyslogWatch::Control::~Control()
{
    g_last_stops = m_stops;
    ++g_generation;
    g_control.unlock();
    Wake();
}

RsyslogWatch::RsyslogWatch(std::function<int()> restart_dead)
    : m_restart_dead_(std::move(restart_dead)), m_wake_fd_(-1), m_pidfile_watch_fd_(-1), m_stopping_(false) {}

RsyslogWatch::~RsyslogWatch()
{
    StopWork();
}

int RsyslogWatch::StartWork()
{
    if (m_thread_.joinable()) {
        return 0;
    }
    m_wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake_fd_ < 0) {
        DebugLog::Error("RsyslogWatch: no eventfd, %s; rsyslogd is not watched", strerror(errno));
        return -1;
    }
    // Someone starting rsyslogd while none runs shows as its pid file being
    // written; without the watch the idle thread looks now and then.
    m_pidfile_watch_fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_pidfile_watch_fd_ >= 0) {
        std::string pidfile = RsyslogPidPath();
        std::string dir = pidfile.substr(0, pidfile.rfind('/') + 1);
        if (inotify_add_watch(m_pidfile_watch_fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
            (void) close(m_pidfile_watch_fd_);
            m_pidfile_watch_fd_ = -1;
        }
    }
    m_stopping_ = false;
    g_wake_fd = m_wake_fd_;
    try {
        m_thread_ = std::thread(&RsyslogWatch::Run, this);
    } catch (const std::system_error& e) {
        DebugLog::Error("RsyslogWatch: cannot start the watch thread, %s", e.what());
        g_wake_fd = -1;
        (void) close(m_wake_fd_);
        m_wake_fd_ = -1;
        return -1;
    }
    return 0;
}

void RsyslogWatch::StopWork()
{
    if (!m_thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_state_lock);
        m_stopping_ = true;
    }
    uint64_t one = 1;
    (void) !write(m_wake_fd_, &one, sizeof one);
    m_thread_.join();
    g_wake_fd = -1;
    (void) close(m_wake_fd_);
    m_wake_fd_ = -1;
    if (m_pidfile_watch_fd_ >= 0) {
        (void) close(m_pidfile_watch_fd_);
        m_pidfile_watch_fd_ = -1;
    }
}

bool RsyslogWatch::FileLoggingRuns(bool rule_has_file_action)
{
    if (!rule_has_file_action) {
        return false;
    }
    // A pid file outlives a rsyslogd that was killed: the process itself
    // must be there.
    if (LivePid() <= 0) {
        return false;
    }
    return access(DefaultRulePath().c_str(), F_OK) == 0 || access(CfbRulePath().c_str(), F_OK) == 0 ||
           access(GcryRulePath().c_str(), F_OK) == 0;
}

pid_t RsyslogWatch::LivePid()
{
    pid_t pid = PidFileValue();
    return pid > 0 && IsRsyslogd(pid) ? pid : -1;
}

bool RsyslogWatch::IsRsyslogd(pid_t pid)
{
    // "PID (COMM) STATE ...": the command name may hold blanks and
    // parentheses, so it ends at the last ")".
    std::string stat = ProcFile(pid, "stat");
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size()) {
        return false;
    }
    char state = stat[close + 2];
    if (state == 'Z' || state == 'X') {
        return false;  // dead, not yet reaped
    }
    std::string comm = stat.substr(open + 1, close - open - 1);
    if (comm != kRsyslogdName) {
        // A program replaced while it runs (an upgrade) reads "PATH (deleted)".
        char exe[PATH_MAX];
        ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        std::string name = n > 0 ? BaseName(std::string(exe, static_cast<size_t>(n))) : "";
        const std::string deleted = " (deleted)";
        if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
            name.resize(name.size() - deleted.size());
        }
        if (name != kRsyslogdName) {
            return false;
        }
    }
    if (DeviceRoot().empty()) {
        return true;
    }
    // Under a device root rsyslogd is the host's own program, run on the
    // root's configuration: that file among its arguments tells this
    // board's rsyslogd from the host's or another board's.
    const std::string conf = RsyslogConfPath();
    const std::string cmdline = ProcFile(pid, "cmdline");
    for (size_t at = 0; at < cmdline.size();) {
        size_t end = cmdline.find('\0', at);
        if (end == std::string::npos) {
            end = cmdline.size();
        }
        std::string arg = cmdline.substr(at, end - at);
        if (arg == conf || arg == "-f" + conf) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

void RsyslogWatch::Status(std::string* rsp)
{
    Watched watched;
    unsigned restarts;
    unsigned failed;
    {
        std::lock_guard<std::mutex> hold(g_state_lock);
        watched = g_watched;
        restarts = g_restarts;
        failed = g_failed;
    }
    // What runs is told by the pid file and /proc, now, not by the watch,
    // which may not run (or be a moment behind).
    pid_t pid = LivePid();
    if (pid > 0) {
        rsp->append("Rsyslog:running\nPid:" + std::to_string(pid) + "\n");
    } else if (watched == Watched::kRestarting) {
        rsp->append("Rsyslog:restarting\n");
    } else {
        rsp->append("Rsyslog:stopped\n");
    }
    rsp->append("Restarts:" + std::to_string(restarts) + "\nFailed:" + std::to_string(failed) + "\n");
}

void RsyslogWatch::DrainWake()
{
    uint64_t count;
    while (read(m_wake_fd_, &count, sizeof count) > 0) {
    }
    if (m_pidfile_watch_fd_ >= 0) {
        char events[4096];
        while (read(m_pidfile_watch_fd_, events, sizeof events) > 0) {
        }
    }
}

int RsyslogWatch::Wait(int pidfd, pid_t pid, int timeout_ms)
{
    struct pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {m_wake_fd_, POLLIN, 0};
    if (pidfd >= 0) {
        fds[n++] = {pidfd, POLLIN, 0};
    } else if (pid <= 0 && m_pidfile_watch_fd_ >= 0) {
        fds[n++] = {m_pidfile_watch_fd_, POLLIN, 0};
    }
    // No pidfd for a watched pid (a kernel without pidfd_open): a look at
    // the process every second instead.
    if (pidfd < 0 && pid > 0) {
        timeout_ms = timeout_ms < 0 ? 1000 : std::min(timeout_ms, 1000);
    }
    int ready = poll(fds, n, timeout_ms);
    if (ready < 0 && errno != EINTR) {
        // Not expected; a pause keeps a broken poll from spinning.
        usleep(100000);
    }
    DrainWake();
    if (pidfd >= 0) {
        return ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
    }
    if (pid > 0) {
        return IsRsyslogd(pid) ? 0 : 1;
    }
    return 0;
}

int RsyslogWatch::RestartDead()
{
    int ret = m_restart_dead_ ? m_restart_dead_() : -1;
    return ret == 0 && LivePid() > 0 ? 0 : -1;
}

void RsyslogWatch::Run()
{
    DebugLog::Debug("RsyslogWatch: watching %s", RsyslogPidPath().c_str());
    // Restarts in a row of a rsyslogd that keeps dying.
    int streak = 0;
    // A rsyslogd died outside the service and none runs since: it is to be
    // started again at `next_try`.
    bool lost = false;
    pid_t lost_pid = -1;
    Clock::time_point next_try;
    pid_t watched_pid = -1;
    Clock::time_point up_since = Clock::now();
    unsigned seen_generation = g_generation.load();
    // The service's last operation meant rsyslogd to end.
    bool stopped_by_service = false;
    auto stopping = [this] {
        std::lock_guard<std::mutex> hold(g_state_lock);
        return m_stopping_;
    };
    while (!stopping()) {
        unsigned generation;
        bool last_stops;
        pid_t pid;
        pid_t in_file;
        int pidfd = -1;
        {
            // Not while the service starts, stops or restarts rsyslogd: the
            // pid file is then on its way.
            std::lock_guard<std::mutex> hold(g_control);
            generation = g_generation.load();
            last_stops = g_last_stops.load();
            in_file = PidFileValue();
            pid = in_file;
            if (pid > 0) {
                // The pidfd first, the check after: the pid cannot be
                // taken by another process while the descriptor holds it.
                pidfd = OpenPidfd(pid);
                if (!IsRsyslogd(pid)) {
                    if (pidfd >= 0) {
                        (void) close(pidfd);
                        pidfd = -1;
                    }
                    pid = -1;
                }
            }
        }
        bool by_service = generation != seen_generation;
        seen_generation = generation;
        if (by_service) {
            stopped_by_service = last_stops;
        }

        if (pid > 0) {
            if (lost) {
                DebugLog::Warn("rsyslogd runs again (pid %d), not started by the watch", static_cast<int>(pid));
                lost = false;
            }
            if (pid != watched_pid) {
                watched_pid = pid;
                up_since = Clock::now();
            }
            SetWatched(Watched::kRunning);
            int ended = Wait(pidfd, pid, -1);
            if (pidfd >= 0) {
                (void) close(pidfd);
            }
            if (ended == 0) {
                continue;  // woken: a command ran, or the watch ends
            }
            // Ended. Inside one of the service's own operations, or by hand
            // (its pid file gone with it, or naming a new rsyslogd): not to
            // be undone.
            std::lock_guard<std::mutex> hold(g_control);
            if (g_generation.load() != generation) {
                continue;
            }
            pid_t now_in_file = PidFileValue();
            if (now_in_file != pid) {
                if (now_in_file <= 0) {
                    DebugLog::Warn("rsyslogd (pid %d) ended and removed its pid file: stopped on purpose, not "
                                   "started again", static_cast<int>(pid));
                    SetWatched(Watched::kStopped);
                }
                continue;
            }
            if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - up_since).count() >=
                kSteadySeconds) {
                streak = 0;
            }
            lost = true;
            lost_pid = pid;
            next_try = Clock::now() + std::chrono::seconds(BackoffSeconds(streak));
            DebugLog::Warn("rsyslogd (pid %d) died; starting it again in %d s", static_cast<int>(pid),
                           BackoffSeconds(streak));
            continue;
        }

        if (!lost) {
            // A pid file naming no rsyslogd: it died unseen (before the
            // service started, or while it was being started). None after
            // one of the service's own starts or restarts: that is to be
            // mended too. After the service's stop, or with no pid file at
            // all (never started, or stopped by hand), the watch waits for
            // one to be started.
            bool died_unseen = in_file > 0 && !stopped_by_service;
            bool left_dead = by_service && !last_stops;
            if (!died_unseen && !left_dead) {
                SetWatched(Watched::kStopped);
                (void) Wait(-1, -1, m_pidfile_watch_fd_ >= 0 ? -1 : kIdleLookMs);
                continue;
            }
            lost = true;
            lost_pid = in_file;
            next_try = Clock::now() + std::chrono::seconds(BackoffSeconds(streak));
            if (died_unseen) {
                DebugLog::Warn("rsyslogd (pid %d of %s) does not run; starting it again in %d s",
                               static_cast<int>(in_file), RsyslogPidPath().c_str(), BackoffSeconds(streak));
            } else {
                DebugLog::Warn("no rsyslogd runs after the service's restart; starting it again in %d s",
                               BackoffSeconds(streak));
            }
        } else if (by_service && last_stops) {
            // The service stopped file logging meanwhile and no rsyslogd runs:
            // that stop stands.
            lost = false;
            SetWatched(Watched::kStopped);
            continue;
        }

        SetWatched(Watched::kRestarting);
        Clock::time_point now = Clock::now();
        if (now < next_try) {
            long ms = std::chrono::duration_cast<std::chrono::milliseconds>(next_try - now).count();
            (void) Wait(-1, 0, static_cast<int>(std::min<long>(ms, INT_MAX)) + 1);
            continue;  // look again: a command may have started it meanwhile
        }
        int ret;
        {
            std::lock_guard<std::mutex> hold(g_control);
            if (g_generation.load() != generation || LivePid() > 0) {
                continue;
            }
            ret = RestartDead();
        }
        ++streak;
        pid_t now_pid = LivePid();
        if (ret == 0) {
            {
                std::lock_guard<std::mutex> hold(g_state_lock);
                ++g_restarts;
            }
            lost = false;
            if (lost_pid > 0) {
                DebugLog::Warn("rsyslogd (pid %d) had died; started it again (pid %d), restart %d in a row",
                               static_cast<int>(lost_pid), static_cast<int>(now_pid), streak);
            } else {
                DebugLog::Warn("rsyslogd did not run; started it again (pid %d), restart %d in a row",
                               static_cast<int>(now_pid), streak);
            }
        } else {
            {
                std::lock_guard<std::mutex> hold(g_state_lock);
                ++g_failed;
            }
            next_try = Clock::now() + std::chrono::seconds(BackoffSeconds(streak));
            DebugLog::Error("rsyslogd could not be started again; next try in %d s", BackoffSeconds(streak));
        }
    }
}
