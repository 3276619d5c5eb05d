// rsyslog control and log file maintenance on a small device root whose init
// scripts record their calls.
#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <thread>
#include <unistd.h>

#include "BoardTree.h"
#include "ConfManager.h"
#include "ExeManager.h"
#include "FileTree.h"
#include "Process.h"
#include "ProgramOnPath.h"
#include "RsyslogWatch.h"
#include "ShellQuote.h"
#include "ShellRecorder.h"
#include "SyncRecorder.h"
#include "TestSupport.h"

using korvane_test::BoardTree;
using korvane_test::EntriesHolding;
using korvane_test::FileEntry;
using korvane_test::FileExists;
using korvane_test::FileTree;
using korvane_test::ReadFile;
using korvane_test::ShellRecorder;
using korvane_test::WriteFile;

namespace {

using Calls = std::vector<std::string>;

// Each test is one command: the managers are freed as the invoker does.
class ExeManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ConfManager::FreeInstance();
        ExeManager::FreeInstance();
    }
    ExeManager* exe() { return ExeManager::GetInstance(); }
    void NextCommand()
    {
        ConfManager::FreeInstance();
        ExeManager::FreeInstance();
    }

    BoardTree board;
};

std::string IniValue(const BoardTree& board, const char* key)
{
    return ExeManager::LibIni_GetString(board.Ini().c_str(), key);
}

// A stand-in for "rsyslogsetup start" that records its call and lays the
// factory set from etc/rsyslog.d where a file is missing, as the board's
// script does; status/setup-mode changes that: "elsewhere" lays the set of
// another platform, kept in opt/factory; "part" lays the rule file and an
// empty temporary and exits 1, "empty" lays an empty ini and exits 0,
// "nothing" lays nothing and exits 0.
const char kLayingSetup[] =
    "#!/bin/sh\n"
    "root=\"$(cd \"$(dirname \"$0\")/../..\" && pwd)\"\n"
    "echo \"rsyslogsetup $*\" >> \"$root/calls.log\"\n"
    "f=$root/etc/rsyslog.d; r=$root/mnt/data/rsyslog.d; l=$root/mnt/data/logrotate.d\n"
    "lay() { [ -e \"$2/$1\" ] || cp \"$f/$1\" \"$2/$1\"; }\n"
    "case $(cat \"$root/status/setup-mode\" 2>/dev/null) in\n"
    "nothing) exit 0 ;;\n"
    "part) lay talvex-rsyslog-default.conf \"$r\"; : > \"$r/korvane.ini.tmp42\"; exit 1 ;;\n"
    "empty) : > \"$r/korvane.ini\" ;;\n"
    "elsewhere) f=$root/opt/factory ;;\n"
    "esac\n"
    "lay talvex-rsyslog-default.conf \"$r\" && lay korvane.ini \"$r\" &&\n"
    "lay syslog.logrotate \"$l\" && lay syslogdir.logrotate \"$l\"\n";

// The factory set beside the board's working files, which differ from it,
// and the stand-in setup script that lays it.
void AddFactorySet(const BoardTree& board)
{
    WriteFile(board.at("etc/rsyslog.d/korvane.ini"), "[Log]\nsyslog_status = 1\nfactory = 1\n");
    WriteFile(board.at("etc/rsyslog.d/syslog.logrotate"), board.LogDir() + "syslog\n{\n    rotate 5\n}\n");
    WriteFile(board.at("etc/rsyslog.d/syslogdir.logrotate"), board.LogDir() + "\n{\n    rotate 3\n}\n");
    WriteFile(board.DefaultRuleFile(), "# changed by a user\n" + BoardTree::DefaultRules(board.LogDir()));
    WriteFile(board.at("etc/init.d/rsyslogsetup"), kLayingSetup, 0755);
    // Another platform's set, which the service has never seen.
    WriteFile(board.at("opt/factory/korvane.ini"), "[Log]\nsyslog_status = 1\nplatform = other\n");
    WriteFile(board.at("opt/factory/syslog.logrotate"), board.LogDir() + "syslog\n{\n    rotate 9\n}\n");
    WriteFile(board.at("opt/factory/syslogdir.logrotate"), board.LogDir() + "\n{\n    rotate 8\n}\n");
    WriteFile(board.at("opt/factory/talvex-rsyslog-default.conf"),
              "# the other platform's rules\n" + BoardTree::DefaultRules(board.LogDir()));
}

// Everything a reset touches: the two working directories and what lies
// beside them on the data partition.
std::map<std::string, std::string> ResetFiles(const BoardTree& board)
{
    std::map<std::string, std::string> files;
    for (const char* dir : {"mnt/data/rsyslog.d", "mnt/data/logrotate.d"}) {
        for (const auto& f : FileTree(board.at(dir))) {
            files[std::string(dir) + "/" + f.first] = f.second;
        }
    }
    return files;
}

}  // namespace

TEST_F(ExeManagerTest, RestartTriesUpToSixTimes)
{
    struct Case {
        const char* name;
        const char* statuses;
        int restarts;
        int want;
    };
    const Case kCases[] = {
        {"first attempt succeeds", "0", 1, 0},
        {"third attempt succeeds", "1 1 0", 3, 0},
        {"every attempt fails", "1 1 1 1 1 1 1 1", 6, -1},
    };
    for (const Case& c : kCases) {
        board.ClearCalls();
        board.SetScriptStatus("syslog", c.statuses);
        EXPECT_EQ(exe()->RestartRsyslog(0), c.want) << c.name;
        Calls want = {"rsyslogsetup start"};
        for (int i = 0; i < c.restarts; ++i) {
            want.push_back("syslog restart");
        }
        EXPECT_EQ(board.Calls(), want) << c.name;
        NextCommand();
    }
}

TEST_F(ExeManagerTest, StopParksTheDefaultRuleFileAndStartBringsItBack)
{
    std::string rules = ReadFile(board.DefaultRuleFile());
    EXPECT_EQ(exe()->StopRsyslog(), 0);
    EXPECT_FALSE(FileExists(board.DefaultRuleFile()));
    EXPECT_EQ(ReadFile(board.ParkedRuleFile()), rules);
    EXPECT_EQ(IniValue(board, "Log:syslog_status"), "0");
    EXPECT_EQ(board.Calls(), Calls({"syslog restart from_service_stop"}));
    EXPECT_EQ(exe()->StatusRsyslog(), -1) << "no file action while parked";
    NextCommand();

    board.ClearCalls();
    EXPECT_EQ(exe()->StartRsyslog(), 0);
    EXPECT_EQ(ReadFile(board.DefaultRuleFile()), rules);
    EXPECT_FALSE(FileExists(board.ParkedRuleFile()));
    EXPECT_EQ(IniValue(board, "Log:syslog_status"), "1");
    EXPECT_EQ(IniValue(board, "Log:LAST_LOG_STATUE"), "1");
    EXPECT_EQ(board.Calls(), Calls({"rsyslogsetup start", "syslog restart from_service_start"}));
    NextCommand();
    EXPECT_EQ(exe()->StatusRsyslog(), 0);
}

TEST_F(ExeManagerTest, StartChoosesStartOrRestartByThePidFile)
{
    board.SetRsyslogRunning(false);
    EXPECT_EQ(exe()->StartRsyslog(), 0);
    EXPECT_EQ(board.Calls(), Calls({"rsyslogsetup start", "syslog start"}));

    board.ClearCalls();
    board.SetScriptStatus("syslog", "1");
    EXPECT_EQ(exe()->StartRsyslog(), -1) << "the last init-script command decides";
}

TEST_F(ExeManagerTest, StopWithoutRuleFileStillRecordsOffAndRestarts)
{
    ASSERT_EQ(unlink(board.DefaultRuleFile().c_str()), 0);
    EXPECT_EQ(exe()->StopRsyslog(), 0);
    EXPECT_FALSE(FileExists(board.ParkedRuleFile()));
    EXPECT_EQ(IniValue(board, "Log:syslog_status"), "0");
    EXPECT_EQ(board.Calls(), Calls({"syslog restart from_service_stop"}));
}

// With neither the rule file nor the parked one (encryption was switched on
// and off), a start restores the factory copy.
TEST_F(ExeManagerTest, StartRestoresTheFactoryRuleFile)
{
    ASSERT_EQ(unlink(board.DefaultRuleFile().c_str()), 0);
    EXPECT_EQ(exe()->StartRsyslog(), 0);
    EXPECT_EQ(ReadFile(board.DefaultRuleFile()), ReadFile(board.at("etc/rsyslog.d/talvex-rsyslog-default.conf")));
}

TEST_F(ExeManagerTest, RestartWithCheckBringsTheParkedFileBack)
{
    ASSERT_EQ(rename(board.DefaultRuleFile().c_str(), board.ParkedRuleFile().c_str()), 0);
    EXPECT_EQ(exe()->RestartRsyslog(1), 0);
    EXPECT_TRUE(FileExists(board.DefaultRuleFile()));
    EXPECT_EQ(IniValue(board, "Log:syslog_status"), "1");
    EXPECT_EQ(board.Calls(), Calls({"rsyslogsetup start", "syslog restart"}));
}

// A rule file that cannot be moved where it belongs fails the command, and
// nothing is run or recorded: the ini still tells the truth.
TEST_F(ExeManagerTest, RuleFileThatCannotBeMovedFailsAndChangesNothing)
{
    struct Case {
        const char* name;
        bool parked;        // the rule file lies parked
        const char* taken;  // a directory, with a file in it, takes this name
        int (*run)(ExeManager*);
    };
    auto stop = [](ExeManager* e) { return e->StopRsyslog(); };
    auto start = [](ExeManager* e) { return e->StartRsyslog(); };
    auto restart = [](ExeManager* e) { return e->RestartRsyslog(1); };
    const Case kCases[] = {
        {"stop, the parked name taken", false, "talvex-rsyslog-default.tmpconf", stop},
        {"start, the rule file's name taken", true, "talvex-rsyslog-default.conf", start},
        {"restart, the rule file's name taken", true, "talvex-rsyslog-default.conf", restart},
        // Nothing parked: the factory copy cannot go where a directory is.
        {"start, nothing parked", false, "talvex-rsyslog-default.conf", start},
        {"restart, nothing parked", false, "talvex-rsyslog-default.conf", restart},
    };
    for (const Case& c : kCases) {
        BoardTree b;
        if (c.parked) {
            ASSERT_EQ(rename(b.DefaultRuleFile().c_str(), b.ParkedRuleFile().c_str()), 0);
        }
        std::string taken = b.at(std::string("mnt/data/rsyslog.d/") + c.taken);
        (void) unlink(taken.c_str());
        WriteFile(taken + "/inside", "in the way\n");
        const auto before = ResetFiles(b);
        EXPECT_EQ(c.run(ExeManager::GetInstance()), -1) << c.name;
        EXPECT_EQ(ResetFiles(b), before) << c.name;
        EXPECT_TRUE(b.Calls().empty()) << c.name << ": nothing is run";
        NextCommand();
    }
}

TEST_F(ExeManagerTest, StatusChecksInOrder)
{
    struct Case {
        const char* name;
        bool file_action, pid, default_file, cfb, gcry;
        int want;
    };
    const Case kCases[] = {
        {"running with file logging", true, true, true, false, false, 0},
        {"pid file missing", true, false, true, false, false, -1},
        {"rule file without a file action", false, true, true, false, false, -1},
    };
    for (const Case& c : kCases) {
        WriteFile(board.DefaultRuleFile(), c.file_action ? BoardTree::DefaultRules(board.LogDir()) : "# nothing\n");
        board.SetRsyslogRunning(c.pid);
        EXPECT_EQ(exe()->StatusRsyslog(), c.want) << c.name;
        NextCommand();
    }
}

TEST_F(ExeManagerTest, ResetParksFileLoggingOnAUserBuildOnly)
{
    struct Case {
        const char* os_release;
        bool parked;
    };
    const Case kCases[] = {
        {"NAME=board\nVARIANT=user\n", true},
        {"NAME=board\nBUILD=talvex-userdebug-1.0\n", false},
    };
    AddFactorySet(board);
    for (const Case& c : kCases) {
        WriteFile(board.at("etc/os-release"), c.os_release);
        WriteFile(board.Ini(), "[Log]\nsyslog_status = 1\n");
        ShellRecorder recorder(0, true);
        EXPECT_EQ(exe()->ResetRsyslog(), 0);
        std::string r = board.root();
        // The rule file is parked by a rename, not by a shell command.
        Calls want = {
            ShellQuote(r + "/etc/init.d/rsyslogsetup") + " start",
            ShellQuote(r + "/etc/init.d/syslog") + " restart",
        };
        EXPECT_EQ(recorder.commands(), want) << c.os_release;
        EXPECT_EQ(ReadFile(c.parked ? board.ParkedRuleFile() : board.DefaultRuleFile()),
                  ReadFile(board.at("etc/rsyslog.d/talvex-rsyslog-default.conf")))
            << c.os_release;
        EXPECT_EQ(IniValue(board, "log:syslog_user"), c.parked ? "1" : "") << c.os_release;
        NextCommand();
    }
}

// The working files go aside, not away: unless the setup script succeeds
// and lays every file the service needs, non-empty, they come back as they
// were, and nothing of what it laid stays beside them. Where the script
// takes its files from is the platform's business.
TEST_F(ExeManagerTest, ResetLaysTheFactorySetBeforeItRemovesTheWorkingFiles)
{
    AddFactorySet(board);
    WriteFile(board.at("etc/os-release"), "BUILD=talvex-userdebug-1.0\n");  // keeps file logging on
    // Encryption on, logging parked, a file of another writer, a dot file.
    WriteFile(board.at("mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf"), "# encrypted\n");
    ASSERT_EQ(rename(board.DefaultRuleFile().c_str(), board.ParkedRuleFile().c_str()), 0);
    WriteFile(board.at("mnt/data/rsyslog.d/other.conf"), "# other\n");
    WriteFile(board.at("mnt/data/logrotate.d/.hidden"), "kept\n");
    const auto before = ResetFiles(board);

    struct Case {
        const char* mode;     // of the stand-in setup script
        int want;
        const char* laid_from;  // where the laid set comes from, on success
    };
    const Case kCases[] = {
        {"part", -1, ""},     // fails after laying a part and a temporary
        {"empty", -1, ""},    // claims success with an empty ini
        {"nothing", -1, ""},  // claims success and lays nothing
        {"elsewhere", 0, "opt/factory/"},
        {"whole", 0, "etc/rsyslog.d/"},
    };
    for (const Case& c : kCases) {
        WriteFile(board.at("status/setup-mode"), c.mode);
        board.ClearCalls();
        EXPECT_EQ(exe()->ResetRsyslog(), c.want) << c.mode;
        EXPECT_EQ(EntriesHolding(board.at("mnt/data"), ".korvane-"), "") << c.mode << ": nothing left aside";
        if (c.want != 0) {
            EXPECT_EQ(ResetFiles(board), before) << c.mode;
            EXPECT_EQ(board.Calls(), Calls({"rsyslogsetup start"})) << c.mode << ": no restart";
        } else {
            auto factory = [&](const char* name) { return "file 0644 " + ReadFile(board.at(c.laid_from + std::string(name))); };
            std::map<std::string, std::string> want = {
                {"mnt/data/rsyslog.d/talvex-rsyslog-default.conf", factory("talvex-rsyslog-default.conf")},
                {"mnt/data/rsyslog.d/korvane.ini", factory("korvane.ini")},
                {"mnt/data/logrotate.d/syslog.logrotate", factory("syslog.logrotate")},
                {"mnt/data/logrotate.d/syslogdir.logrotate", factory("syslogdir.logrotate")},
                {"mnt/data/logrotate.d/.hidden", "file 0644 kept\n"},
            };
            EXPECT_EQ(ResetFiles(board), want) << c.mode;
            EXPECT_EQ(board.Calls(), Calls({"rsyslogsetup start", "syslog restart"})) << c.mode;
        }
        NextCommand();
    }
}

TEST_F(ExeManagerTest, IniHelpers)
{
    struct Case {
        const char* value;
        int want;
    };
    const Case kCases[] = {{"1", 0}, {"0", -1}, {"01", -1}, {"true", -1}, {"", -1}};
    for (const Case& c : kCases) {
        WriteFile(board.Ini(), std::string("[Log]\nsyslog_status = ") + c.value + "\nother = kept\n");
        EXPECT_EQ(exe()->GetIniLogState(), c.want) << "value '" << c.value << "'";
    }
    ASSERT_EQ(exe()->SetIniLogState(1), 0);
    EXPECT_EQ(IniValue(board, "Log:syslog_status"), "1");
    EXPECT_EQ(IniValue(board, "Log:other"), "kept") << "other entries survive the rewrite";

    ASSERT_EQ(ExeManager::LibIni_SetString(board.Ini().c_str(), "Gcry", "gcry_status", 1), 0);
    EXPECT_EQ(IniValue(board, "gcry:gcry_status"), "1") << "a new section is written too";

    ASSERT_EQ(unlink(board.Ini().c_str()), 0);
    EXPECT_EQ(exe()->GetIniLogState(), -1);
    EXPECT_EQ(exe()->SetIniLogState(1), -1);
    EXPECT_FALSE(FileExists(board.Ini())) << "the ini file is never created here";
}

TEST_F(ExeManagerTest, UserVersionFromOsRelease)
{
    WriteFile(board.at("etc/os-release"), "NAME=x\nBUILD_TYPE=userdebug\nID=y\n");
    EXPECT_EQ(exe()->IsUserVersion(), 1);
    WriteFile(board.at("etc/os-release"), "NAME=x\nBUILD_TYPE=user\n");
    EXPECT_EQ(exe()->IsUserVersion(), 0);
    ASSERT_EQ(unlink(board.at("etc/os-release").c_str()), 0);
    EXPECT_EQ(exe()->IsUserVersion(), -1);
}

TEST_F(ExeManagerTest, CopyAndDeleteFiles)
{
    WriteFile(board.at("empty"), "");
    EXPECT_EQ(ExeManager::CopyFile(board.at("empty").c_str(), board.at("empty.copy").c_str()), 0);
    EXPECT_EQ(ReadFile(board.at("empty.copy")), "");

    std::string big(3 * 1048576 + 17, 'x');
    big[1048576] = '\0';
    WriteFile(board.at("big"), big);
    EXPECT_EQ(ExeManager::CopyFile(board.at("big").c_str(), board.at("big.copy").c_str()), 0);
    EXPECT_EQ(ReadFile(board.at("big.copy")), big);

    EXPECT_EQ(ExeManager::CopyFile(board.at("missing").c_str(), board.at("missing.copy").c_str()), -1);
    EXPECT_FALSE(FileExists(board.at("missing.copy")));

    EXPECT_EQ(ExeManager::DeleteFile(board.at("big").c_str()), 0);
    EXPECT_FALSE(FileExists(board.at("big")));
    EXPECT_EQ(ExeManager::DeleteFile(board.at("big").c_str()), 0) << "a missing file is no error";
}

TEST_F(ExeManagerTest, DeleteAndCopyFailWhenTheFileStaysOrCannotBeWritten)
{
    // A directory cannot be unlinked: it is still there.
    WriteFile(board.at("dir/keep"), "kept\n");
    EXPECT_EQ(ExeManager::DeleteFile(board.at("dir").c_str()), -1);
    EXPECT_EQ(ReadFile(board.at("dir/keep")), "kept\n");

    // A copy onto a directory is refused and leaves nothing behind.
    WriteFile(board.at("src"), "bytes\n");
    EXPECT_EQ(ExeManager::CopyFile(board.at("src").c_str(), board.at("dir").c_str()), -1);
    EXPECT_EQ(FileTree(board.at("dir")), (std::map<std::string, std::string>{{"keep", "file 0644 kept\n"}}));
    EXPECT_EQ(EntriesHolding(board.root(), ".korvane-"), "");

    // A link at the destination is replaced; its target is not written.
    WriteFile(board.at("secret"), "root only\n", 0600);
    ASSERT_EQ(symlink(board.at("secret").c_str(), board.at("link").c_str()), 0);
    EXPECT_EQ(ExeManager::CopyFile(board.at("src").c_str(), board.at("link").c_str()), 0);
    EXPECT_EQ(FileEntry(board.at("link")), "file 0644 bytes\n");
    EXPECT_EQ(FileEntry(board.at("secret")), "file 0600 root only\n");
}

TEST_F(ExeManagerTest, DeleteLogFileCommands)
{
    std::string dir = ShellQuote(board.LogDir());
    {
        ShellRecorder recorder;
        EXPECT_EQ(exe()->DeleteLogFile(AP_LOG), 0);
        EXPECT_EQ(recorder.commands(), Calls({"rm -f " + dir + "syslog*", "rm -f " + dir + "lastlog*",
                                              "rm -f " + dir + "kern.log*", "rm -f " + dir + "user.log*",
                                              "rm -f " + dir + "current.log*"}));
    }
    {
        // rm fails and the file stays.
        WriteFile(board.LogDir() + "syslog", "kept\n");
        ShellRecorder recorder(0x0100);
        EXPECT_EQ(exe()->DeleteLogFile(ALL_LOG), -1);
        EXPECT_EQ(recorder.commands(), Calls({"rm -f " + dir + "*"}));
        EXPECT_EQ(exe()->DeleteLogFile(KERN_LOG), -1);
        EXPECT_EQ(recorder.commands().size(), 1u) << "no command for another type";
    }
}

// A delete is judged by what is left: a file that stays fails it, a
// subdirectory (which rm -f refuses) is meant to stay.
TEST_F(ExeManagerTest, DeleteFailsWhenALogFileStays)
{
    WriteFile(board.LogDir() + "syslog", "x\n");
    WriteFile(board.LogDir() + "wcn/wcn.log", "wcn\n");
    EXPECT_EQ(exe()->DeleteLogFile(ALL_LOG), 0);
    EXPECT_FALSE(FileExists(board.LogDir() + "syslog"));
    EXPECT_EQ(ReadFile(board.LogDir() + "wcn/wcn.log"), "wcn\n");

    // rm that removes nothing, though it exits 0.
    WriteFile(board.LogDir() + "kern.log.1", "x\n");
    {
        ShellRecorder recorder(0);
        EXPECT_EQ(exe()->DeleteLogFile(AP_LOG), -1);
        EXPECT_EQ(recorder.commands().size(), 5u);
    }
    EXPECT_EQ(exe()->DeleteLogFile(AP_LOG), 0);
    EXPECT_FALSE(FileExists(board.LogDir() + "kern.log.1"));
}

TEST_F(ExeManagerTest, DeleteFallsBackToTheSdCardOrDataDirectory)
{
    WriteFile(board.DefaultRuleFile(), "# no rules\n");
    {
        ShellRecorder recorder;
        exe()->DeleteLogFile(ALL_LOG);
        EXPECT_EQ(recorder.commands(), Calls({"rm -f " + ShellQuote(board.at("mnt/data/log/")) + "*"}));
    }
    NextCommand();
    WriteFile(board.at("dev/mmcblk1p1"), "");
    {
        // Nothing to delete where there is no directory.
        ShellRecorder recorder;
        EXPECT_EQ(exe()->DeleteLogFile(ALL_LOG), 0);
        EXPECT_EQ(recorder.commands(), Calls());
    }
    NextCommand();
    korvane_test::MakeDirs(board.at("mnt/media/log"));
    {
        ShellRecorder recorder;
        exe()->DeleteLogFile(ALL_LOG);
        EXPECT_EQ(recorder.commands(), Calls({"rm -f " + ShellQuote(board.at("mnt/media/log/")) + "*"}));
    }
}

TEST_F(ExeManagerTest, PackageArchivesNextToTheDirectoryThenDeletes)
{
    WriteFile(board.LogDir() + "syslog", "line 1\n");
    WriteFile(board.LogDir() + "kern.log", "line 2\n");
    EXPECT_EQ(exe()->LogfilePackage(), 0);
    EXPECT_FALSE(FileExists(board.LogDir() + "syslog"));
    std::string listing = korvane_test::RunShellOutput("ls " + ShellQuote(board.at("mnt/data")));
    // log-YYYYMMDDHHMMSS.gz beside the log directory
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listing, m, std::regex("log-[0-9]{14}\\.gz"))) << listing;
    std::string archive = board.at("mnt/data/" + m.str());
    std::string contents = korvane_test::RunShellOutput("tar -tzf " + ShellQuote(archive));
    EXPECT_NE(contents.find("mnt/data/log/syslog"), std::string::npos) << contents;
    EXPECT_NE(contents.find("mnt/data/log/kern.log"), std::string::npos) << contents;
}

TEST_F(ExeManagerTest, FailedArchiveKeepsTheLogs)
{
    WriteFile(board.LogDir() + "syslog", "precious\n");
    {
        korvane_test::ProgramOnPath tar("tar", "#!/bin/sh\nexit 2\n");
        EXPECT_EQ(exe()->LogfilePackage(), -1);
    }
    EXPECT_EQ(ReadFile(board.LogDir() + "syslog"), "precious\n");
    EXPECT_TRUE(board.Calls().empty()) << "no restart after a failed archive";
    EXPECT_EQ(EntriesHolding(board.at("mnt/data"), ".korvane-"), "") << "no temporary is left";
    EXPECT_EQ(EntriesHolding(board.at("mnt/data"), ".gz"), "");
}

// On a running board rsyslogd appends to the logs while tar reads them, and
// GNU tar then exits 1 ("file changed as we read it") with a whole archive.
TEST_F(ExeManagerTest, ALogThatGrewWhileTarReadItIsStillPacked)
{
    WriteFile(board.LogDir() + "syslog", "line 1\n");
    {
        korvane_test::ProgramOnPath tar("tar", "#!/bin/sh\n/bin/tar \"$@\" || exit $?\necho grew >> " +
                                                   ShellQuote(board.LogDir() + "syslog") + "\nexit 1\n");
        EXPECT_EQ(exe()->LogfilePackage(), 0);
    }
    EXPECT_FALSE(FileExists(board.LogDir() + "syslog"));
    std::smatch m;
    std::string listing = korvane_test::RunShellOutput("ls " + ShellQuote(board.at("mnt/data")));
    ASSERT_TRUE(std::regex_search(listing, m, std::regex("log-[0-9]{14}\\.gz"))) << listing;
    EXPECT_NE(korvane_test::RunShellOutput("tar -xzOf " + ShellQuote(board.at("mnt/data/" + m.str()))).find("line 1\n"),
              std::string::npos);
    EXPECT_EQ(EntriesHolding(board.at("mnt/data"), ".korvane-"), "") << "no temporary is left";
}

// The archive's name can be foreseen to the second: a link planted there is
// replaced by the archive, its target never written.
TEST_F(ExeManagerTest, PackageNeverWritesThroughALinkAtTheArchiveName)
{
    WriteFile(board.LogDir() + "syslog", "line 1\n");
    WriteFile(board.at("secret"), "root only\n", 0600);
    const std::vector<std::string> names = korvane_test::ArchiveNames(board.at("mnt/data/log-"), 30);
    ASSERT_EQ(names.size(), 31u);
    for (const std::string& name : names) {
        ASSERT_EQ(symlink(board.at("secret").c_str(), name.c_str()), 0);
    }
    EXPECT_EQ(exe()->LogfilePackage(), 0);
    EXPECT_EQ(FileEntry(board.at("secret")), "file 0600 root only\n");
    int archives = 0;
    for (const std::string& name : names) {
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
        if (S_ISREG(st.st_mode)) {
            ++archives;
            std::string listing = korvane_test::RunShellOutput("tar -tzf " + ShellQuote(name));
            EXPECT_NE(listing.find("mnt/data/log/syslog"), std::string::npos) << listing;
        } else {
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
        }
    }
    EXPECT_EQ(archives, 1);
    EXPECT_EQ(EntriesHolding(board.at("mnt/data"), ".korvane-"), "") << "no temporary is left";
}

// PATH for the life of the object: a directory holding links to the few
// programs a pack and the board's stand-in scripts run, pigz left out, as
// on a board that lacks it.
class PathWithoutPigz {
public:
    PathWithoutPigz()
    {
        for (const char* tool : {"tar", "gzip", "rm", "cat", "dirname", "basename"}) {
            for (const char* dir : {"/usr/bin/", "/bin/"}) {
                std::string at = std::string(dir) + tool;
                if (access(at.c_str(), X_OK) == 0) {
                    EXPECT_EQ(symlink(at.c_str(), m_dir.at(tool).c_str()), 0) << tool;
                    break;
                }
            }
        }
        const char* path = getenv("PATH");
        m_old = path != nullptr ? path : "";
        setenv("PATH", m_dir.path().c_str(), 1);
    }
    ~PathWithoutPigz() { setenv("PATH", m_old.c_str(), 1); }
    PathWithoutPigz(const PathWithoutPigz&) = delete;
    PathWithoutPigz& operator=(const PathWithoutPigz&) = delete;

private:
    korvane_test::TempDir m_dir;
    std::string m_old;
};

// This thread pinned to its first `n` usable cores for the life of the
// object, as taskset would pin the service.
class PinnedCores {
public:
    explicit PinnedCores(int n)
    {
        EXPECT_EQ(sched_getaffinity(0, sizeof m_old, &m_old), 0);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
            if (CPU_ISSET(cpu, &m_old)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    }
    ~PinnedCores() { (void) sched_setaffinity(0, sizeof m_old, &m_old); }
    PinnedCores(const PinnedCores&) = delete;
    PinnedCores& operator=(const PinnedCores&) = delete;

private:
    cpu_set_t m_old;
};

int UsableCoresHere()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The pack command with the temporary archive's name (random) written
// ARCHIVE.
std::string PackCommandRecorded(const std::vector<std::string>& commands)
{
    for (const std::string& c : commands) {
        if (c.rfind("tar ", 0) == 0) {
            return std::regex_replace(c, std::regex("'[^']*/log-[0-9]{14}\\.gz'"), "ARCHIVE");
        }
    }
    return "<no tar command>";
}

// pigz compresses on every core the service may use; a board without it
// packs with tar's own gzip, the command as it always was. tar runs the
// compressor itself, so its status covers both, and the archive is named
// where watchers look: tar's second word.
TEST_F(ExeManagerTest, PackageCompressesOnEveryUsableCoreWithPigzWhereItIsInstalled)
{
    WriteFile(board.LogDir() + "syslog", "line 1\n");
    std::string logdir = board.LogDir();
    logdir.pop_back();
    const std::string tail =
        " -C " + ShellQuote(logdir) + " --transform=" + ShellQuote("s,^\\.," + logdir.substr(1) + ",S") + " .";
    const int all = UsableCoresHere();
    struct Case {
        const char* name;
        bool pigz;
        int pinned;  // 0: not pinned
        std::string want;
    };
    const Case kCases[] = {
        {"pigz, every core", true, 0,
         "tar -cvf ARCHIVE --use-compress-program='pigz -p " + std::to_string(all) + "'" + tail},
        {"pigz, pinned to one core", true, 1, "tar -cvf ARCHIVE --use-compress-program='pigz -p 1'" + tail},
        {"no pigz", false, 0, "tar -zcvf ARCHIVE" + tail},
        {"no pigz, pinned", false, 1, "tar -zcvf ARCHIVE" + tail},
    };
    for (const Case& c : kCases) {
        std::unique_ptr<korvane_test::ProgramOnPath> pigz;
        std::unique_ptr<PathWithoutPigz> without;
        if (c.pigz) {
            pigz.reset(new korvane_test::ProgramOnPath("pigz", "#!/bin/sh\nexec gzip\n"));
        } else {
            without.reset(new PathWithoutPigz());
        }
        std::unique_ptr<PinnedCores> pinned(c.pinned > 0 ? new PinnedCores(c.pinned) : nullptr);
        ShellRecorder recorder;
        (void) exe()->LogfilePackage();
        EXPECT_EQ(PackCommandRecorded(recorder.commands()), c.want) << c.name;
        NextCommand();
    }
}

// Either compressor makes the archive "tar xzf" reads, with the same member
// names and bytes.
TEST_F(ExeManagerTest, PigzAndGzipArchivesHoldTheSameMembers)
{
    if (access("/usr/bin/pigz", X_OK) != 0 && access("/bin/pigz", X_OK) != 0) {
        GTEST_SKIP() << "pigz is not installed (Debian package pigz)";
    }
    std::map<std::string, std::string> listings;
    for (bool pigz : {true, false}) {
        WriteFile(board.LogDir() + "syslog", "line 1\n");
        WriteFile(board.LogDir() + "sub/kern.log", "line 2\n");
        std::unique_ptr<PathWithoutPigz> without(pigz ? nullptr : new PathWithoutPigz());
        ASSERT_EQ(exe()->LogfilePackage(), 0) << (pigz ? "pigz" : "gzip");
        without.reset();
        std::smatch m;
        std::string listing = korvane_test::RunShellOutput("ls " + ShellQuote(board.at("mnt/data")));
        ASSERT_TRUE(std::regex_search(listing, m, std::regex("log-[0-9]{14}\\.gz"))) << listing;
        std::string archive = board.at("mnt/data/" + m.str());
        std::string out = board.at(pigz ? "x-pigz" : "x-gzip");
        korvane_test::MakeDirs(out);
        EXPECT_EQ(system(("tar xzf " + ShellQuote(archive) + " -C " + ShellQuote(out)).c_str()), 0);
        listings[pigz ? "pigz" : "gzip"] = korvane_test::RunShellOutput("tar tzf " + ShellQuote(archive));
        EXPECT_EQ(ReadFile(out + board.LogDir() + "syslog"), "line 1\n");
        EXPECT_EQ(ReadFile(out + board.LogDir() + "sub/kern.log"), "line 2\n");
        ASSERT_EQ(unlink(archive.c_str()), 0);
        korvane_test::MakeDirs(board.LogDir());
        NextCommand();
    }
    EXPECT_NE(listings["pigz"].find(board.LogDir().substr(1) + "syslog"), std::string::npos) << listings["pigz"];
    EXPECT_EQ(listings["pigz"], listings["gzip"]);
}

// A compressor that fails in any way is a failed archive: the logs stay,
// nothing is restarted, nothing is left behind.
TEST_F(ExeManagerTest, ACompressorThatFailsKeepsTheLogs)
{
    struct Case {
        const char* name;
        const char* script;
    };
    const Case kCases[] = {
        {"exits 1 after reading all", "#!/bin/sh\ncat >/dev/null\nexit 1\n"},
        {"writes half and fails, as on a full disk", "#!/bin/sh\ngzip | head -c 20\nexit 1\n"},
        {"killed", "#!/bin/sh\nkill -9 $$\n"},
        {"stops reading at once", "#!/bin/sh\nexit 0\n"},
    };
    for (const Case& c : kCases) {
        WriteFile(board.LogDir() + "syslog", std::string(200000, 'p'));
        {
            korvane_test::ProgramOnPath pigz("pigz", c.script);
            EXPECT_EQ(exe()->LogfilePackage(), -1) << c.name;
        }
        EXPECT_EQ(ReadFile(board.LogDir() + "syslog"), std::string(200000, 'p')) << c.name;
        EXPECT_TRUE(board.Calls().empty()) << c.name << ": no restart after a failed archive";
        EXPECT_EQ(EntriesHolding(board.at("mnt/data"), ".korvane-"), "") << c.name << ": no temporary is left";
        EXPECT_EQ(EntriesHolding(board.at("mnt/data"), ".gz"), "") << c.name;
        NextCommand();
    }
}

TEST_F(ExeManagerTest, LogDirSizeCountsPast2GiB)
{
    int fd = open((board.LogDir() + "syslog").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3LL * 1024 * 1024 * 1024), 0);  // sparse
    close(fd);
    std::string rsp;
    EXPECT_EQ(exe()->LogDirSize(&rsp), 0);
    EXPECT_EQ(rsp, "log size:3072M\n");

    EXPECT_EQ(exe()->BlockSize(&rsp), 0);
    EXPECT_TRUE(std::regex_match(rsp, std::regex("log size:3072M\ntotal size:[0-9]+M\navailable size:[0-9]+M\n")))
        << rsp;
}

TEST_F(ExeManagerTest, UnreadableLogDirectory)
{
    ASSERT_EQ(korvane_test::RunShell("rm -rf " + ShellQuote(board.LogDir())), 0);
    std::string rsp = "before";
    EXPECT_EQ(exe()->LogDirSize(&rsp), -1);
    EXPECT_EQ(rsp, "open dir failed");
}

TEST_F(ExeManagerTest, RunTime)
{
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    long long up = info.uptime;
    struct Case {
        const char* name;
        std::string ini;  // "" : no file
        int want;
        const char* reply;
        const char* reply_a_second_later;
    };
    const Case kCases[] = {
        {"59 seconds", "[korvane]\nruntime = " + std::to_string(up - 59) + "\n", 0, "0day 0:0:59\n", "0day 0:1:0\n"},
        {"one day, 2:3:4", "[korvane]\nruntime = " + std::to_string(up - 93784) + "\n", 0, "1day 2:3:4\n", "1day 2:3:5\n"},
        {"closed", "[korvane]\nruntime = -1\n", -1, "Rsyslog is closed", ""},
        {"beyond the uptime", "[korvane]\nruntime = " + std::to_string(up + 1000) + "\n", -1, "Get runtime failed.", ""},
        {"no key", "[korvane]\nother = 1\n", -1, "Get runtime failed.", ""},
        {"no file", "", -1, "Get runtime failed.", ""},
    };
    for (const Case& c : kCases) {
        if (up < 93784 && c.want == 0 && std::string(c.name) != "59 seconds") {
            continue;  // this machine has not been up for a day
        }
        std::string ini = board.at("mnt/data/korvane-service.ini");
        (void) unlink(ini.c_str());
        if (!c.ini.empty()) {
            WriteFile(ini, c.ini);
        }
        std::string rsp = "replaced";
        EXPECT_EQ(exe()->GetLogRunTime(&rsp), c.want) << c.name;
        // The uptime may tick between writing the file and reading it.
        EXPECT_TRUE(rsp == c.reply || rsp == c.reply_a_second_later) << c.name << ": " << rsp;
    }
    EXPECT_EQ(exe()->GetLogRunTime(nullptr), -1);
}

TEST_F(ExeManagerTest, AStandInRsyslogdIsTheBoardsFromItsStart)
{
    // The test below takes the stand-in for the board's rsyslogd as soon as
    // it was started: by then /proc must show its arguments, not only its
    // name. Many starts, from several threads at once: the moment between
    // the two is short, and longer on a busy machine.
    const int kThreads = 6;
    const int kStarts = 100;
    std::atomic<int> started{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int start = 0; start < kStarts; ++start) {
                korvane_test::ChildGuard rsyslogd(
                    korvane_test::StartRsyslogdStandIn({"-f", RsyslogConfPath(board.root())}));
                if (rsyslogd.pid() > 0) {
                    ++started;
                    taken += RsyslogWatch::IsRsyslogd(rsyslogd.pid()) ? 1 : 0;
                }
                rsyslogd.Stop(SIGKILL);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(started, kThreads * kStarts);
    EXPECT_EQ(taken, started) << "of " << started << " stand-ins just started, " << started - taken
                              << " were not taken for the board's rsyslogd";
}

TEST_F(ExeManagerTest, RunningMeansALiveRsyslogdBehindThePidFile)
{
    // rsyslogd was started 59 s ago, by the run-time entry; a pid file left
    // by a rsyslogd that is gone says nothing.
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    WriteFile(board.at("mnt/data/korvane-service.ini"),
              "[korvane]\nruntime = " + std::to_string(static_cast<long long>(info.uptime) - 59) + "\n");
    korvane_test::ChildGuard other;
    enum Setup { kRunning, kKilled, kZombie, kAnotherProgram, kAnotherBoard };
    struct Case {
        const char* name;
        Setup setup;
        bool running;
    };
    const Case kCases[] = {
        {"the board's rsyslogd runs", kRunning, true},
        {"killed, its pid file left behind", kKilled, false},
        {"ended but not reaped yet (a zombie)", kZombie, false},
        {"the pid taken by another program", kAnotherProgram, false},
        {"a rsyslogd on another board's rsyslog.conf", kAnotherBoard, false},
    };
    for (const Case& c : kCases) {
        board.SetRsyslogRunning(true);
        pid_t named = board.RsyslogdPid();
        switch (c.setup) {
        case kRunning:
            break;
        case kKilled:
            board.KillRsyslogd();
            break;
        case kZombie:
            other.Reset(korvane_test::StartRsyslogdStandIn({}));
            ASSERT_EQ(kill(other.pid(), SIGKILL), 0);
            ASSERT_TRUE(korvane_test::WaitUntil([&] { return !korvane_test::ProcessRunning(other.pid()); }));
            named = other.pid();
            break;
        case kAnotherProgram:
            named = getpid();
            break;
        case kAnotherBoard:
            other.Reset(korvane_test::StartRsyslogdStandIn({"-f", "/tmp/kv-other/etc/rsyslog.conf"}));
            named = other.pid();
            break;
        }
        WriteFile(RsyslogPidPath(board.root()), std::to_string(named) + "\n");
        EXPECT_EQ(exe()->StatusRsyslog(), c.running ? 0 : -1) << c.name;
        std::string rsp;
        EXPECT_EQ(exe()->GetLogRunTime(&rsp), c.running ? 0 : -1) << c.name;
        if (c.running) {
            EXPECT_TRUE(rsp == "0day 0:0:59\n" || rsp == "0day 0:1:0\n") << c.name << ": " << rsp;
        } else {
            EXPECT_EQ(rsp, "Rsyslog is closed") << c.name;
        }
        rsp.clear();
        RsyslogWatch::Status(&rsp);
        EXPECT_EQ(rsp, (c.running ? "Rsyslog:running\nPid:" + std::to_string(named) + "\n" : "Rsyslog:stopped\n") +
                           "Restarts:0\nFailed:0\n")
            << c.name;
        other.Stop(SIGKILL);
        NextCommand();
    }
}

namespace {

using Tree = std::map<std::string, std::string>;

// Waits up to five seconds for the background copy to make `want` under `dest`.
bool WaitForTree(const std::string& dest, const Tree& want)
{
    for (int i = 0; i < 500; ++i) {
        if (FileTree(dest) == want) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

std::string RulesWithWcn(const std::string& dir, const std::string& wcn_dir)
{
    return BoardTree::DefaultRules(dir) + "input(type=\"imwcn\"\n\tlogpath=\"" + wcn_dir + "\")\n";
}

}  // namespace

// What "cp -r DIR DEST" made: DEST/<name of DIR>/..., once per directory.
TEST_F(ExeManagerTest, CopyCopiesEachSourceDirectoryOnce)
{
    WriteFile(board.LogDir() + "syslog", "sys\n");
    WriteFile(board.at("mnt/data/wcn/wcn.log"), "wcn\n", 0600);
    struct Case {
        const char* name;
        std::string wcn_dir;  // "" : no WCN input
        Tree want;
    };
    const Tree kLogOnly = {{"log", "dir 0755"}, {"log/syslog", "file 0644 sys\n"}};
    Tree both = kLogOnly;
    both.insert({{"wcn", "dir 0755"}, {"wcn/wcn.log", "file 0600 wcn\n"}});
    const Case kCases[] = {
        {"no WCN log", "", kLogOnly},
        {"WCN log inside the log directory", board.LogDir(), kLogOnly},
        {"WCN log elsewhere", board.at("mnt/data/wcn/"), both},
    };
    int n = 0;
    for (const Case& c : kCases) {
        WriteFile(board.DefaultRuleFile(),
                  c.wcn_dir.empty() ? BoardTree::DefaultRules(board.LogDir()) : RulesWithWcn(board.LogDir(), c.wcn_dir));
        std::string dest = board.at("mnt/media/copy" + std::to_string(n++) + "/");
        korvane_test::MakeDirs(dest);
        ShellRecorder recorder;
        EXPECT_EQ(exe()->ForkCopylog(&dest), 0) << c.name;
        // The command ends, and its managers go, before the copy runs.
        NextCommand();
        ASSERT_TRUE(WaitForTree(dest, c.want)) << c.name;
        struct stat first;
        ASSERT_EQ(lstat((dest + "log/syslog").c_str(), &first), 0);
        usleep(100000);  // no second copy replaces the file
        struct stat later;
        ASSERT_EQ(lstat((dest + "log/syslog").c_str(), &later), 0);
        EXPECT_EQ(later.st_ino, first.st_ino) << c.name;
        EXPECT_EQ(FileTree(dest), c.want) << c.name;
        EXPECT_TRUE(recorder.commands().empty()) << c.name << ": the copy needs no shell";
    }
}

TEST_F(ExeManagerTest, CopyWithoutDestinationGoesToTheMediaDirectory)
{
    WriteFile(board.LogDir() + "syslog", "sys\n");
    std::string empty;
    EXPECT_EQ(exe()->ForkCopylog(&empty), 0);
    EXPECT_TRUE(WaitForTree(board.at("mnt/media"), {{"log", "dir 0755"}, {"log/syslog", "file 0644 sys\n"}}));
}

// Whatever lies in the destination already is replaced, never followed: a
// link to a root-only file, a FIFO (which would stall a writer for good), a
// dangling link, and a link where the log directory itself goes.
TEST_F(ExeManagerTest, CopyNeverWritesThroughWhatIsPlantedInTheDestination)
{
    WriteFile(board.LogDir() + "syslog", "sys\n");
    WriteFile(board.LogDir() + "kern.log", "kern\n");
    WriteFile(board.LogDir() + "user.log", "user\n");
    WriteFile(board.at("secret"), "root only\n", 0600);
    WriteFile(board.at("elsewhere/syslog"), "not ours\n");
    const std::string one = board.at("mnt/media/one/");
    korvane_test::MakeDirs(one + "log");
    ASSERT_EQ(symlink(board.at("secret").c_str(), (one + "log/syslog").c_str()), 0);
    ASSERT_EQ(mkfifo((one + "log/kern.log").c_str(), 0666), 0);
    ASSERT_EQ(symlink("/nonexistent/user.log", (one + "log/user.log").c_str()), 0);
    const std::string two = board.at("mnt/media/two/");
    korvane_test::MakeDirs(two);
    ASSERT_EQ(symlink(board.at("elsewhere").c_str(), (two + "log").c_str()), 0);
    const Tree elsewhere = FileTree(board.at("elsewhere"));

    const Tree want = {{"log", "dir 0755"},
                       {"log/syslog", "file 0644 sys\n"},
                       {"log/kern.log", "file 0644 kern\n"},
                       {"log/user.log", "file 0644 user\n"}};
    for (std::string dest : {one, two}) {
        EXPECT_EQ(exe()->ForkCopylog(&dest), 0);
        NextCommand();
        EXPECT_TRUE(WaitForTree(dest, want)) << dest;
    }
    EXPECT_EQ(FileEntry(board.at("secret")), "file 0600 root only\n");
    EXPECT_EQ(FileTree(board.at("elsewhere")), elsewhere);
}

// Directory names that a shell would act on reach every command as one
// literal path: a name that ran would leave a sentinel file behind.
TEST_F(ExeManagerTest, HostileDirectoryNamesStayLiteral)
{
    // The commands run in the board root, so a relative sentinel lands there.
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(board.root().c_str()), 0);
    const std::string sentinel = board.at("pwned");
    const std::string names[] = {
        "with blank", "it's quoted", "a\"b", "$(touch pwned)", "`touch pwned`", "x; touch pwned ;",
        "x && touch pwned", "x | touch pwned", "$HOME*",
    };
    for (const std::string& name : names) {
        std::string dir = board.at("mnt/data/" + name + "/");
        korvane_test::MakeDirs(dir);
        WriteFile(board.DefaultRuleFile(), BoardTree::DefaultRules(dir));
        WriteFile(dir + "syslog", "line\n");
        WriteFile(dir + "kern.log", "line\n");
        WriteFile(dir + "keep.txt", "not a log of ours\n");

        // Delete the AP logs.
        EXPECT_EQ(exe()->DeleteLogFile(AP_LOG), 0) << name;
        EXPECT_FALSE(FileExists(dir + "syslog")) << name;
        EXPECT_TRUE(FileExists(dir + "keep.txt")) << name;

        // Copy, then archive (which deletes the whole directory's files).
        std::string dest = board.at("mnt/media/" + name + " dest/");
        korvane_test::MakeDirs(dest);
        {
            EXPECT_EQ(exe()->ForkCopylog(&dest), 0) << name;
            NextCommand();
            for (int i = 0; i < 500 && ReadFile(dest + name + "/keep.txt") != "not a log of ours\n"; ++i) {
                usleep(10000);
            }
            EXPECT_EQ(ReadFile(dest + name + "/keep.txt"), "not a log of ours\n") << name;
        }
        EXPECT_EQ(exe()->LogfilePackage(), 0) << name;
        EXPECT_FALSE(FileExists(dir + "keep.txt")) << name;
        std::string parent = board.at("mnt/data/");
        std::string listing = korvane_test::RunShellOutput("ls -1 " + ShellQuote(parent));
        EXPECT_NE(listing.find(name + "-"), std::string::npos) << name << ":\n" << listing;

        EXPECT_FALSE(FileExists(sentinel)) << "the shell ran a part of '" << name << "'";
        NextCommand();
        board.ClearCalls();
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

// "query copylog" tells what became of the last copy: its bytes against the
// bytes to copy while it runs, done, or failed with the first reason.
TEST_F(ExeManagerTest, LastCopyStateCanBeAskedFor)
{
    WriteFile(board.LogDir() + "syslog", std::string(3000, 's'));
    WriteFile(board.LogDir() + "kern.log", std::string(500, 'k'));
    auto state = [] {
        std::string rsp;
        ExeManager::CopyStatus(&rsp);
        return rsp;
    };
    auto wait_until_ended = [&] {
        for (int i = 0; i < 500 && state().rfind("Copy:running\n", 0) == 0; ++i) {
            usleep(10000);
        }
        return state();
    };

    std::string dest = board.at("mnt/media/good/");
    korvane_test::MakeDirs(dest);
    ASSERT_EQ(exe()->ForkCopylog(&dest), 0);
    NextCommand();
    EXPECT_EQ(wait_until_ended(), "Copy:done\nPath:" + dest + "\nBytes:3500\nTotal:3500\n");

    // A file where the log directory goes cannot be copied into.
    std::string bad = board.at("mnt/media/bad/");
    WriteFile(bad + "log", "in the way\n");
    ASSERT_EQ(exe()->ForkCopylog(&bad), 0);
    NextCommand();
    std::string failed = wait_until_ended();
    EXPECT_EQ(failed.rfind("Copy:failed\nPath:" + bad + "\nBytes:0\nTotal:3500\nReason:" + bad + "log", 0), 0u)
        << failed;
    EXPECT_EQ(ReadFile(bad + "log"), "in the way\n");
}

// "Copy:done" means the copy is on the card: every sync of the copy is made
// while the copy still reports running, and a sync that fails makes the
// copy failed, never done.
TEST_F(ExeManagerTest, CopyIsDoneOnlyOnceEverythingIsSynced)
{
    WriteFile(board.LogDir() + "syslog", std::string(3000, 's'));
    WriteFile(board.LogDir() + "kern.log", std::string(500, 'k'));
    auto state = [] {
        std::string rsp;
        ExeManager::CopyStatus(&rsp);
        return rsp;
    };
    auto wait_until_ended = [&] {
        for (int i = 0; i < 500 && state().rfind("Copy:running\n", 0) == 0; ++i) {
            usleep(10000);
        }
        return state();
    };
    struct Case {
        const char* name;
        const char* fails;  // the file whose sync fails, "" none
        std::string want;
    };
    const Case kCases[] = {
        {"every sync made", "", "Copy:done\nPath:DEST\nBytes:3500\nTotal:3500\n"},
        {"a file cannot be synced", "syslog",
         "Copy:failed\nPath:DEST\nBytes:3500\nTotal:3500\nReason:DESTlog/syslog: sync: Input/output error\n"},
    };
    int n = 0;
    for (const Case& c : kCases) {
        std::string dest = board.at("mnt/media/card" + std::to_string(n++) + "/");
        korvane_test::MakeDirs(dest);
        const std::string fails = std::string(c.fails).empty() ? "" : dest + "log/" + c.fails + ".korvane-";
        korvane_test::SyncRecorder recorder(
            [&](const std::string& path) { return !fails.empty() && path.rfind(fails, 0) == 0; },
            [&] { return state().substr(0, state().find('\n')); });
        ASSERT_EQ(exe()->ForkCopylog(&dest), 0) << c.name;
        NextCommand();
        EXPECT_EQ(wait_until_ended(), std::regex_replace(c.want, std::regex("DEST"), dest)) << c.name;
        std::vector<korvane_test::SyncRecorder::Call> calls = recorder.calls();
        // Two files, the log directory, and the destination it was made in.
        EXPECT_EQ(calls.size(), 4u) << c.name;
        for (const auto& call : calls) {
            EXPECT_EQ(call.note, "Copy:running") << c.name << ": " << call.path << " synced after the copy ended";
        }
        EXPECT_EQ(recorder.On(dest + "log").size(), 1u) << c.name;
    }
}
