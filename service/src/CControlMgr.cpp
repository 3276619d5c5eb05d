#include "CControlMgr.h"

#include <iniparser.h>

#include "CmdInvoker.h"
#include "DebugLog.h"
#include "DevicePath.h"
#include "ExeManager.h"
#include "FileWriter.h"

namespace {

const char kServiceIniPath[] = "/etc/korvaneservice/system.ini";
// Every directory the service rewrites files in (rsyslog files, logrotate
// files, ini files, the key file).
const char* const kWrittenDirs[] = {
    "/etc", "/etc/korvaneservice", "/mnt/data", "/mnt/data/rsyslog.d", "/mnt/data/logrotate.d", "/mnt/userdata/data",
};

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
    for (const char* dir : kWrittenDirs) {
        std::string path = DevicePath(dir);
        int removed = RemoveStaleTemporaries(path);
        if (removed > 0) {
            DebugLog::Info("removed %d temporary files left in %s", removed, path.c_str());
        }
    }
}

}  // namespace

CControlMgr::CControlMgr() : m_ini_loglevel(0), m_dbus_flag(0), m_csocketmgr_(nullptr), m_cdbusmgr_(nullptr)
{
    m_csocketmgr_ = new CSocketMgr();
    // Created whether or not D-Bus is enabled; only BeginRun starts it.
    m_cdbusmgr_ = new CDbusMgr();
}

CControlMgr::~CControlMgr()
{
    delete m_csocketmgr_;
    m_csocketmgr_ = nullptr;
    delete m_cdbusmgr_;
    m_cdbusmgr_ = nullptr;
    CmdInvoker::FreeInstance();
}

int CControlMgr::GetBaseConfig()
{
    DebugLog::Info("Enter GetBaseConfig");
    std::string path = DevicePath(kServiceIniPath);
    dictionary* ini = iniparser_load(path.c_str());
    if (ini == nullptr) {
        DebugLog::Error("%s, open fail, file does not exist", "GetBaseConfig");
        return -1;
    }
    m_ini_loglevel = iniparser_getint(ini, "Log:Level", 0);
    m_dbus_flag = iniparser_getint(ini, "System:dbus", 0);
    const char* group = iniparser_getstring(ini, "System:socket_group", "");
    m_socket_group = group != nullptr ? group : "";
    DebugLog::Debug("m_ini_loglevel = %d", m_ini_loglevel);
    DebugLog::Debug("m_dbus_flag = %d", m_dbus_flag);
    DebugLog::Debug("m_socket_group = %s", m_socket_group.c_str());
    iniparser_freedict(ini);
    return 0;
}

int CControlMgr::BeginRun()
{
    DebugLog::Info("Enter CControlMgr:BeginRun");
    if (GetBaseConfig() != 0) {
        DebugLog::Error("GetBaseConfig Error!");
    } else {
        // Set before any other thread of the service exists.
        DebugLog::setLogLevel(m_ini_loglevel);
    }
    SweepStaleTemporaries();
    m_csocketmgr_->SetSocketGroup(m_socket_group);
    int result = m_csocketmgr_->StartWork();
    if (m_dbus_flag == 1) {
        // With D-Bus on, its start alone decides: a service that answers on
        // the bus keeps running even when its socket could not be set up.
        result = m_cdbusmgr_->StartWork();
    }
    return result;
}
