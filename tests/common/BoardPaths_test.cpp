#include <gtest/gtest.h>
#include <string>

#include "BoardPaths.h"
#include "TestSupport.h"

using korvane_test::ScopedRoot;

namespace {

// The board's layout as the init scripts, rsyslog and logrotate know it:
// every program must find the same files there.
TEST(BoardPaths, NameTheBoardsFilesUnderTheRootInForce)
{
    struct Case {
        std::string (*path)(const std::string& root);
        const char* device_path;
    };
    const Case kCases[] = {
        // rsyslog and its drop-in directory
        {RsyslogConfPath, "/etc/rsyslog.conf"},
        {RsyslogPidPath, "/var/run/rsyslogd.pid"},
        {DropInDir, "/mnt/data/rsyslog.d/"},
        {DefaultRulePath, "/mnt/data/rsyslog.d/talvex-rsyslog-default.conf"},
        {ParkedRulePath, "/mnt/data/rsyslog.d/talvex-rsyslog-default.tmpconf"},
        {GcryRulePath, "/mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf"},
        {CfbRulePath, "/mnt/data/rsyslog.d/talvex-rsyslog-cfb.conf"},
        {KorvaneIniPath, "/mnt/data/rsyslog.d/korvane.ini"},
        // the factory copies
        {FactoryDefaultRulePath, "/etc/rsyslog.d/talvex-rsyslog-default.conf"},
        {FactoryGcryRulePath, "/etc/rsyslog.d/talvex-rsyslog-gcry.conf"},
        {FactoryKorvaneIniPath, "/etc/rsyslog.d/korvane.ini"},
        {FactoryLogrotatePath, "/etc/rsyslog.d/syslog.logrotate"},
        {FactoryDirLogrotatePath, "/etc/rsyslog.d/syslogdir.logrotate"},
        // logrotate
        {LogrotateDir, "/mnt/data/logrotate.d/"},
        {LogrotatePath, "/mnt/data/logrotate.d/syslog.logrotate"},
        {DirLogrotatePath, "/mnt/data/logrotate.d/syslogdir.logrotate"},
        // data partition, log directories, SD card
        {DataDir, "/mnt/data/"},
        {DataLogDir, "/mnt/data/log/"},
        {MediaDir, "/mnt/media/"},
        {MediaLogDir, "/mnt/media/log/"},
        {SdCardDevice, "/dev/mmcblk1p1"},
        // the service's own files
        {ServiceSocketPath, "/run/korvaneservice_socket"},
        {ServiceLockPath, "/run/korvane-service.lock"},
        {ServiceIniPath, "/etc/korvaneservice/system.ini"},
        {RunTimeIniPath, "/mnt/data/korvane-service.ini"},
        {KeyFilePath, "/mnt/userdata/data/keyfile"},
        {OsReleasePath, "/etc/os-release"},
        // scripts and tools
        {SyslogScript, "/etc/init.d/syslog"},
        {RsyslogSetupScript, "/etc/init.d/rsyslogsetup"},
        {ServiceInitScript, "/etc/init.d/korvane-service-init"},
        {DesktopInitScript, "/etc/init.d/lvdesktop-init"},
        {WcnDumpScript, "/usr/bin/rsyslog-script/wcn-dump.sh"},
        {WifiDebugPath, "/proc/net/mtlk_log/debug"},
    };
    for (const Case& c : kCases) {
        {
            ScopedRoot board("");
            EXPECT_EQ(c.path(DeviceRoot()), c.device_path);
        }
        // The root is read at the moment of use, not when first asked.
        ScopedRoot sandbox("/tmp/kv-b1");
        EXPECT_EQ(c.path(DeviceRoot()), std::string("/tmp/kv-b1") + c.device_path);
        // A root given outright wins over the one in force, with or without
        // its trailing "/"; "" is the device itself.
        EXPECT_EQ(c.path("/tmp/kv-b2/"), std::string("/tmp/kv-b2") + c.device_path);
        EXPECT_EQ(c.path(""), c.device_path);
    }
    // The default is the root in force at the call.
    ScopedRoot sandbox("/tmp/kv-b3");
    EXPECT_EQ(KorvaneIniPath(), "/tmp/kv-b3/mnt/data/rsyslog.d/korvane.ini");
}

TEST(BoardPaths, DbusNamesIgnoreTheRoot)
{
    ScopedRoot sandbox("/tmp/kv-b1");
    EXPECT_STREQ(KorvaneBusName(), "com.talvex.korvaneservice");
    EXPECT_STREQ(KorvaneObjectPath(), "/com/talvex/korvaneservice");
    EXPECT_STREQ(KorvaneInterface(), "com.talvex.korvaneservice");
    EXPECT_STREQ(KorvaneMethod(), "sendcmd");
    EXPECT_STREQ(KorvaneRequestSignal(), "sendreq");
    EXPECT_STREQ(KorvaneReplySignal(), "sendrsp");
    EXPECT_EQ(KorvaneSignalRule(), "type='signal',interface='com.talvex.korvaneservice'");
}

}  // namespace
