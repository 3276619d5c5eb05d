// The configuration manager's replies and settings over a small device root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BoardTree.h"
#include "ConfManager.h"
#include "ExeManager.h"
#include "TestSupport.h"

using korvane_test::BoardTree;
using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::WriteFile;

namespace {

// Runs configuration commands against a small board file tree and checks both the reply text and
// the files left on disk. conf() drops the ConfManager and ExeManager instances before handing out
// a new one, so what one command leaves for the next travels through the board's rule file,
// logrotate files, ini and key file. Tests therefore change a file or issue a setting, then read
// it back through Status() or ReadFile(). The plain TEST cases at ConfManagerWords need no board,
// since they check static functions that turn command text into a log type, set type and number.
class ConfManagerTest : public ::testing::Test {
protected:
    // gtest calls this before the fixture's members are destroyed, so instances that worked on
    // this board are dropped while its tree still exists, and the next test starts without them.
    void TearDown() override { NextCommand(); }
    // Every command reads the files afresh, as the invoker arranges.
    ConfManager* conf()
    {
        // The instance from the previous conf() call goes away here, so use the returned pointer
        // at once and don't keep it across another conf(), Status() or NextCommand().
        NextCommand();
        return ConfManager::GetInstance();
    }
    static void NextCommand()
    {
        ConfManager::FreeInstance();
        ExeManager::FreeInstance();
    }
    // The return code of GetLogStatus is dropped, so a failure shows only as text, as with "not
    // config current.log\n" for the last log.
    std::string Status(LOG_TYPE_LIST type)
    {
        std::string rsp;
        conf()->GetLogStatus(type, &rsp);
        return rsp;
    }
    // The default rule file with a WCN input block writing to `dir`.
    void AddWcnInput(const std::string& dir)
    {
        // The file starts again from the default rules, so rule edits made earlier in the test are
        // lost, including an input block that SET_ENABLE wrote.
        WriteFile(board.DefaultRuleFile(), BoardTree::DefaultRules(board.LogDir()) +
                                               "input(type=\"imwcn\"\n\tlogpath=\"" + dir + "\")\n");
    }

    BoardTree board;
    // Must stay declared after board, because members are initialised in declaration order and
    // this one calls it. The value ends in "/", which is why the tests append names such as
    // "kern.log" directly.
    const std::string L = board.LogDir();
};

}  // namespace

TEST_F(ConfManagerTest, LogStatusReplies)
{
    struct Case {
        LOG_TYPE_LIST type;
        std::string want;
    };
    // The shape of the reply depends on the type: the last log has no level line and shows its own
    // file in the path, and ALL_LOG stops after the path. Values are stripped of their units, so
    // an entry with "size 10M" and "compress" reads as size:10 and compress:1.
    const Case kCases[] = {
        {KERN_LOG, "Status:enable\nPath:" + L + "\nlevel:7\nsize:10\nrotate:5\ncompress:1\n"},
        {SYS_LOG, "Status:enable\nPath:" + L + "\nlevel:7\nsize:10\nrotate:5\ncompress:1\n"},
        // No rotation entry: the lines show 0.
        {USER_LOG, "Status:enable\nPath:" + L + "\nlevel:7\nsize:0\nrotate:0\ncompress:0\n"},
        {CURRENT_LOG, "Status:enable\nPath:" + L + "\nlevel:7\nsize:0\nrotate:0\ncompress:0\n"},
        {LAST_LOG, "Status:enable\nPath:" + L + "lastlog\nsize:0\nrotate:0\ncompress:0\n"},
        {ALL_LOG, "Status:enable\nPath:" + L + "\n"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Status(c.type), c.want) << "type " << c.type;
    }
}

TEST_F(ConfManagerTest, DisabledAndMissingLogs)
{
    // A rule not in use: disabled, but the channel still names a directory,
    // so the rotation lines follow.
    std::string rules = BoardTree::DefaultRules(L);
    // The literal has to match the default rule to the byte. If find() returned npos, erase()
    // would throw std::out_of_range, so a changed default rule stops the test here instead of
    // leaving the rule in place unnoticed.
    rules.erase(rules.find("user.*"), std::string("user.*\t:omfile:$userlog;TalvexTemplate\n").size());
    WriteFile(board.DefaultRuleFile(), rules);
    // With no rule there is no level to report, so that line is missing and the path is two
    // blanks.
    EXPECT_EQ(Status(USER_LOG), "Status:disable\nPath:  \nsize:0\nrotate:0\ncompress:0\n");

    // The last-log switch off, then on without a current-log rule.
    WriteFile(board.Ini(), "[Log]\nsyslog_status = 1\nLAST_LOG_STATUE = 0\n");
    // Switched off, the last log's reply ends after the status line, without a path or rotation
    // values.
    EXPECT_EQ(Status(LAST_LOG), "Status:disable\n");
    WriteFile(board.Ini(), "[Log]\nsyslog_status = 1\nLAST_LOG_STATUE = 1\n");
    WriteFile(board.DefaultRuleFile(), "*.*\t:omfile:$syslog;TalvexTemplate\n");
    // The switch being 1 is not enough. The last log also needs the current-log rule, and without
    // it the reply is this message alone, with no Status line.
    EXPECT_EQ(Status(LAST_LOG), "not config current.log\n");
}

TEST_F(ConfManagerTest, SystemStatusFollowsRsyslog)
{
    board.SetRsyslogRunning(false);
    // The path comes from the rule file and not from the process, so it is still reported while
    // rsyslog is stopped.
    EXPECT_EQ(Status(ALL_LOG), "Status:disable\nPath:" + L + "\n");
    board.SetRsyslogRunning(true);
    // Parked rule file: rsyslog runs but writes no files; the parked file
    // is still read, so the directory is known.
    ASSERT_EQ(rename(board.DefaultRuleFile().c_str(), board.ParkedRuleFile().c_str()), 0);
    WriteFile(board.at("etc/rsyslog.conf"), "$IncludeConfig " + board.root() + "/mnt/data/rsyslog.d/*.tmpconf\n");
    // rsyslog was set running again above, so this "disable" comes from the configuration and not
    // from the process state.
    EXPECT_EQ(Status(ALL_LOG), "Status:disable\nPath:" + L + "\n");
}

TEST_F(ConfManagerTest, ControlDirectoryWcnAndGcryReplies)
{
    // The entry is headed by the directory itself and has no size, and the control reply has no
    // size line either. The spelling "encryted" is the word used in both the entry and the reply,
    // so the two must change together.
    WriteFile(board.Logrotate(), L + "\n{\n    rotate 4\n    compress\n    encryted\n}\n");
    std::string rsp;
    conf()->GetLogControlStatus(SYS_LOG, &rsp);
    EXPECT_EQ(rsp, "Status:enable\nPath:" + L + "\nlevel:7\ncompress:1\nencryted:1\nrotate:4\n");

    rsp.clear();
    conf()->GetLogDirStatus(SYS_LOG, &rsp);
    // None of the values just written appear here. This reply reads the separate directory
    // rotation file, where "size 200M", "rotate 3" and "nocompress" become 200, 3 and 0.
    EXPECT_EQ(rsp, "path:" + L + "\nsize:200\nrotate:3\ncompress:0\n");

    rsp.clear();
    // A WCN log without an input block counts as a valid answer and returns 0, unlike GetGcry
    // below, which returns -1 for disabled.
    EXPECT_EQ(conf()->GetWCNStatus(&rsp), 0);
    EXPECT_EQ(rsp, "Status:disable\n");

    AddWcnInput(L);
    // "5M" is reported as 5, and an entry with neither "compress" nor "nocompress" is reported as
    // compress:0.
    WriteFile(board.Logrotate(), L + "wcn.log\n{\n    size 5M\n    rotate 2\n}\n");
    rsp.clear();
    EXPECT_EQ(conf()->GetWCNStatus(&rsp), 0);
    EXPECT_EQ(rsp, "Status:enable\npath:" + L + "\nsize:5\nrotate:2\ncompress:0\n");
    rsp.clear();
    EXPECT_EQ(conf()->GetWCNLogdirStatus(&rsp), 0);
    EXPECT_EQ(rsp, "path:" + L + "\nsize:200\nrotate:3\ncompress:0\n");

    rsp.clear();
    EXPECT_EQ(ConfManager::GetGcry(&rsp), -1);
    EXPECT_EQ(rsp, "Gcry disable\n");
    // The file is empty, so its presence alone is what switches the answer to enabled.
    WriteFile(board.at("mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf"), "");
    rsp.clear();
    EXPECT_EQ(ConfManager::GetGcry(&rsp), 0);
    EXPECT_EQ(rsp, "Gcry enable\n");
}

TEST(ConfManagerWords, LogTypeFromTheText)
{
    struct Case {
        const char* text;
        LOG_TYPE_LIST want;
    };
    // The words are found anywhere in the text, including inside a path, so "/mnt/syslogs" is
    // enough to give SYS_LOG. A text naming two logs still gives a single type.
    const Case kCases[] = {
        {"kernlog rotate 5", KERN_LOG}, {"userlog enable", USER_LOG}, {"syslog level 3", SYS_LOG},
        {"lastlog disable", LAST_LOG}, {"currentlog logmaxsize 5", CURRENT_LOG},
        {"logdir path /mnt/media", LOG_DIR}, {"gcry key x", GCRY_LOG}, {"ubootlog enable", ALL_LOG},
        {"logdir path /mnt/syslogs", SYS_LOG},  // "syslog" is tested before "logdir"
        {"lastlog kernlog", LAST_LOG},
    };
    for (const Case& c : kCases) {
        std::string s = c.text;
        EXPECT_EQ(ConfManager::CmdGetLogType(s), c.want) << c.text;
    }
}

TEST(ConfManagerWords, SetTypeNumberAndRestart)
{
    struct Case {
        const char* text;
        SET_TYPE_LIST type;
        int num;
        int reboot;
        const char* rsp;
    };
    // A text without digits starts from -1. Sizes from 1 to 2047 are taken because the size is
    // later written in bytes: 2047 * 1048576 is 2146435072 and fits a signed 32-bit int, while
    // 2048 * 1048576 is 2147483648 and does not. The digits at the start of the gcry key exceed
    // that range as well, and come out as the largest int. The restart flag is 1 for accepted
    // size, level, directory, enable and disable settings, and stays 0 for rotation, compression,
    // a key and refused text.
    const Case kCases[] = {
        {"kernlog compress enable", SET_COMPRESS, 1, 0, ""},
        {"kernlog compress disable", SET_COMPRESS, 0, 0, ""},
        {"kernlog compress 1", SET_NOTYPE, 1, 0, "send cmd error\n"},
        {"kernlog compress rotate 5", SET_NOTYPE, 5, 0, "send cmd error\n"},  // compress wins, no word
        {"kernlog rotate 5", SET_ROTATE, 5, 0, ""},
        {"kernlog rotate enable", SET_ROTATE, 10, 0, ""},
        {"kernlog rotate disable", SET_ROTATE, -1, 0, ""},
        {"kernlog rotate", SET_ROTATE, -1, 0, ""},  // no number: the same as disable
        {"kernlog rotate 0", SET_NOTYPE, 0, 0, "send cmd error\n"},
        {"kernlog logmaxsize 20", SET_SIZE, 20, 1, ""},
        {"kernlog logmaxsize 2047", SET_SIZE, 2047, 1, ""},
        {"kernlog logmaxsize 0", SET_NOTYPE, 0, 0, "send cmd error\n"},
        {"kernlog logmaxsize 2048", SET_NOTYPE, 2048, 0, "send cmd error\n"},  // would wrap as bytes
        {"kernlog logmaxsize", SET_NOTYPE, -1, 0, "send cmd error\n"},
        {"syslog level 0", SET_LEVEL, 0, 1, ""},
        {"syslog level 7", SET_LEVEL, 7, 1, ""},
        {"syslog level 8", SET_NOTYPE, 8, 0, "send cmd error\n"},
        {"syslog level", SET_NOTYPE, -1, 0, "send cmd error\n"},
        {"logdir path /mnt/media", SET_LOGDIR, -1, 1, ""},
        {"gcry key 5081736294qwerpa", SET_GCRY, 2147483647, 0, ""},
        {"gcry key abcdefghlevel12345", SET_NOTYPE, 12345, 0, "send cmd error\n"},  // "level" is tested first
        {"userlog enable", SET_ENABLE, -1, 1, ""},
        {"userlog disable", SET_DISABLE, -1, 1, ""},
        {"userlog bogus", SET_NOTYPE, -1, 0, "cmd error\n"},
    };
    for (const Case& c : kCases) {
        std::string s = c.text;
        int reboot = 0;
        // The order matters: the number is taken from the text first and then handed to
        // CmdGetSetType. Both num and reboot are checked after that call, since "kernlog rotate
        // enable" holds no digits and still has to end with num at 10.
        int num = ConfManager::FindNumInString(&s);
        std::string rsp;
        EXPECT_EQ(ConfManager::CmdGetSetType(s, reboot, num, &rsp), c.type) << c.text;
        EXPECT_EQ(num, c.num) << c.text;
        EXPECT_EQ(reboot, c.reboot) << c.text;
        EXPECT_EQ(rsp, c.rsp) << c.text;
    }
}

TEST_F(ConfManagerTest, RotationSettingsChangeOnlyTheirEntry)
{
    std::string rsp;
    EXPECT_EQ(conf()->SetLogStatus(KERN_LOG, SET_ROTATE, 7, &rsp), 0);
    // This is a separate command with fresh instances, so it must keep the rotate 7 that the
    // previous one wrote. kern.log was changed first and syslog second, which leaves syslog last
    // in the file.
    EXPECT_EQ(conf()->SetLogStatus(SYS_LOG, SET_COMPRESS, 0, &rsp), 0);
    // A changed entry moves to the end of the file, in a block of its own.
    EXPECT_EQ(ReadFile(board.Logrotate()),
              L + "kern.log\n{\n    size 10M\n    rotate 7\n    compress\n}\n" +
              L + "syslog\n{\n    size 10M\n    rotate 5\n    nocompress\n}\n");
    EXPECT_EQ(rsp, "");

    // A log without an entry gets one under its own path.
    EXPECT_EQ(conf()->SetLogStatus(USER_LOG, SET_ROTATE, 3, &rsp), 0);
    // The new entry holds just the value that was set. No size or compress line is filled in from
    // a default.
    EXPECT_NE(ReadFile(board.Logrotate()).find(L + "user.log\n{\n    rotate 3\n}\n"), std::string::npos)
        << ReadFile(board.Logrotate());
}

TEST_F(ConfManagerTest, SizeSettingChangesTheChannelAndTheEntry)
{
    std::string rsp;
    EXPECT_EQ(conf()->SetLogStatus(KERN_LOG, SET_SIZE, 20, &rsp), 0);
    std::string rules = ReadFile(board.DefaultRuleFile());
    // The rule file takes bytes and logrotate takes megabytes: 20 * 1048576 = 20971520 here,
    // against "size 20M" there. The comma after the number keeps a longer number from matching.
    EXPECT_NE(rules.find("$outchannel kernlog," + L + "kern.log,20971520,"), std::string::npos) << rules;
    EXPECT_NE(ReadFile(board.Logrotate()).find(L + "kern.log\n{\n    size 20M\n"), std::string::npos);

    // The last log: only the channel; logrotate is not touched.
    std::string before = ReadFile(board.Logrotate());
    EXPECT_EQ(conf()->SetLogStatus(LAST_LOG, SET_SIZE, 30, &rsp), 0);
    EXPECT_EQ(ReadFile(board.Logrotate()), before);
}

TEST_F(ConfManagerTest, EnableDisableAndLevelRewriteTheRules)
{
    std::string rsp;
    EXPECT_EQ(conf()->SetLogStatus(USER_LOG, SET_DISABLE, -1, &rsp), 0);
    // Disabling takes the whole rule line out, so SET_ENABLE has to build it again, down to the
    // tab, the channel name and the template.
    EXPECT_EQ(ReadFile(board.DefaultRuleFile()).find("user.*"), std::string::npos);
    EXPECT_EQ(conf()->SetLogStatus(USER_LOG, SET_ENABLE, -1, &rsp), 0);
    EXPECT_NE(ReadFile(board.DefaultRuleFile()).find("user.*\t:omfile:$userlog;TalvexTemplate\n"), std::string::npos);
    EXPECT_EQ(conf()->SetLogStatus(SYS_LOG, SET_LEVEL, 3, &rsp), 0);
    // Level 3 is written as "warning", which syslog itself numbers 4, so these levels are not
    // syslog severity numbers. Status below must map the word back to 3.
    EXPECT_NE(ReadFile(board.DefaultRuleFile()).find("*.warning\t:omfile:$syslog;TalvexTemplate\n"), std::string::npos)
        << ReadFile(board.DefaultRuleFile());
    EXPECT_EQ(Status(SYS_LOG), "Status:enable\nPath:" + L + "\nlevel:3\nsize:10\nrotate:5\ncompress:1\n");
}

TEST_F(ConfManagerTest, EncryptionRefusesApSettings)
{
    WriteFile(board.at("mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf"), "");
    std::string before = ReadFile(board.Logrotate());
    // Earlier text in rsp must be gone afterwards: this refusal replaces the reply and does not
    // append to it.
    std::string rsp = "earlier text";
    EXPECT_EQ(conf()->SetLogStatus(KERN_LOG, SET_ROTATE, 7, &rsp), -1);
    EXPECT_EQ(rsp, "gcry enable, please close first\n");
    std::string cmd = "logdir path " + board.at("mnt/media");
    rsp = "x";
    EXPECT_EQ(conf()->APHandlerLogDir(SET_LOGDIR, &cmd, -1, &rsp), -1);
    EXPECT_EQ(rsp, "gcry enable, please close first\n");
    EXPECT_EQ(ReadFile(board.Logrotate()), before);
}

TEST_F(ConfManagerTest, PathChecks)
{
    korvane_test::MakeDirs(board.at("mnt/media/dir"));
    WriteFile(board.at("mnt/media/file"), "x");
    ASSERT_EQ(symlink(board.at("mnt/media/dir").c_str(), board.at("mnt/media/link").c_str()), 0);
    korvane_test::MakeDirs(board.at("mnt/media/ro"));
    // Mode 0555 takes write permission away, but root is not held back by it. The check on this
    // directory therefore runs only for other users.
    chmod(board.at("mnt/media/ro").c_str(), 0555);
    bool root = geteuid() == 0;  // root may write anywhere

    struct Case {
        std::string text;
        int want;
        std::string path;  // what `path` holds afterwards
        std::string rsp;
    };
    const std::string d = board.at("mnt/media/");
    // A text without "path" returns 0 and leaves the path alone, so 0 does not prove that a path
    // was stored. Blanks and tabs before the name are dropped. A missing directory is refused with
    // no reply text, and a link is refused even though it points to a directory, so the link
    // itself is examined and not its target.
    const Case kCases[] = {
        {"kernlog rotate 5", 0, "untouched", ""},
        {"logdir path", -1, "untouched", " empty path\n"},
        {"logdir path " + d + "dir", 0, d + "dir", ""},
        {"logdir path \t " + d + "dir", 0, d + "dir", ""},
        {"logdir path " + d + "none", -1, "untouched", ""},
        {"logdir path " + d + "file", -1, "untouched", d + "file is not dir"},
        {"logdir path " + d + "link", -1, "untouched", d + "link is not dir"},
        {"logdir pathtmp", 0, "/tmp", ""},  // no leading "/": looked up under "/"
    };
    for (const Case& c : kCases) {
        std::string path = "untouched";
        std::string rsp;
        EXPECT_EQ(conf()->CmdGetPath(&c.text, path, &rsp), c.want) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
        EXPECT_EQ(rsp, c.rsp) << c.text;
    }
    if (!root) {
        std::string text = "logdir path " + d + "ro";
        std::string path, rsp;
        EXPECT_EQ(conf()->CmdGetPath(&text, path, &rsp), -1);
        EXPECT_EQ(rsp, d + "ro have not write premission");
    }
}

// A log directory is taken only when no user but root could change it or a
// directory above it; a copy destination may be a user's. A link on the way
// is refused for both.
TEST_F(ConfManagerTest, PathChecksRefuseDirectoriesOtherUsersControl)
{
    // chown to another owner needs root, so without it the directories below could not be set up.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give directories to another user";
    }
    const uid_t kUser = 65534;
    const std::string d = board.at("mnt/media/");
    // chmod sets the exact mode because the mode given at creation is cut by the umask. ASSERT_EQ
    // needs a function returning void, and a failure leaves this lambda only, so the test itself
    // carries on.
    auto dir = [&](const std::string& name, mode_t mode, uid_t owner) {
        korvane_test::MakeDirs(d + name);
        ASSERT_EQ(chmod((d + name).c_str(), mode), 0) << name;
        ASSERT_EQ(chown((d + name).c_str(), owner, 0), 0) << name;
    };
    dir("user", 0755, kUser);
    dir("group", 0775, 0);
    dir("others", 0757, 0);
    // The logs directory below belongs to root, but the owner of its parent could rename it and
    // put another in its place. That is why the reply names the parent and not the directory asked
    // for.
    dir("userparent", 0755, kUser);
    dir("userparent/logs", 0755, 0);
    // In a directory with the sticky bit, a user who owns neither the entry nor the directory
    // cannot rename or remove it, so root's "logs" below stays in place although others may write
    // here.
    dir("sticky", 01777, 0);
    dir("sticky/logs", 0755, 0);
    ASSERT_EQ(symlink((d + "sticky").c_str(), (d + "linked").c_str()), 0);
    // Here the link is the last component, not one on the way, and it gets the "is not dir" reply
    // instead of the "link on the way" one.
    ASSERT_EQ(symlink((d + "sticky/logs").c_str(), (d + "lastlink").c_str()), 0);

    struct Case {
        std::string name;
        std::string log_dir;  // the reply for a log directory, "" when taken
        std::string copy;     // the reply for a copy destination, "" when taken
    };
    const std::string kNot = " path not allowed: ";
    const Case kCases[] = {
        {"user", kNot + "writable by uid 65534 (" + d + "user)\n", ""},
        {"group", kNot + "writable by group 0 (" + d + "group)\n", ""},
        {"others", kNot + "writable by others (" + d + "others)\n", ""},
        {"userparent/logs", kNot + "writable by uid 65534 (" + d + "userparent)\n", ""},
        // Sticky, as /tmp, under which the board itself lies.
        {"sticky", "", ""},
        {"sticky/logs", "", ""},
        {"linked/logs", kNot + "a link on the way (" + d + "linked)\n", kNot + "a link on the way (" + d + "linked)\n"},
        {"lastlink", d + "lastlink is not dir", d + "lastlink is not dir"},
    };
    for (const Case& c : kCases) {
        for (PathUse use : {PathUse::kLogDirectory, PathUse::kCopyDestination}) {
            // An empty expected reply doubles as the mark of success: it stands for a return of 0
            // and a stored path, and any other reply goes with -1 and an untouched path.
            const std::string& want = use == PathUse::kLogDirectory ? c.log_dir : c.copy;
            std::string text = (use == PathUse::kLogDirectory ? "logdir path " : "copylog path ") + d + c.name;
            std::string path = "untouched";
            std::string rsp;
            EXPECT_EQ(conf()->CmdGetPath(&text, path, &rsp, use), want.empty() ? 0 : -1) << text;
            EXPECT_EQ(rsp, want) << text;
            EXPECT_EQ(path, want.empty() ? d + c.name : "untouched") << text;
        }
    }
}

TEST_F(ConfManagerTest, MovingTheLogDirectory)
{
    // All five logs get an entry, because a log without one lowers the result by 1, as the next
    // test shows, and the move below is expected to return 0.
    std::string entries;
    for (const char* name : {"syslog", "kern.log", "user.log", "current.log", "lastlog"}) {
        entries += L + name + "\n{\n    size 10M\n    rotate 5\n    compress\n}\n";
    }
    WriteFile(board.Logrotate(), entries);
    std::string dest = board.at("mnt/media/newlog");
    korvane_test::MakeDirs(dest);
    std::string cmd = "logdir path " + dest;  // no trailing "/"
    std::string rsp;
    EXPECT_EQ(conf()->APHandlerLogDir(SET_LOGDIR, &cmd, -1, &rsp), 0) << rsp;
    std::string D = dest + "/";
    std::string rules = ReadFile(board.DefaultRuleFile());
    EXPECT_NE(rules.find("$outchannel syslog," + D + "syslog,"), std::string::npos) << rules;
    EXPECT_NE(rules.find("$outchannel kernlog," + D + "kern.log,"), std::string::npos) << rules;
    // Rotation entries move to the new paths: logrotate would otherwise go
    // on rotating, as root, whatever the old paths become.
    std::string rotate = ReadFile(board.Logrotate());
    EXPECT_NE(rotate.find(D + "kern.log\n"), std::string::npos) << rotate;
    // Searching for the directory prefix covers all five entries at once, since each of them began
    // with it.
    EXPECT_EQ(rotate.find(L), std::string::npos) << rotate;
    // The directory's own entry is headed by the new path with the "/" added, and its size, rotate
    // and compress values are carried over.
    EXPECT_EQ(ReadFile(board.DirLogrotate()), D + "\n{\n    size 200M\n    rotate 3\n    nocompress\n}\n");
    EXPECT_EQ(Status(KERN_LOG), "Status:enable\nPath:" + D + "\nlevel:7\nsize:10\nrotate:5\ncompress:1\n");

    // And back: nothing of the directory left behind stays in either file.
    NextCommand();
    // This path already ends in "/", unlike the first one. Both forms must give paths with a
    // single "/" before the file name.
    std::string back = "logdir path " + L;
    EXPECT_EQ(conf()->APHandlerLogDir(SET_LOGDIR, &back, -1, &rsp), 0) << rsp;
    rotate = ReadFile(board.Logrotate());
    EXPECT_EQ(rotate.find(D), std::string::npos) << rotate;
    EXPECT_NE(rotate.find(L + "kern.log\n"), std::string::npos) << rotate;
    EXPECT_EQ(ReadFile(board.DirLogrotate()), L + "\n{\n    size 200M\n    rotate 3\n    nocompress\n}\n");
    NextCommand();

    rsp.clear();
    std::string bad = "logdir path " + board.at("mnt/media/missing");
    EXPECT_EQ(conf()->APHandlerLogDir(SET_LOGDIR, &bad, -1, &rsp), -1);
    // CmdGetPath gives no text for a missing directory, so this reply comes from the handler.
    EXPECT_EQ(rsp, "err path\n");
    rsp.clear();
    // cmd still names an existing directory, so the set type alone is the reason for the refusal.
    EXPECT_EQ(conf()->APHandlerLogDir(SET_ENABLE, &cmd, -1, &rsp), -1);
    EXPECT_EQ(rsp, "err cmd");
}

// Each rotation entry that has no old entry to copy counts -1, though the
// rule file has moved.
TEST_F(ConfManagerTest, MovingWithoutRotationEntriesCountsEachMissingOne)
{
    // SetLogPath gets the bare path without passing through CmdGetPath or the handler, so the
    // trailing "/" must already be there.
    std::string dest = board.at("mnt/media/newlog/");
    korvane_test::MakeDirs(dest);
    EXPECT_EQ(conf()->SetLogPath(ALL_LOG, &dest), -3);  // user.log, current.log, lastlog
    EXPECT_NE(ReadFile(board.DefaultRuleFile()).find("$outchannel syslog," + dest + "syslog,"), std::string::npos);
}

TEST_F(ConfManagerTest, DirectoryRotationSettings)
{
    std::string empty;
    std::string rsp;
    // A rotation setting for the directory needs no path, so an empty command text will do. Of the
    // entry's values only rotate changes.
    EXPECT_EQ(conf()->APHandlerLogDir(SET_ROTATE, &empty, 9, &rsp), 0);
    EXPECT_EQ(ReadFile(board.DirLogrotate()), L + "\n{\n    size 200M\n    rotate 9\n    nocompress\n}\n");
}

TEST_F(ConfManagerTest, WcnSettings)
{
    std::string rsp;
    EXPECT_EQ(conf()->SetWCNStatus(SET_ROTATE, 4, &rsp), -1);
    EXPECT_EQ(rsp, "wcn log not enable\n");
    rsp.clear();
    // The WCN log is still disabled at this point, yet the reply is about the set type, so the
    // type is checked before the enabled state.
    EXPECT_EQ(conf()->SetWCNStatus(SET_LEVEL, 4, &rsp), -1);
    EXPECT_EQ(rsp, "not support set type\n");

    rsp.clear();
    EXPECT_EQ(conf()->SetWCNStatus(SET_ENABLE, -1, &rsp), 0);
    std::string wcn;
    EXPECT_EQ(conf()->GetWcnLogDir(wcn), 0);
    EXPECT_EQ(wcn, board.at("mnt/data/log/")) << "the board's default WCN directory, under the root";

    AddWcnInput(L);
    EXPECT_EQ(conf()->SetWCNStatus(SET_ROTATE, 4, &rsp), 0);
    EXPECT_NE(ReadFile(board.Logrotate()).find(L + "wcn.log\n{\n    rotate 4\n}\n"), std::string::npos);

    std::string dest = board.at("mnt/media/wcn");
    // Unlike APHandlerLogDir, this takes the bare path and not a command text. The "/" is added,
    // and the rotation entry follows to the new directory with its rotate 4 kept.
    EXPECT_EQ(conf()->SetWCNLogdirStatus(SET_LOGDIR, -1, &dest, &rsp), 0) << rsp;
    EXPECT_EQ(conf()->GetWcnLogDir(wcn), 0);
    EXPECT_EQ(wcn, dest + "/");
    EXPECT_NE(ReadFile(board.Logrotate()).find(dest + "/wcn.log\n{\n    rotate 4\n}\n"), std::string::npos);

    EXPECT_EQ(conf()->SetWCNStatus(SET_DISABLE, -1, &rsp), 0);
    // A disabled WCN log shows in the return code of GetWcnLogDir, so callers must check it before
    // using the string.
    EXPECT_NE(conf()->GetWcnLogDir(wcn), 0);
}

TEST_F(ConfManagerTest, EncryptionOnOffAndKeys)
{
    std::string keyfile = board.at("mnt/userdata/data/keyfile");
    std::string rsp;
    // Enabling and disabling take no key, so the command text may be null. Enabling has to do four
    // things together: lay the encrypted rule file, remove the plain one, write the key file and
    // record the state in the ini.
    EXPECT_EQ(conf()->SetGcry(nullptr, SET_ENABLE, &rsp), 0) << rsp;
    EXPECT_TRUE(FileExists(board.at("mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf")));
    EXPECT_FALSE(FileExists(board.DefaultRuleFile()));
    EXPECT_EQ(ReadFile(keyfile), "5081736294qwerpa");
    struct stat st;
    ASSERT_EQ(stat(keyfile.c_str(), &st), 0);
    // The key is stored as plain text, so the file must be readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ExeManager::LibIni_GetString(board.Ini().c_str(), "Log:gcry_status"), "1");

    struct Case {
        const char* cmd;
        int want;
        const char* key;  // the key file afterwards
        const char* rsp;
    };
    // The cases run in order on one key file, and a refused case expects the key of the last
    // accepted one, so reordering them changes the expected values. Quotes and blanks at the ends
    // are dropped before the length is counted. The literals with "\x01" and "\xff" are split
    // because a hex escape would otherwise take in the digits that follow.
    const Case kCases[] = {
        {"gcry key \"abcdefgh12345678\"", 0, "abcdefgh12345678", ""},
        {"gcry key  ABCDEFGH12345678 ", 0, "ABCDEFGH12345678", ""},
        // The text as typed: the words in any case, the key as it stands.
        {"GCRY Key Abcdefgh12345678", 0, "Abcdefgh12345678", ""},
        {"gcry key  ABCDEFGH12345678 ", 0, "ABCDEFGH12345678", ""},
        {"gcry key abcdefgh1234567", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
        {"gcry key abcdefgh123456789", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
        {"gcry key !!!!!!!!!!!!!!!!", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
        {"gcry key", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
        // Only the two ends are trimmed: what is inside must be 16 letters or digits.
        {"gcry key abcdefg 12345678", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
        {"gcry key abcdefg\n12345678", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
        {"gcry key abcdefg\x01" "12345678", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
        {"gcry key abcdefg\xff" "12345678", -1, "ABCDEFGH12345678", "please input 16-digit key\n"},
    };
    for (const Case& c : kCases) {
        std::string cmd = c.cmd;
        rsp.clear();
        EXPECT_EQ(conf()->SetGcry(&cmd, SET_GCRY, &rsp), c.want) << c.cmd;
        EXPECT_EQ(ReadFile(keyfile), c.key) << c.cmd;
        EXPECT_EQ(rsp, c.rsp) << c.cmd;
    }

    // No other setting of encryption exists: refused, nothing changed.
    for (SET_TYPE_LIST other : {SET_ROTATE, SET_COMPRESS, SET_SIZE, SET_LEVEL, SET_LOGDIR}) {
        rsp.clear();
        EXPECT_EQ(conf()->SetGcry(nullptr, other, &rsp), -1) << "set type " << other;
        EXPECT_EQ(rsp, "not support set type\n") << "set type " << other;
        EXPECT_EQ(ReadFile(keyfile), "ABCDEFGH12345678");
    }

    // Switching on again keeps the user's key.
    EXPECT_EQ(conf()->SetGcry(nullptr, SET_ENABLE, &rsp), 0);
    EXPECT_EQ(ReadFile(keyfile), "ABCDEFGH12345678");

    EXPECT_EQ(conf()->SetGcry(nullptr, SET_DISABLE, &rsp), 0);
    EXPECT_FALSE(FileExists(board.at("mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf")));
    EXPECT_EQ(ReadFile(board.DefaultRuleFile()), ReadFile(board.at("etc/rsyslog.d/talvex-rsyslog-default.conf")))
        << "the plain rule file is laid again from its factory copy";
    EXPECT_EQ(ExeManager::LibIni_GetString(board.Ini().c_str(), "Log:gcry_status"), "0");
    EXPECT_EQ(ReadFile(keyfile), "ABCDEFGH12345678") << "the key file is kept";
}

TEST_F(ConfManagerTest, SettingsWithoutARuleFileFailAndWriteNothing)
{
    const std::string dest = board.at("mnt/media/newlog");
    korvane_test::MakeDirs(dest);
    const std::string files[] = {board.Logrotate(), board.DirLogrotate(), board.Ini()};
    std::vector<std::string> before;
    for (const std::string& f : files) {
        before.push_back(ReadFile(f));
    }
    for (bool as_directory : {false, true}) {
        SCOPED_TRACE(as_directory ? "rule file is a directory" : "rule file missing");
        // In the first pass the file is there and unlink succeeds. In the second it must fail,
        // which also shows that no setting of the first pass created the file again.
        ASSERT_EQ(unlink(board.DefaultRuleFile().c_str()), as_directory ? -1 : 0);
        if (as_directory) {
            // On Linux a directory can be opened for reading and fails only when it is read, so a
            // test for existence or a successful open would not notice this case.
            korvane_test::MakeDirs(board.DefaultRuleFile() + "/");
        }
        std::string rsp;
        EXPECT_EQ(conf()->SetLogStatus(KERN_LOG, SET_DISABLE, 0, &rsp), -1);
        EXPECT_EQ(conf()->SetLogStatus(KERN_LOG, SET_LEVEL, 3, &rsp), -1);
        EXPECT_EQ(conf()->SetLogStatus(KERN_LOG, SET_SIZE, 5, &rsp), -1);
        // A rotation setting writes only to the logrotate file, but it is refused too: the entry
        // is headed by the log's path, which comes from the rule file.
        EXPECT_EQ(conf()->SetLogStatus(SYS_LOG, SET_ROTATE, 3, &rsp), -1);
        EXPECT_EQ(conf()->SetLogStatus(LAST_LOG, SET_ENABLE, 0, &rsp), -1);
        std::string cmd = "logdir path " + dest;
        EXPECT_EQ(conf()->APHandlerLogDir(SET_LOGDIR, &cmd, -1, &rsp), -1);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(ReadFile(files[i]), before[i]) << files[i];
        }
    }
    struct stat st;
    ASSERT_EQ(stat(board.DefaultRuleFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The -A option lists names starting with a dot as well, so a hidden temporary file would also
    // be noticed.
    EXPECT_EQ(korvane_test::RunShellOutput("ls -A " + board.DefaultRuleFile()), "") << "nothing written into it";
}

TEST_F(ConfManagerTest, RefusedDirectoryNamesAreNeverLookedUp)
{
    // Existing directories, so that only the name can be the reason.
    const std::string d = board.at("mnt/media/");
    for (const char* name : {"a b", "a\nb", "a,b", "a*b"}) {
        korvane_test::MakeDirs(d + name + "/");
    }
    struct Case {
        std::string text;
        PathUse use;
        int want;
        std::string rsp;
    };
    // A log directory is written into the rule file, where a comma separates the channel's fields,
    // and into logrotate, where "*" is a pattern, so its names are held to a narrow set. A copy
    // destination may contain a blank or "*" but no control character. "logdir path " with a
    // trailing blank is not the empty-path case: nothing is left after the blank, and the leading
    // "/" that gets added makes it the root directory.
    const Case kCases[] = {
        {"logdir path " + d + "a b", PathUse::kLogDirectory, -1,
         " path not allowed: character other than a-z 0-9 / . _ - + @\n"},
        {"logdir path " + d + "a\nb", PathUse::kLogDirectory, -1,
         " path not allowed: character other than a-z 0-9 / . _ - + @\n"},
        {"logdir path " + d + "a,b", PathUse::kLogDirectory, -1,
         " path not allowed: character other than a-z 0-9 / . _ - + @\n"},
        {"logdir path " + d + "../media", PathUse::kLogDirectory, -1, " path not allowed: \".\" or \"..\" component\n"},
        {"logdir path /", PathUse::kLogDirectory, -1, " path not allowed: the root directory\n"},
        {"logdir path ", PathUse::kLogDirectory, -1, " path not allowed: the root directory\n"},
        {"copylog path " + d + "a b", PathUse::kCopyDestination, 0, ""},
        {"copylog path " + d + "a*b", PathUse::kCopyDestination, 0, ""},
        {"copylog path " + d + "a\nb", PathUse::kCopyDestination, -1, " path not allowed: control character\n"},
    };
    for (const Case& c : kCases) {
        std::string path = "untouched";
        std::string rsp;
        EXPECT_EQ(conf()->CmdGetPath(&c.text, path, &rsp, c.use), c.want) << PrintablePath(c.text);
        EXPECT_EQ(rsp, c.rsp) << PrintablePath(c.text);
        // The accepted path is the text after the first "path ", five characters long, so these
        // cases must not have extra blanks before the name.
        EXPECT_EQ(path, c.want == 0 ? c.text.substr(c.text.find("path ") + 5) : "untouched") << PrintablePath(c.text);
    }
}

TEST_F(ConfManagerTest, DefaultKeyComesFromTheServiceIni)
{
    EXPECT_EQ(ConfManager::DefaultKey(), "5081736294qwerpa");
    WriteFile(board.at("etc/korvaneservice/system.ini"), "[Gcry]\nDefaultKey = Zz09Zz09Zz09Zz09\n");
    EXPECT_EQ(ConfManager::DefaultKey(), "Zz09Zz09Zz09Zz09");
    // Five characters are not a valid key, so the built-in one is used again. The static function
    // sees each rewrite of the ini without a NextCommand() in between.
    WriteFile(board.at("etc/korvaneservice/system.ini"), "[Gcry]\nDefaultKey = short\n");
    EXPECT_EQ(ConfManager::DefaultKey(), "5081736294qwerpa");

    WriteFile(board.at("etc/korvaneservice/system.ini"), "[Gcry]\nDefaultKey = Zz09Zz09Zz09Zz09\n");
    std::string rsp;
    // No key has been set on this board yet, so enabling stores the default, which now comes from
    // the ini.
    EXPECT_EQ(conf()->SetGcry(nullptr, SET_ENABLE, &rsp), 0);
    EXPECT_EQ(ReadFile(board.at("mnt/userdata/data/keyfile")), "Zz09Zz09Zz09Zz09");
}
