#include "CControlMgr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BoardPaths.h"
#include "CmdInvoker.h"
#include "DebugLog.h"
#include "ExeManager.h"
#include "FileWriter.h"
#include "IniEdit.h"
#include "RsyslogWatch.h"

namespace {

std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Every directory the service rewrites files in (rsyslog files, logrotate
// files, ini files, the key file).
std::vector<std::string> WrittenDirs()
{
    return {DirOf(RsyslogConfPath()), DirOf(ServiceIniPath()), DirOf(DataDir()),
            DirOf(DropInDir()),       DirOf(LogrotateDir()),   DirOf(KeyFilePath())};
}

// A service killed in the middle of a crash-safe write leaves its temporary
// file behind (the file itself is whole, old or new), and one killed during
// a reset to the factory files leaves the working files set aside. Swept
// before the front-ends start, while no write can be under way.
void SweepStaleTemporaries()
{
    int resets = ExeManager::RecoverInterruptedReset();
    if (resets > 0) {
        DebugLog::Info("finished %d reset(s) to the factory files cut short", resets);
    }
    for (const std::string& path : WrittenDirs()) {
        int removed = RemoveStaleTemporaries(path);
        if (removed > 0) {
            DebugLog::Info("removed %d temporary files left in %s", removed, path.c_str());
        }
    }
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void AddStamp(const std::string& path, std::string* stamp)
{
    struct stat st;
    stamp->append(path);
    if (lstat(path.c_str(), &st) == 0) {
        char buf[160];
        snprintf(buf, sizeof buf, " %llu %lld %lld.%09ld %lld.%09ld\n", static_cast<unsigned long long>(st.st_ino),
                 static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                 static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
        stamp->append(buf);
    } else {
        stamp->append(" -\n");
    }
}

// What rsyslogd reads of the files the start-up recovery may change: the
// main file and every rule file ("*.conf") of the drop-in directory, each
// by name, inode, size and times. A file moved back in place of another
// shows as another inode.
std::string RsyslogFilesStamp()
{
    std::string stamp;
    AddStamp(RsyslogConfPath(), &stamp);
    std::vector<std::string> names;
    std::string dir = DropInDir();
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (EndsWith(e->d_name, ".conf")) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        AddStamp(dir + name, &stamp);
    }
    return stamp;
}

// rsyslogd read its files when it started, before the service: when the
// recovery changed them (a reset cut short put the working files back),
// the rsyslogd running must read them again, or the board goes on logging
// (and forwarding) by the files the recovery undid.
void RestartRsyslogAfterRecovery()
{
    if (RsyslogWatch::LivePid() <= 0) {
        // None runs: the next start reads the files as they are now.
        return;
    }
    DebugLog::Warn("the start-up recovery changed the rsyslog files; restarting rsyslog");
    if (ExeManager::GetInstance()->RestartRsyslog(0) != 0) {
        DebugLog::Error("rsyslog restart after the start-up recovery failed");
    }
    ExeManager::FreeInstance();
}

// How long a start waits for the lock of a service that is ending.
const int kEndingHolderWaitMs = 5000;

// Whether `pid` is gone or a zombie: a process that has ended, whose last
// threads may still hold its descriptors for a moment.
bool Ending(const std::string& pid)
{
    std::string stat;
    if (pid.empty() || ReadWholeFile("/proc/" + pid + "/stat", &stat) != 0) {
        return true;
    }
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

// flock(LOCK_EX) without blocking on a service that runs: 0 when locked, -1
// with errno (EWOULDBLOCK: another service holds it) otherwise, *holder
// the pid the lock file names. A holder that has ended (a restart's stop
// counts a zombie as gone) is waited for, up to kEndingHolderWaitMs: its
// last threads let the lock go a moment after it became a zombie.
int LockOrWaitForAnEndingHolder(int fd, const std::string& path, std::string* holder)
{
    for (int waited = 0;; waited += 10) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        int saved = errno;
        holder->clear();
        (void) ReadWholeFile(path, holder);
        while (!holder->empty() && (holder->back() == '\n' || holder->back() == ' ')) {
            holder->pop_back();
        }
        if (saved != EWOULDBLOCK || waited >= kEndingHolderWaitMs ||
            holder->find_first_not_of("0123456789") != std::string::npos || !Ending(*holder)) {
            errno = saved;
            return -1;
        }
        usleep(10000);
    }
}

}  // namespace

CControlMgr::CControlMgr()
    : m_ini_loglevel(0),
      m_dbus_flag(0),
      m_lock_fd(-1),
      m_locked_out(false),
      m_csocketmgr_(nullptr),
      m_cdbusmgr_(nullptr),
      m_rsyslogwatch_(nullptr)
{
    m_csocketmgr_ = new CSocketMgr();
    // Created whether or not D-Bus is enabled; only BeginRun starts it.
    m_cdbusmgr_ = new CDbusMgr();
    m_rsyslogwatch_ = new RsyslogWatch(&ExeManager::RestartDeadRsyslog);
}

CControlMgr::~CControlMgr()
{
    delete m_rsyslogwatch_;
    m_rsyslogwatch_ = nullptr;
    delete m_csocketmgr_;
    m_csocketmgr_ = nullptr;
    delete m_cdbusmgr_;
    m_cdbusmgr_ = nullptr;
    CmdInvoker::FreeInstance();
    if (m_lock_fd >= 0) {
        (void) close(m_lock_fd);
        m_lock_fd = -1;
    }
}

int CControlMgr::TakeServiceLock()
{
    const std::string path = ServiceLockPath();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No lock file where the socket goes (no /run): the socket cannot
        // be bound either, and the start goes on to what decides then (a
        // service on D-Bus alone keeps running; a failed start says why).
        // Only a lock that another service holds ends this one.
        int saved = errno;
        DebugLog::Error("cannot open the lock file %s, %s; going on without it", path.c_str(), strerror(saved));
        return 0;
    }
    std::string holder;
    int locked = LockOrWaitForAnEndingHolder(fd, path, &holder);
    if (locked != 0) {
        int saved = errno;
        (void) close(fd);
        m_locked_out = true;
        if (saved == EWOULDBLOCK) {
            fprintf(stderr, "korvane-service: another korvane-service runs on this board (pid %s, holding %s); "
                    "this one ends\n", holder.empty() ? "?" : holder.c_str(), path.c_str());
            DebugLog::Error("another korvane-service runs (pid %s, holding %s); this one ends",
                            holder.empty() ? "?" : holder.c_str(), path.c_str());
        } else {
            fprintf(stderr, "korvane-service: cannot lock %s: %s\n", path.c_str(), strerror(saved));
            DebugLog::Error("cannot lock %s, %s", path.c_str(), strerror(saved));
        }
        return -1;
    }
    // The holder's pid, for the message of the next one; the lock alone
    // decides, so a failed write is no failure.
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        DebugLog::Warn("cannot write the pid into %s, %s", path.c_str(), strerror(errno));
    }
    m_lock_fd = fd;
    return 0;
}

int CControlMgr::GetBaseConfig()
{
    DebugLog::Info("Enter GetBaseConfig");
    IniFile ini;
    if (ini.Load(ServiceIniPath()) != 0) {
        DebugLog::Error("%s, open fail, file does not exist", "GetBaseConfig");
        return -1;
    }
    m_ini_loglevel = ini.GetInt("Log:Level", 0);
    m_dbus_flag = ini.GetInt("System:dbus", 0);
    m_socket_group = ini.GetString("System:socket_group", "");
    DebugLog::Debug("m_ini_loglevel = %d", m_ini_loglevel);
    DebugLog::Debug("m_dbus_flag = %d", m_dbus_flag);
    DebugLog::Debug("m_socket_group = %s", m_socket_group.c_str());
    return 0;
}

int CControlMgr::BeginRun()
{
    DebugLog::Info("Enter CControlMgr:BeginRun");
    // Before anything is read, swept or bound: a second service would
    // undo the first one's work, and the two would share the socket and
    // the bus name.
    if (m_lock_fd < 0 && TakeServiceLock() != 0) {
        return -1;
    }
    if (GetBaseConfig() != 0) {
        DebugLog::Error("GetBaseConfig Error!");
    } else {
        // Set before any other thread of the service exists.
        DebugLog::setLogLevel(m_ini_loglevel);
    }
    const std::string before = RsyslogFilesStamp();
    SweepStaleTemporaries();
    if (RsyslogFilesStamp() != before) {
        RestartRsyslogAfterRecovery();
    }
    // Before the front-ends: a rsyslogd found dead is started again at
    // once, and the commands then find it running.
    (void) m_rsyslogwatch_->StartWork();
    m_csocketmgr_->SetSocketGroup(m_socket_group);
    int result = m_csocketmgr_->StartWork();
    if (m_dbus_flag == 1) {
        // With D-Bus on, its start alone decides: a service that answers on
        // the bus keeps running even when its socket could not be set up.
        result = m_cdbusmgr_->StartWork();
    }
    return result;
}
