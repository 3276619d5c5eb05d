#ifndef KORVANE_CCONTROLMGR_H
#define KORVANE_CCONTROLMGR_H

#include <string>

#include "CDbusMgr.h"
#include "CSocketMgr.h"
#include "RsyslogWatch.h"

// The service's top object: takes the service's lock (one service per
// board), reads the service ini, sets the diagnostic level, finishes what a
// killed service left (restarting rsyslog when that changed its files),
// starts the rsyslogd watch and the front-ends. Created once by main and
// never deleted while the service runs.
class CControlMgr {
public:
    CControlMgr();
    virtual ~CControlMgr();

    // 0, or -1 when the ini file cannot be loaded.
    int GetBaseConfig();
    // Reads the configuration and starts the front-ends; the result of the
    // socket server's start (or of the D-Bus start when D-Bus is enabled).
    // -1 at once, with a line on standard error, when another service holds
    // the lock.
    int BeginRun();
    // Locks ServiceLockPath (flock, exclusive, close-on-exec) for the life
    // of the object: 0, or -1 with the reason on standard error when it
    // cannot be locked. 0, with a diagnostic line, when the file cannot be
    // opened (no /run: the socket's start then decides).
    int TakeServiceLock();
    // The last BeginRun ended because the lock could not be taken (it
    // said why on standard error).
    bool LockedOut() const { return m_locked_out; }

private:
    int m_ini_loglevel;
    int m_dbus_flag;
    // "System:socket_group": the group let in on the command socket
    // besides root; "" when absent.
    std::string m_socket_group;
    int m_lock_fd;
    bool m_locked_out;
    CSocketMgr* m_csocketmgr_;
    CDbusMgr* m_cdbusmgr_;
    RsyslogWatch* m_rsyslogwatch_;
};

#endif
