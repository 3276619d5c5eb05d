#ifndef KORVANE_BOARDPATHS_H
#define KORVANE_BOARDPATHS_H

#include <string>

#include "DevicePath.h"

// Every fixed path and name of the board the programs use, each named once.
// They are the board's interface: the init scripts, the platform's tools,
// the manager and scripts on the boards use the same names; none may be
// renamed.
// A path is taken under `root`, by default the device root in force at the
// moment of the call (DeviceRoot, never cached), so that a test's root always
// applies; tests that know their board's root pass it. Directory paths end
// in "/".

// rsyslog: its main file, pid file and the drop-in directory it includes.
std::string RsyslogConfPath(const std::string& root = DeviceRoot());          // /etc/rsyslog.conf
std::string RsyslogPidPath(const std::string& root = DeviceRoot());           // /var/run/rsyslogd.pid
std::string DropInDir(const std::string& root = DeviceRoot());                // /mnt/data/rsyslog.d/
// The working rule files in the drop-in directory.
std::string DefaultRulePath(const std::string& root = DeviceRoot());          // talvex-rsyslog-default.conf
std::string ParkedRulePath(const std::string& root = DeviceRoot());           // talvex-rsyslog-default.tmpconf, file logging stopped
std::string GcryRulePath(const std::string& root = DeviceRoot());             // talvex-rsyslog-gcry.conf, encrypted logging
std::string KeptRulePath(const std::string& root = DeviceRoot());             // talvex-rsyslog-default.gcrykept, the plain rule file while encryption is on
std::string CfbRulePath(const std::string& root = DeviceRoot());              // talvex-rsyslog-cfb.conf
std::string ForwardRulePath(const std::string& root = DeviceRoot());          // korvane-forward.conf, present while forwarding is on
// The working ini in the drop-in directory, shared by the service and the
// manager.
std::string KorvaneIniPath(const std::string& root = DeviceRoot());           // /mnt/data/rsyslog.d/korvane.ini
// The factory copies the working files are laid from.
std::string FactoryDefaultRulePath(const std::string& root = DeviceRoot());   // /etc/rsyslog.d/talvex-rsyslog-default.conf
std::string FactoryGcryRulePath(const std::string& root = DeviceRoot());      // /etc/rsyslog.d/talvex-rsyslog-gcry.conf
std::string FactoryKorvaneIniPath(const std::string& root = DeviceRoot());    // /etc/rsyslog.d/korvane.ini
std::string FactoryLogrotatePath(const std::string& root = DeviceRoot());     // /etc/rsyslog.d/syslog.logrotate
std::string FactoryDirLogrotatePath(const std::string& root = DeviceRoot());  // /etc/rsyslog.d/syslogdir.logrotate

// logrotate: the rotation entries of the log files and of log directories.
std::string LogrotateDir(const std::string& root = DeviceRoot());             // /mnt/data/logrotate.d/
std::string LogrotatePath(const std::string& root = DeviceRoot());            // /mnt/data/logrotate.d/syslog.logrotate
std::string DirLogrotatePath(const std::string& root = DeviceRoot());         // /mnt/data/logrotate.d/syslogdir.logrotate

// The data partition and the log directories.
std::string DataDir(const std::string& root = DeviceRoot());                  // /mnt/data/
std::string DataLogDir(const std::string& root = DeviceRoot());               // /mnt/data/log/
std::string MediaDir(const std::string& root = DeviceRoot());                 // /mnt/media/, where the SD card is mounted
std::string MediaLogDir(const std::string& root = DeviceRoot());              // /mnt/media/log/
std::string SdCardDevice(const std::string& root = DeviceRoot());             // /dev/mmcblk1p1

// The service's own files.
std::string ServiceSocketPath(const std::string& root = DeviceRoot());        // /run/korvaneservice_socket
std::string ServiceLockPath(const std::string& root = DeviceRoot());          // /run/korvane-service.lock, held while the service runs
std::string ServiceIniPath(const std::string& root = DeviceRoot());           // /etc/korvaneservice/system.ini
std::string RunTimeIniPath(const std::string& root = DeviceRoot());           // /mnt/data/korvane-service.ini
std::string KeyFilePath(const std::string& root = DeviceRoot());              // /mnt/userdata/data/keyfile
std::string OsReleasePath(const std::string& root = DeviceRoot());            // /etc/os-release
// The board's authpriv log, /var/log/korvane/auth.log, where the audit
// trail of the service lands (the board's rule set sends authpriv there;
// outside the log directory, so that no delete or package of the logs
// takes it).
std::string AuditLogPath(const std::string& root = DeviceRoot());

// Init scripts and tools of the board.
std::string SyslogScript(const std::string& root = DeviceRoot());             // /etc/init.d/syslog
std::string RsyslogSetupScript(const std::string& root = DeviceRoot());       // /etc/init.d/rsyslogsetup
std::string ServiceInitScript(const std::string& root = DeviceRoot());        // /etc/init.d/korvane-service-init
std::string DesktopInitScript(const std::string& root = DeviceRoot());        // /etc/init.d/lvdesktop-init
std::string WcnDumpScript(const std::string& root = DeviceRoot());            // /usr/bin/rsyslog-script/wcn-dump.sh
std::string WifiDebugPath(const std::string& root = DeviceRoot());            // /proc/net/mtlk_log/debug, the Wi-Fi driver's log level

// The service's D-Bus names: not paths, the same on every root. Fixed by
// the board's interface: every D-Bus client of the board calls them so.
const char* KorvaneBusName();           // com.talvex.korvaneservice
const char* KorvaneObjectPath();        // /com/talvex/korvaneservice
const char* KorvaneInterface();         // com.talvex.korvaneservice
const char* KorvaneMethod();            // sendcmd: a command as a method call
const char* KorvaneRequestSignal();     // sendreq: a command as a signal
const char* KorvaneReplySignal();       // sendrsp: the reply to a signalled command
// The match rule for every signal of the service's interface.
std::string KorvaneSignalRule();

#endif
