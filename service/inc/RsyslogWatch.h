#ifndef KORVANE_RSYSLOGWATCH_H
#define KORVANE_RSYSLOGWATCH_H

#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

// Keeps the board's rsyslogd running. A thread of its own holds a pidfd on
// the rsyslogd the pid file names (found at start-up or left by the
// service's last start, stop or restart) and waits on it; when that
// rsyslogd dies outside the service (its pid file left behind: a crash, a
// SIGKILL), it is started again through the platform's syslog script, at
// once, then after 1 s, 5 s and 30 s while it keeps dying, with a diagnostic
// line each time. A rsyslogd that ran a minute starts the back-off afresh.
//
// The service's own rsyslog control (ExeManager's start, stop, restart and
// reset) holds a Control for as long as it runs the init scripts: a death
// inside it is the service's own doing and is never undone, and the watch
// then follows whatever rsyslogd the command left running. A stop made by
// hand (`syslog stop`, whose rsyslogd removes its pid file) is left alone
// too. The thread never holds a command: it waits without the lock and
// takes it only for the moment of a restart, as a command would.
//
// Owned by the service's top object, which starts it once at start-up and
// stops it when it goes. The state it reports (Status) is process-wide and
// read by the front-ends' queries without waiting on a restart.
class RsyslogWatch {
public:
    // `restart_dead` restarts a rsyslogd that died (the service's action
    // manager does it) and returns the syslog script's result.
    explicit RsyslogWatch(std::function<int()> restart_dead);
    virtual ~RsyslogWatch();

    // Starts the watch thread: 0, or -1 when it cannot be started.
    int StartWork();
    // Ends the watch thread; waits for a restart under way to end.
    void StopWork();

    // What the service's start, stop, restart and reset of rsyslog hold
    // while they run: one at a time with each other and with the watch's
    // own restarts. `stops` says the operation means rsyslogd to end (file
    // logging stopped): when none runs after it, none is started again.
    class Control {
    public:
        explicit Control(bool stops = false);
        ~Control();
        Control(const Control&) = delete;
        Control& operator=(const Control&) = delete;

    private:
        bool m_stops;
    };

    // The pid of the live rsyslogd that the pid file names, or -1: the
    // file is missing or unreadable, or its pid is gone, a zombie, or
    // another program.
    static pid_t LivePid();
    // Whether `pid` is a live rsyslogd of this board: named rsyslogd (its
    // program or its command name), not a zombie, and under a device root
    // run on that root's rsyslog.conf (the host's rsyslogd of a sandbox
    // board, not another board's).
    static bool IsRsyslogd(pid_t pid);
    // Whether file logging runs, given whether the default rule file holds
    // a file action: a live rsyslogd, and one of the rule files that log to
    // files (default, encrypted) in place.
    static bool FileLoggingRuns(bool rule_has_file_action);

    // The reply of "query rsyslog", appended to *rsp:
    // "Rsyslog:running\nPid:N\n", "Rsyslog:stopped\n" or
    // "Rsyslog:restarting\n", then "Restarts:N\nFailed:N\n".
    static void Status(std::string* rsp);

private:
    void Run();
    // Waits for the pid to end, for the wake descriptor, or for
    // `timeout_ms` (-1: no limit). 1 when the process ended, 0 otherwise.
    int Wait(int pidfd, pid_t pid, int timeout_ms);
    void DrainWake();
    // One restart of a rsyslogd that died: 0 when one runs afterwards.
    int RestartDead();

    std::function<int()> m_restart_dead_;
    int m_wake_fd_;
    int m_pidfile_watch_fd_;
    bool m_stopping_;
    std::thread m_thread_;
};

#endif
