#include "BoardPaths.h"

#include "DevicePath.h"

namespace {

// Bus name and interface hold the same text, but they are separate names in D-Bus, so a change to
// one does not carry over to the other.
const char kBusName[] = "com.talvex.korvaneservice";
const char kObjectPath[] = "/com/talvex/korvaneservice";
const char kInterface[] = "com.talvex.korvaneservice";

}  // namespace

std::string RsyslogConfPath(const std::string& root) { return PathUnder(root, "/etc/rsyslog.conf"); }
std::string RsyslogPidPath(const std::string& root) { return PathUnder(root, "/var/run/rsyslogd.pid"); }
std::string DropInDir(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/"); }
std::string DefaultRulePath(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/talvex-rsyslog-default.conf"); }
std::string ParkedRulePath(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/talvex-rsyslog-default.tmpconf"); }
std::string GcryRulePath(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf"); }
std::string KeptRulePath(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/talvex-rsyslog-default.gcrykept"); }
std::string CfbRulePath(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/talvex-rsyslog-cfb.conf"); }
std::string ForwardRulePath(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/korvane-forward.conf"); }
std::string KorvaneIniPath(const std::string& root) { return PathUnder(root, "/mnt/data/rsyslog.d/korvane.ini"); }
std::string FactoryDefaultRulePath(const std::string& root) { return PathUnder(root, "/etc/rsyslog.d/talvex-rsyslog-default.conf"); }
std::string FactoryGcryRulePath(const std::string& root) { return PathUnder(root, "/etc/rsyslog.d/talvex-rsyslog-gcry.conf"); }
std::string FactoryKorvaneIniPath(const std::string& root) { return PathUnder(root, "/etc/rsyslog.d/korvane.ini"); }
std::string FactoryLogrotatePath(const std::string& root) { return PathUnder(root, "/etc/rsyslog.d/syslog.logrotate"); }
std::string FactoryDirLogrotatePath(const std::string& root) { return PathUnder(root, "/etc/rsyslog.d/syslogdir.logrotate"); }

std::string LogrotateDir(const std::string& root) { return PathUnder(root, "/mnt/data/logrotate.d/"); }
std::string LogrotatePath(const std::string& root) { return PathUnder(root, "/mnt/data/logrotate.d/syslog.logrotate"); }
std::string DirLogrotatePath(const std::string& root) { return PathUnder(root, "/mnt/data/logrotate.d/syslogdir.logrotate"); }

std::string DataDir(const std::string& root) { return PathUnder(root, "/mnt/data/"); }
std::string DataLogDir(const std::string& root) { return PathUnder(root, "/mnt/data/log/"); }
std::string MediaDir(const std::string& root) { return PathUnder(root, "/mnt/media/"); }
std::string MediaLogDir(const std::string& root) { return PathUnder(root, "/mnt/media/log/"); }
std::string SdCardDevice(const std::string& root) { return PathUnder(root, "/dev/mmcblk1p1"); }

std::string ServiceSocketPath(const std::string& root) { return PathUnder(root, "/run/korvaneservice_socket"); }
std::string ServiceLockPath(const std::string& root) { return PathUnder(root, "/run/korvane-service.lock"); }
std::string ServiceIniPath(const std::string& root) { return PathUnder(root, "/etc/korvaneservice/system.ini"); }
std::string RunTimeIniPath(const std::string& root) { return PathUnder(root, "/mnt/data/korvane-service.ini"); }
std::string KeyFilePath(const std::string& root) { return PathUnder(root, "/mnt/userdata/data/keyfile"); }
std::string OsReleasePath(const std::string& root) { return PathUnder(root, "/etc/os-release"); }
std::string AuditLogPath(const std::string& root) { return PathUnder(root, "/var/log/korvane/auth.log"); }

std::string SyslogScript(const std::string& root) { return PathUnder(root, "/etc/init.d/syslog"); }
std::string RsyslogSetupScript(const std::string& root) { return PathUnder(root, "/etc/init.d/rsyslogsetup"); }
std::string ServiceInitScript(const std::string& root) { return PathUnder(root, "/etc/init.d/korvane-service-init"); }
std::string DesktopInitScript(const std::string& root) { return PathUnder(root, "/etc/init.d/lvdesktop-init"); }
std::string WcnDumpScript(const std::string& root) { return PathUnder(root, "/usr/bin/rsyslog-script/wcn-dump.sh"); }
// With a root set, this is an ordinary path below it, not the kernel's own /proc.
std::string WifiDebugPath(const std::string& root) { return PathUnder(root, "/proc/net/mtlk_log/debug"); }

// These pointers refer to static storage: they stay valid for the whole run and must not be freed.
const char* KorvaneBusName() { return kBusName; }
const char* KorvaneObjectPath() { return kObjectPath; }
const char* KorvaneInterface() { return kInterface; }
const char* KorvaneMethod() { return "sendcmd"; }
const char* KorvaneRequestSignal() { return "sendreq"; }
const char* KorvaneReplySignal() { return "sendrsp"; }
// A D-Bus match rule built from kInterface, so it follows a change of the interface name. It names
// no member, so it matches both the request and the reply signal.
std::string KorvaneSignalRule() { return std::string("type='signal',interface='") + kInterface + "'"; }
