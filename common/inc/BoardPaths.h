#ifndef KORVANE_BOARDPATHS_H
#define KORVANE_BOARDPATHS_H

#include <string>

// Every fixed path and name of the board the programs use, each named once.
// The paths are resolved through DevicePath on every call, never cached, so
// the device root in force at the moment of use always applies. Directory
// paths end in "/".

// rsyslog: its main file, pid file and the drop-in directory it includes.
std::string RsyslogConfPath();          // /etc/rsyslog.conf
std::string RsyslogPidPath();           // /var/run/rsyslogd.pid
std::string DropInDir();                // /mnt/data/rsyslog.d/
// The working rule files in the drop-in directory.
std::string DefaultRulePath();          // talvex-rsyslog-default.conf
std::string ParkedRulePath();           // talvex-rsyslog-default.tmpconf, file logging stopped
std::string GcryRulePath();             // talvex-rsyslog-gcry.conf, encrypted logging
std::string CfbRulePath();              // talvex-rsyslog-cfb.conf
// The working ini in the drop-in directory, shared by the service and the
// manager.
std::string KorvaneIniPath();           // /mnt/data/rsyslog.d/korvane.ini
// The factory copies the working files are laid from.
std::string FactoryDefaultRulePath();   // /etc/rsyslog.d/talvex-rsyslog-default.conf
std::string FactoryGcryRulePath();      // /etc/rsyslog.d/talvex-rsyslog-gcry.conf
std::string FactoryKorvaneIniPath();    // /etc/rsyslog.d/korvane.ini
std::string FactoryLogrotatePath();     // /etc/rsyslog.d/syslog.logrotate
std::string FactoryDirLogrotatePath();  // /etc/rsyslog.d/syslogdir.logrotate

// logrotate: the rotation entries of the log files and of log directories.
std::string LogrotateDir();             // /mnt/data/logrotate.d/
std::string LogrotatePath();            // /mnt/data/logrotate.d/syslog.logrotate
std::string DirLogrotatePath();         // /mnt/data/logrotate.d/syslogdir.logrotate

// The data partition and the log directories.
std::string DataDir();                  // /mnt/data/
std::string DataLogDir();               // /mnt/data/log/
std::string MediaDir();                 // /mnt/media/, where the SD card is mounted
std::string MediaLogDir();              // /mnt/media/log/
std::string SdCardDevice();             // /dev/mmcblk1p1

// The service's own files.
std::string ServiceSocketPath();        // /run/korvaneservice_socket
std::string ServiceIniPath();           // /etc/korvaneservice/system.ini
std::string RunTimeIniPath();           // /mnt/data/korvane-service.ini
std::string KeyFilePath();              // /mnt/userdata/data/keyfile
std::string OsReleasePath();            // /etc/os-release

// Init scripts and tools of the board.
std::string SyslogScript();             // /etc/init.d/syslog
std::string RsyslogSetupScript();       // /etc/init.d/rsyslogsetup
std::string ServiceInitScript();        // /etc/init.d/korvane-service-init
std::string DesktopInitScript();        // /etc/init.d/lvdesktop-init
std::string WcnDumpScript();            // /usr/bin/rsyslog-script/wcn-dump.sh
std::string WifiDebugPath();            // /proc/net/mtlk_log/debug, the Wi-Fi driver's log level

// The service's D-Bus names: not paths, the same on every root.
const char* KorvaneBusName();           // com.talvex.korvaneservice
const char* KorvaneObjectPath();        // /com/talvex/korvaneservice
const char* KorvaneInterface();         // com.talvex.korvaneservice
const char* KorvaneMethod();            // sendcmd: a command as a method call
const char* KorvaneRequestSignal();     // sendreq: a command as a signal
const char* KorvaneReplySignal();       // sendrsp: the reply to a signalled command
// The match rule for every signal of the service's interface.
std::string KorvaneSignalRule();

#endif
