#include "BoardPaths.h"

#include "DevicePath.h"

namespace {

const char kBusName[] = "com.talvex.korvaneservice";
const char kObjectPath[] = "/com/talvex/korvaneservice";
const char kInterface[] = "com.talvex.korvaneservice";

}  // namespace

std::string RsyslogConfPath() { return DevicePath("/etc/rsyslog.conf"); }
std::string RsyslogPidPath() { return DevicePath("/var/run/rsyslogd.pid"); }
std::string DropInDir() { return DevicePath("/mnt/data/rsyslog.d/"); }
std::string DefaultRulePath() { return DevicePath("/mnt/data/rsyslog.d/talvex-rsyslog-default.conf"); }
std::string ParkedRulePath() { return DevicePath("/mnt/data/rsyslog.d/talvex-rsyslog-default.tmpconf"); }
std::string GcryRulePath() { return DevicePath("/mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf"); }
std::string CfbRulePath() { return DevicePath("/mnt/data/rsyslog.d/talvex-rsyslog-cfb.conf"); }
std::string KorvaneIniPath() { return DevicePath("/mnt/data/rsyslog.d/korvane.ini"); }
std::string FactoryDefaultRulePath() { return DevicePath("/etc/rsyslog.d/talvex-rsyslog-default.conf"); }
std::string FactoryGcryRulePath() { return DevicePath("/etc/rsyslog.d/talvex-rsyslog-gcry.conf"); }
std::string FactoryKorvaneIniPath() { return DevicePath("/etc/rsyslog.d/korvane.ini"); }
std::string FactoryLogrotatePath() { return DevicePath("/etc/rsyslog.d/syslog.logrotate"); }
std::string FactoryDirLogrotatePath() { return DevicePath("/etc/rsyslog.d/syslogdir.logrotate"); }

std::string LogrotateDir() { return DevicePath("/mnt/data/logrotate.d/"); }
std::string LogrotatePath() { return DevicePath("/mnt/data/logrotate.d/syslog.logrotate"); }
std::string DirLogrotatePath() { return DevicePath("/mnt/data/logrotate.d/syslogdir.logrotate"); }

std::string DataDir() { return DevicePath("/mnt/data/"); }
std::string DataLogDir() { return DevicePath("/mnt/data/log/"); }
std::string MediaDir() { return DevicePath("/mnt/media/"); }
std::string MediaLogDir() { return DevicePath("/mnt/media/log/"); }
std::string SdCardDevice() { return DevicePath("/dev/mmcblk1p1"); }

std::string ServiceSocketPath() { return DevicePath("/run/korvaneservice_socket"); }
std::string ServiceIniPath() { return DevicePath("/etc/korvaneservice/system.ini"); }
std::string RunTimeIniPath() { return DevicePath("/mnt/data/korvane-service.ini"); }
std::string KeyFilePath() { return DevicePath("/mnt/userdata/data/keyfile"); }
std::string OsReleasePath() { return DevicePath("/etc/os-release"); }

std::string SyslogScript() { return DevicePath("/etc/init.d/syslog"); }
std::string RsyslogSetupScript() { return DevicePath("/etc/init.d/rsyslogsetup"); }
std::string ServiceInitScript() { return DevicePath("/etc/init.d/korvane-service-init"); }
std::string DesktopInitScript() { return DevicePath("/etc/init.d/lvdesktop-init"); }
std::string WcnDumpScript() { return DevicePath("/usr/bin/rsyslog-script/wcn-dump.sh"); }
std::string WifiDebugPath() { return DevicePath("/proc/net/mtlk_log/debug"); }

const char* KorvaneBusName() { return kBusName; }
const char* KorvaneObjectPath() { return kObjectPath; }
const char* KorvaneInterface() { return kInterface; }
const char* KorvaneMethod() { return "sendcmd"; }
const char* KorvaneRequestSignal() { return "sendreq"; }
const char* KorvaneReplySignal() { return "sendrsp"; }
std::string KorvaneSignalRule() { return std::string("type='signal',interface='") + kInterface + "'"; }
