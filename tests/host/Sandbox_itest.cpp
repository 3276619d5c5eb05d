// The host board: korvane-sandbox lays out a device root and boots it with
// the host's real rsyslogd and korvane-service; the board's init scripts
// drive that rsyslogd. Every test works on its own root under /tmp and ends
// the processes it started through the board's own pid files.

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Command.h"
#include "Process.h"
#include "Sandbox.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace {

using korvane_test::ChildGuard;
using korvane_test::CommandResult;
using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::ReapOrphans;
using korvane_test::RunCommand;
using korvane_test::RunShell;
using korvane_test::RunShellOutput;
using korvane_test::SandboxCommand;
using korvane_test::SandboxStopper;
using korvane_test::SandboxTool;
using korvane_test::StartProgram;
using korvane_test::TempDir;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

// The command's standard output and error, as one text in `out`.
CommandResult Capture(const std::string& command)
{
    // The redirection binds to the last command of the text: in "cd X && tool" the tool's errors
    // are captured, those of cd are not.
    return RunCommand(command + " 2>&1");
}

// Running, and not a zombie: a process that ended is gone.
bool ProcessAlive(int pid)
{
    ReapOrphans();
    return korvane_test::ProcessRunning(pid);
}

int ReadPid(const std::string& path)
{
    std::string text = ReadFile(path);
    // ReadFile marks a missing file with the text "<missing>". An existing file that is empty or
    // holds no number gives 0 from atoi; ProcessAlive turns down both 0 and -1.
    return text == "<missing>" ? -1 : atoi(text.c_str());
}

bool IsSocket(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link to a socket elsewhere, such as the host's,
    // does not pass for a socket of the board.
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// rsyslogd writes asynchronously: waits up to five seconds for `text`.
bool WaitForText(const std::string& path, const std::string& text)
{
    // 100 rounds with 50 ms of sleep make the five seconds; a hit returns at once. The whole file
    // is read anew each round, so a file that does not exist yet, or a line only half written,
    // just costs another round.
    for (int i = 0; i < 100; i++) {
        if (ReadFile(path).find(text) != std::string::npos) {
            return true;
        }
        usleep(50 * 1000);
    }
    return false;
}

std::set<std::string> ListDir(const std::string& path)
{
    // The set sorts the names, so tests can compare a directory with an expected list whatever
    // order readdir gives.
    std::set<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        // A directory that is missing or cannot be opened looks the same as an empty one to the
        // caller.
        return names;
    }
    while (struct dirent* e = readdir(dir)) {
        // The name is copied because the next readdir may overwrite the entry.
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    closedir(dir);
    return names;
}

// One board under a fresh temporary root. Whatever a test started is
// stopped again when the board goes, before its root is removed.
class Board {
public:
    Board() : m_root(m_dir.path()), m_stopper(m_root) {}
    // A copy would stop the same processes and remove the same root a second time, so a board has
    // exactly one owner.
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const std::string& root() const { return m_root; }
    std::string at(const std::string& rel) const { return m_root + "/" + rel; }

    // This and Script only build command text; nothing runs until the text goes to Capture or
    // RunShell. That lets tests put a "cd", a variable or a launcher in front of it.
    std::string Tool(const std::string& args) const { return SandboxCommand(m_root, args); }
    // An init script of the board, run the way korvane-service runs it.
    std::string Script(const std::string& name_and_args) const
    {
        // The quoted directory and the unquoted name join into one shell word, while what follows
        // the name is split into arguments: "syslog restart" becomes '<root>/etc/init.d/'syslog
        // with the argument restart. The caller's text must therefore be valid shell. The variable
        // in front holds for this one command only.
        return "KORVANE_ROOT=" + ShellQuote(m_root) + " " + ShellQuote(at("etc/init.d/")) +
               name_and_args;
    }
    // A line sent to the board's own socket, as a program on the board would.
    int Log(const std::string& priority, const std::string& text) const
    {
        // A result of 0 says that logger ended well, not that the line has reached a log file;
        // tests use WaitForText for that. The priority goes in unquoted and must be a plain word
        // such as user.info.
        return RunShell("logger -u " + ShellQuote(at("dev/log")) + " -p " + priority + " " +
                        ShellQuote(text));
    }
    // The file is read on each call, so after a restart this gives the new pid. A test that wants
    // to follow the old process has to keep its pid beforehand.
    int RsyslogdPid() const { return ReadPid(at("var/run/rsyslogd.pid")); }

private:
    // The order of these members matters. They are built from top to bottom, since the root comes
    // from the directory and the stopper needs the root, and destroyed from bottom to top, so the
    // stopper runs while the pid files still exist.
    TempDir m_dir;
    std::string m_root;
    SandboxStopper m_stopper;
};

// The expected rule file for a given root, written out here independently of the template. It is
// compared byte for byte, so a change to the template, even to its comment lines or the tabs after
// the selectors, needs the same change here.
std::string DefaultRules(const std::string& root)
{
    const std::string rotate = root + "/usr/bin/rsyslog-script/logrotate.sh";
    // The channel limit of 10485760 bytes is 10 * 1024 * 1024, the same size as the "size 10M" in
    // LogrotateEntry. The two have to move together: the channel decides when the script is
    // called, logrotate's own size decides whether it then rotates the file.
    return "# AP log files of the board. korvane-service rewrites this file: it changes\n"
           "# the paths and sizes of the channels, adds and removes the rules and the WCN\n"
           "# input. One line per channel and per rule, channels before the rules.\n"
           "$outchannel syslog," + root + "/mnt/data/log/syslog,10485760," + rotate + "\n"
           "$outchannel kernlog," + root + "/mnt/data/log/kern.log,10485760," + rotate + "\n"
           "$outchannel userlog," + root + "/mnt/data/log/user.log,10485760," + rotate + "\n"
           "$outchannel currentlog," + root + "/mnt/data/log/current.log,10485760," + rotate + "\n"
           "*.*\t:omfile:$syslog;TalvexTemplate\n"
           "kern.*\t:omfile:$kernlog;TalvexTemplate\n"
           "user.*\t:omfile:$userlog;TalvexTemplate\n"
           "*.*\t:omfile:$currentlog;TalvexTemplate\n";
}

std::string LogrotateEntry(const std::string& path)
{
    // With copytruncate the log is copied and then cut to zero in place, so a daemon that holds
    // the file open goes on writing to the same file.
    return path + "\n{\n    size 10M\n    rotate 5\n    compress\n    missingok\n    notifempty\n"
                  "    copytruncate\n}\n";
}

TEST(SandboxCreate, LaysOutEveryFileOfTheDeviceRoot)
{
    Board b;
    CommandResult out = Capture(b.Tool("create"));
    ASSERT_EQ(out.status, 0) << out.out;

    struct Entry {
        const char* rel;
        char kind;  // 'd' directory, 'f' file, 'x' executable file
    };
    const Entry kEntries[] = {
        {"etc/rsyslog.conf", 'f'},
        {"etc/rsyslog.d/talvex-rsyslog-default.conf", 'f'},
        {"etc/rsyslog.d/talvex-rsyslog-gcry.conf", 'f'},
        {"etc/rsyslog.d/korvane.ini", 'f'},
        {"etc/rsyslog.d/syslog.logrotate", 'f'},
        {"etc/rsyslog.d/syslogdir.logrotate", 'f'},
        {"etc/korvaneservice/system.ini", 'f'},
        {"etc/os-release", 'f'},
        {"etc/init.d/syslog", 'x'},
        {"etc/init.d/rsyslogsetup", 'x'},
        {"etc/init.d/korvane-service-init", 'x'},
        {"etc/init.d/lvdesktop-init", 'x'},
        {"usr/bin/rsyslog-script/wcn-dump.sh", 'x'},
        {"usr/bin/rsyslog-script/logrotate.sh", 'x'},
        {"usr/bin/rsyslog-script/gcry-log.sh", 'x'},
        {"proc/net/mtlk_log/debug", 'f'},
        // laid by the first rsyslogsetup
        {"mnt/data/rsyslog.d/talvex-rsyslog-default.conf", 'f'},
        {"mnt/data/rsyslog.d/korvane.ini", 'f'},
        {"mnt/data/logrotate.d/syslog.logrotate", 'f'},
        {"mnt/data/logrotate.d/syslogdir.logrotate", 'f'},
        {"mnt/data/log", 'd'},
        {"mnt/media", 'd'},
        {"mnt/userdata/data", 'd'},
        {"run", 'd'},
        {"var/run", 'd'},
        {"dev", 'd'},
    };
    for (const Entry& e : kEntries) {
        struct stat st;
        // This one is an ASSERT because st is left unset when stat fails, and the checks below
        // read it.
        ASSERT_EQ(stat(b.at(e.rel).c_str(), &st), 0) << e.rel;
        if (e.kind == 'd') {
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << e.rel;
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << e.rel;
            // The comparison works in both directions: a script without the owner's execute bit
            // fails, and so does a plain file that has it.
            EXPECT_EQ((st.st_mode & S_IXUSR) != 0, e.kind == 'x') << e.rel;
        }
    }
    // Encryption is off on a new board: its rule file stays in the factory.
    EXPECT_EQ(ListDir(b.at("mnt/data/rsyslog.d")),
              (std::set<std::string>{"talvex-rsyslog-default.conf", "korvane.ini"}));
    // grep ends with 0 on a match, 1 on none and 2 on trouble such as an unreadable file. Asking
    // for exactly 1 keeps a failed search from passing as a good result.
    EXPECT_EQ(RunShell("grep -rqE '@(ROOT|BIN_DIR|BUILD_TYPE)@' " + ShellQuote(b.root())), 1)
        << "a template placeholder was left in the board";

    // The files the service parses and rewrites, byte for byte.
    EXPECT_EQ(ReadFile(b.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")), DefaultRules(b.root()));
    // The factory copy has to carry the board's paths as well, since rsyslogsetup lays it again
    // when the working copy is gone.
    EXPECT_EQ(ReadFile(b.at("etc/rsyslog.d/talvex-rsyslog-default.conf")), DefaultRules(b.root()));
    std::string logs = b.root() + "/mnt/data/log/";
    // Six entries in a fixed order: the four files that have a channel, then lastlog and wcn.log,
    // which have no channel in the default rules.
    EXPECT_EQ(ReadFile(b.at("mnt/data/logrotate.d/syslog.logrotate")),
              LogrotateEntry(logs + "syslog") + LogrotateEntry(logs + "kern.log") +
                  LogrotateEntry(logs + "user.log") + LogrotateEntry(logs + "current.log") +
                  LogrotateEntry(logs + "lastlog") + LogrotateEntry(logs + "wcn.log"));
    EXPECT_EQ(ReadFile(b.at("mnt/data/logrotate.d/syslogdir.logrotate")),
              logs + "\n{\n    size 200M\n    rotate 3\n    nocompress\n    missingok\n}\n");
    EXPECT_EQ(ReadFile(b.at("mnt/data/rsyslog.d/korvane.ini")),
              "[Log]\nsyslog_status = 1\nsyslog_user = 0\nLAST_LOG_STATUE = 0\ngcry_status = 0\n\n"
              "[Property]\nro.modem.dest = 0\n");

    // rsyslogd listens on the board's socket only, never on the host's /dev/log.
    std::string conf = ReadFile(b.at("etc/rsyslog.conf"));
    EXPECT_NE(conf.find("module(load=\"imuxsock\" SysSock.Use=\"off\")\n"), std::string::npos);
    // The newline in front pins the text to the start of a line, so a commented-out directive
    // would not be accepted. The checks below do the same.
    EXPECT_NE(conf.find("\ninput(type=\"imuxsock\" Socket=\"" + b.root() + "/dev/log\")\n"),
              std::string::npos);
    EXPECT_NE(conf.find("\n$IncludeConfig " + b.root() + "/mnt/data/rsyslog.d/*.conf\n"),
              std::string::npos);
    EXPECT_NE(conf.find("\n$template TalvexTemplate,"), std::string::npos);
    EXPECT_NE(conf.find("\n$WorkDirectory " + b.root() + "/var/spool/rsyslog\n"), std::string::npos);

    std::string ini = ReadFile(b.at("etc/korvaneservice/system.ini"));
    // Each text must stand on a line of its own, but its position is left open, so comments and
    // other settings may be added to the file freely.
    for (const char* line : {"\n[Log]\n", "\nLevel = 2\n", "\n[System]\n", "\ndbus = 0\n", "\n[Gcry]\n",
                             "\nDefaultKey = 5081736294qwerpa\n"}) {
        EXPECT_NE(ini.find(line), std::string::npos) << "system.ini lacks " << line;
    }
    // A board created without --user is a userdebug build; UserBuildAndWcnInput checks the other
    // kind.
    EXPECT_NE(ReadFile(b.at("etc/os-release")).find("userdebug"), std::string::npos);
}

TEST(SandboxCreate, FactoryFilesPassRsyslogAndLogrotateChecks)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    // With -N1 rsyslogd only checks the configuration and ends, so this needs no running daemon
    // and opens no log file.
    CommandResult check = Capture("rsyslogd -N1 -f " + ShellQuote(b.at("etc/rsyslog.conf")));
    EXPECT_EQ(check.status, 0) << check.out;

    // Encrypted logging on: its rule file in place of the default one.
    ASSERT_EQ(RunShell("cp " + ShellQuote(b.at("etc/rsyslog.d/talvex-rsyslog-gcry.conf")) + " " +
                       ShellQuote(b.at("mnt/data/rsyslog.d/")) + " && rm " +
                       ShellQuote(b.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf"))),
              0);
    // The second check reads the same main file, but its *.conf include now picks up the encrypted
    // rules in place of the default ones.
    check = Capture("rsyslogd -N1 -f " + ShellQuote(b.at("etc/rsyslog.conf")));
    EXPECT_EQ(check.status, 0) << check.out;

    // Debug mode (-d) changes neither the logs nor the state file, and -s points logrotate at a
    // state file in the board instead of the host's own.
    CommandResult rotate = Capture("logrotate -d -s " + ShellQuote(b.at("var/lib/logrotate/status")) + " " +
                        ShellQuote(b.at("mnt/data/logrotate.d/syslog.logrotate")) + " " +
                        ShellQuote(b.at("mnt/data/logrotate.d/syslogdir.logrotate")));
    EXPECT_EQ(rotate.status, 0) << rotate.out;
    // The text is searched too, so a message about an error fails the test even when logrotate
    // ends with 0.
    EXPECT_EQ(rotate.out.find("error"), std::string::npos) << rotate.out;
}

TEST(SandboxCreate, UserBuildAndWcnInput)
{
    Board b;
    CommandResult out = Capture(b.Tool("create --user --wcn"));
    ASSERT_EQ(out.status, 0) << out.out;
    std::string release = ReadFile(b.at("etc/os-release"));
    EXPECT_EQ(release.find("userdebug"), std::string::npos) << release;
    // "user" is also the start of "userdebug", so the line is matched with both its newlines:
    // "BUILD_TYPE=userdebug" does not contain "BUILD_TYPE=user\n".
    EXPECT_NE(release.find("\nBUILD_TYPE=user\n"), std::string::npos) << release;

    // The WCN input in the form the service writes it itself.
    EXPECT_EQ(ReadFile(b.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")),
              DefaultRules(b.root()) + "input(type=\"imwcn\"\n\tlogpath=\"" + b.root() +
                  "/mnt/data/log/\")\n");
    // The host's rsyslog has no imwcn module; rsyslogd runs on without it.
    out = Capture(b.Script("syslog start"));
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_TRUE(ProcessAlive(b.RsyslogdPid()));
}

TEST(SandboxCreate, RefusesRootsThatWouldChangeTheFilesMeaning)
{
    TempDir dir;
    struct Case {
        std::string root;
        const char* why;
    };
    // The names are chosen so that each breaks one rule. For the last one, 90 characters plus the
    // 26 of "/run/korvaneservice_socket" make 116 before the temporary directory is counted, while
    // a Unix socket address on Linux has room for 108 bytes.
    const Case kCases[] = {
        {dir.at("a b"), "blank"},
        {dir.at("a,b"), "comma, the $outchannel separator"},
        {dir.at("a\"b"), "double quote"},
        {dir.at("a;b"), "semicolon"},
        {dir.at(std::string(90, 'x')), "socket path too long"},
    };
    for (const Case& c : kCases) {
        // The tool is called directly, because a Board would choose its own root. Quoting carries
        // the blank, the semicolon and the quote through the shell unchanged, so it is the tool
        // that has to refuse them.
        CommandResult out = Capture("cd " + ShellQuote(dir.path()) + " && " + ShellQuote(SandboxTool()) + " " +
                         ShellQuote(c.root) + " create");
        EXPECT_NE(out.status, 0) << c.why << ": " << out.out;
        std::string made = c.root[0] == '/' ? c.root : dir.at(c.root);
        // The refusal has to come before anything is created; a half-made root would fail here.
        EXPECT_FALSE(FileExists(made)) << c.why;
    }
}

TEST(SandboxBoard, StartStopAndStatusRunTheRealProgramsByPidFile)
{
    // The host's state is taken before the board exists and compared at the end, so the test holds
    // on hosts with and without a /dev/log.
    bool host_dev_log = FileExists("/dev/log");
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    CommandResult out = Capture(b.Tool("start --no-modem"));
    ASSERT_EQ(out.status, 0) << out.out;
    EXPECT_NE(out.out.find("rsyslogd: running (pid "), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("korvane-service: running (pid "), std::string::npos) << out.out;

    // Both pids are kept now because stop removes the pid files, and the checks after it still
    // have to ask about these processes.
    int rsyslogd = b.RsyslogdPid();
    int service = ReadPid(b.at("var/run/korvane-service.pid"));
    EXPECT_TRUE(ProcessAlive(rsyslogd));
    EXPECT_TRUE(ProcessAlive(service));
    EXPECT_TRUE(IsSocket(b.at("dev/log")));
    EXPECT_TRUE(IsSocket(b.at("run/korvaneservice_socket")));
    EXPECT_EQ(Capture(b.Tool("status")).status, 0);
    // A second start finds everything running and starts nothing new.
    ASSERT_EQ(Capture(b.Tool("start --no-modem")).status, 0);
    // The same pids as before show that the old processes were kept; a restart would have written
    // new ones.
    EXPECT_EQ(b.RsyslogdPid(), rsyslogd);
    EXPECT_EQ(ReadPid(b.at("var/run/korvane-service.pid")), service);

    out = Capture(b.Tool("stop"));
    ASSERT_EQ(out.status, 0) << out.out;
    EXPECT_FALSE(ProcessAlive(rsyslogd));
    EXPECT_FALSE(ProcessAlive(service));
    EXPECT_FALSE(FileExists(b.at("var/run/rsyslogd.pid")));
    EXPECT_FALSE(FileExists(b.at("var/run/korvane-service.pid")));
    EXPECT_FALSE(FileExists(b.at("run/korvaneservice_socket")));
    out = Capture(b.Tool("status"));
    // 3 is the usual status of an init script for a program that is not running. A running board
    // gave 0 above.
    EXPECT_EQ(out.status, 3);
    EXPECT_NE(out.out.find("rsyslogd: stopped\nkorvane-service: stopped\n"), std::string::npos) << out.out;
    // Stopping must be repeatable: with no pid file left there is nothing to end, and that counts
    // as success.
    EXPECT_EQ(Capture(b.Tool("stop")).status, 0) << "stopping a stopped board";
    EXPECT_EQ(FileExists("/dev/log"), host_dev_log) << "the host's /dev/log was touched";
}

// A service whose program was rebuilt while it ran (the file replaced, as
// a build does) is still the board's: status sees it, stop ends it.
TEST(SandboxBoard, StopEndsAServiceWhoseProgramWasRebuilt)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    TempDir bin;
    ASSERT_EQ(RunShell("cp " + ShellQuote(korvane_test::BinDir() + "/korvane-service") + " " + ShellQuote(bin.path())),
              0);
    const std::string env = "KORVANE_BIN_DIR=" + ShellQuote(bin.path()) + " ";
    CommandResult out = Capture(env + b.Script("korvane-service-init start"));
    ASSERT_EQ(out.status, 0) << out.out;
    int service = ReadPid(b.at("var/run/korvane-service.pid"));
    ASSERT_TRUE(ProcessAlive(service));
    ASSERT_EQ(RunShell("cd " + ShellQuote(bin.path()) + " && cp korvane-service new && mv -f new korvane-service"), 0);
    EXPECT_EQ(Capture(env + b.Script("korvane-service-init status")).status, 0);
    out = Capture(env + b.Script("korvane-service-init stop"));
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(service); }, 5, 50)) << "the rebuilt service still runs";
}

TEST(SandboxBoard, StopLeavesAStrangerWithAStalePidAlone)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    // A pid file left behind whose pid now belongs to another program.
    ChildGuard guard(StartProgram({"/bin/sleep", "30"}));
    pid_t stranger = guard.pid();
    // A failed start must end the test here, before a number that is no process id is written into
    // the files that stop acts on.
    ASSERT_GT(stranger, 0);
    // The same pid goes into both files, so stop has to recognise the stranger once as not being
    // rsyslogd and once as not being korvane-service.
    WriteFile(b.at("var/run/rsyslogd.pid"), std::to_string(stranger) + "\n");
    WriteFile(b.at("var/run/korvane-service.pid"), std::to_string(stranger) + "\n");
    CommandResult out = Capture(b.Tool("stop"));
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_TRUE(ProcessAlive(stranger));
    // A live pid alone must not count as running either: status still reports the board as stopped
    // while the sleep goes on.
    EXPECT_EQ(Capture(b.Tool("status")).status, 3);
}

// The modem daemons' abstract socket names are one per network namespace:
// with --no-netns a second board's start refuses its simulator at once, says
// why, and starts nothing; without the simulator it boots as usual.
TEST(SandboxBoard, SecondModemSimulatorInOneNamespaceIsRefusedWithTheReason)
{
    if (!FileExists(korvane_test::BinDir() + "/modem-sim")) {
        GTEST_SKIP() << "modem-sim is not built";
    }
    Board first;
    ASSERT_EQ(Capture(first.Tool("create")).status, 0);
    CommandResult out = Capture(first.Tool("start --no-service --no-netns"));
    ASSERT_EQ(out.status, 0) << out.out;
    ASSERT_NE(out.out.find("modem-sim: running (pid "), std::string::npos) << out.out;
    // Its own simulator holds the names: a second start of the same board
    // is no second simulator.
    out = Capture(first.Tool("start --no-service --no-netns"));
    EXPECT_EQ(out.status, 0) << out.out;

    Board second;
    ASSERT_EQ(Capture(second.Tool("create")).status, 0);
    out = Capture(second.Tool("start --no-service --no-netns"));
    EXPECT_EQ(out.status, 1) << out.out;
    EXPECT_NE(out.out.find("abstract sockets @modem_log_service @pelkmodem are bound already"), std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find("--no-modem"), std::string::npos) << out.out;
    EXPECT_FALSE(FileExists(second.at("var/run/rsyslogd.pid"))) << "the refused start started rsyslogd";
    EXPECT_FALSE(FileExists(second.at("var/run/modem-sim.pid")));

    out = Capture(second.Tool("start --no-service --no-modem"));
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_TRUE(ProcessAlive(second.RsyslogdPid()));
}

// What ctest does for the tests that bind the names: a network namespace of
// their own (tests/own-netns), where a second board's simulator starts
// beside the first.
TEST(SandboxBoard, ModemSimulatorInANamespaceOfItsOwnRunsBesideAnotherBoard)
{
    if (!FileExists(korvane_test::BinDir() + "/modem-sim")) {
        GTEST_SKIP() << "modem-sim is not built";
    }
    // Being root is not enough, as a container may still forbid new namespaces, so one is tried
    // with a harmless "true". The shell command runs only when the first test has passed.
    if (geteuid() != 0 || RunShell("unshare -n true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no network namespace of its own here (needs root, and a system that allows it)";
    }
    const std::string launcher = std::string(KORVANE_SOURCE_DIR) + "/tests/own-netns";
    Board first;
    ASSERT_EQ(Capture(first.Tool("create")).status, 0);
    CommandResult out = Capture(first.Tool("start --no-service"));
    ASSERT_EQ(out.status, 0) << out.out;

    Board second;
    ASSERT_EQ(Capture(second.Tool("create")).status, 0);
    // The shell takes variable assignments only in front of a command; behind the launcher's name
    // they would be plain words. env accepts them there, so the tool's text stays usable however
    // it begins.
    out = Capture(ShellQuote(launcher) + " env " + second.Tool("start --no-service"));
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_NE(out.out.find("modem-sim: running (pid "), std::string::npos) << out.out;
    // Both simulators run, each on the names of its own namespace; the
    // second board's stop (from here) ends its own only.
    int first_sim = atoi(ReadFile(first.at("var/run/modem-sim.pid")).c_str());
    // A missing pid file gives 0 here, which ProcessAlive answers with false, so the checks below
    // fail instead of probing a wrong process.
    int second_sim = atoi(ReadFile(second.at("var/run/modem-sim.pid")).c_str());
    EXPECT_TRUE(ProcessAlive(first_sim));
    EXPECT_TRUE(ProcessAlive(second_sim));
    // The stop runs outside the second board's namespace. That works because a network namespace
    // separates neither process ids nor files.
    EXPECT_EQ(Capture(second.Tool("stop")).status, 0);
    EXPECT_FALSE(ProcessAlive(second_sim));
    EXPECT_TRUE(ProcessAlive(first_sim));
}

// Where the host allows it, every board's simulator gets a network
// namespace of its own: two boards run theirs side by side, each holds the
// names only in its own namespace, exec reaches the board's own, and a
// stop ends that board's alone.
TEST(SandboxBoard, EveryBoardsModemSimulatorHasTheNamesOfItsOwn)
{
    if (!FileExists(korvane_test::BinDir() + "/modem-sim")) {
        GTEST_SKIP() << "modem-sim is not built";
    }
    if (geteuid() != 0 || RunShell("unshare -n true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no network namespace of its own here (needs root, and a system that allows it)";
    }
    Board first;
    Board second;
    for (Board* b : {&first, &second}) {
        ASSERT_EQ(Capture(b->Tool("create")).status, 0);
        CommandResult out = Capture(b->Tool("start --no-service"));
        ASSERT_EQ(out.status, 0) << out.out;
        EXPECT_NE(out.out.find("modem-sim: running (pid "), std::string::npos) << out.out;
        EXPECT_NE(out.out.find("in a network namespace of its own"), std::string::npos) << out.out;
    }
    const std::string count = "exec sh -c 'grep -c @pelkmodem /proc/net/unix; echo $KORVANE_ROOT'";
    for (Board* b : {&first, &second}) {
        CommandResult seen = Capture(b->Tool(count));
        EXPECT_EQ(seen.out, "1\n" + b->root() + "\n");
    }
    EXPECT_EQ(RunShellOutput("grep -c @pelkmodem /proc/net/unix"), "0\n") << "a name leaked into the caller's";
    int first_sim = atoi(ReadFile(first.at("var/run/modem-sim.pid")).c_str());
    int second_sim = atoi(ReadFile(second.at("var/run/modem-sim.pid")).c_str());
    EXPECT_EQ(Capture(second.Tool("stop")).status, 0);
    EXPECT_FALSE(ProcessAlive(second_sim));
    EXPECT_TRUE(ProcessAlive(first_sim));
    // No simulator: exec runs the program as it is.
    EXPECT_EQ(Capture(second.Tool("exec sh -c 'grep -c @pelkmodem /proc/net/unix'")).out, "0\n");
}

TEST(SandboxBoard, LoggerLinesLandInTheirLogFiles)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    ASSERT_EQ(Capture(b.Tool("start --no-service --no-modem")).status, 0);
    const std::string marker = "korvane-board-line-" + std::to_string(getpid());
    ASSERT_EQ(b.Log("user.info", marker), 0);

    // A user.info line matches the two *.* rules and user.*, so three of the four files get it.
    // "root" is logger's default tag, the name of the user who runs it, so the test expects to run
    // as root.
    for (const char* file : {"syslog", "user.log", "current.log"}) {
        EXPECT_TRUE(WaitForText(b.at(std::string("mnt/data/log/") + file), "root: " + marker + "\n"))
            << file;
    }
    // The absence means something only after the waits above: the kern.* rule stands before the
    // one for current.log, so once the line is in current.log the kernel rule has already passed
    // it over.
    EXPECT_EQ(ReadFile(b.at("mnt/data/log/kern.log")).find(marker), std::string::npos);
    // rfind with position 0 can only match at the very start, which makes it a "starts with" test.
    // The value after "runtime = " is left open because it differs from start to start.
    EXPECT_EQ(ReadFile(b.at("mnt/data/korvane-service.ini")).rfind("[korvane]\nruntime = ", 0), 0u);
}

// rsyslogd's own messages are the board's lines too, though this rsyslogd
// was started outside any mount namespace of the service's, where the
// /dev/log it sees is the host's (or none): its start, with its pid.
TEST(SandboxBoard, RsyslogdsOwnMessagesLandInTheBoardSyslog)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    ASSERT_EQ(Capture(b.Tool("start --no-service --no-modem")).status, 0);
    const std::string start = "rsyslogd: [origin software=\"rsyslogd\" ";
    const std::string pid = "x-pid=\"" + std::to_string(b.RsyslogdPid()) + "\"";
    EXPECT_TRUE(WaitForText(b.at("mnt/data/log/syslog"), pid)) << ReadFile(b.at("mnt/data/log/syslog"));
    EXPECT_NE(ReadFile(b.at("mnt/data/log/syslog")).find(start), std::string::npos);
}

TEST(SandboxBoard, FullLogFileIsRotatedByItsChannelAction)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    // A small limit for the system log, in its channel and its logrotate
    // entry alike, as the service's size setting writes them.
    const std::string rules = b.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf");
    const std::string rotate = b.at("mnt/data/logrotate.d/syslog.logrotate");
    std::string text = ReadFile(rules);
    size_t at = text.find("/syslog,10485760,");
    // replace would throw on npos, so a rule file of another shape has to end the test here.
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of "/syslog,10485760,", the text just found. The leading slash picks the
    // path, not the channel's name, which also ends in "syslog,". Both files are changed before
    // the start, since rsyslogd reads its rules when it starts.
    WriteFile(rules, text.replace(at, 17, "/syslog,4096,"));
    text = ReadFile(rotate);
    at = text.find("/log/syslog\n{\n    size 10M\n");
    ASSERT_NE(at, std::string::npos);
    // 27 is the length of the text found, newlines included. 4k is 4096 bytes, the channel's new
    // limit; if this entry kept 10M, logrotate would find the file too small and leave it.
    WriteFile(rotate, text.replace(at, 27, "/log/syslog\n{\n    size 4k\n"));
    ASSERT_EQ(Capture(b.Tool("start --no-service --no-modem")).status, 0);

    const std::string filler(100, 'x');
    // Each message is at least 107 characters long ("line-0-" and 100 times x), so 80 of them make
    // over 8560 bytes, more than twice the limit of 4096.
    for (int i = 0; i < 80; i++) {
        ASSERT_EQ(b.Log("user.info", "line-" + std::to_string(i) + "-" + filler), 0);
    }
    // The wait is on current.log because it gets every line and is not rotated here; in syslog the
    // last line could already have moved away. Its rule also comes after that of syslog.
    ASSERT_TRUE(WaitForText(b.at("mnt/data/log/current.log"), "line-79-"));
    // Five seconds again, in steps of 50 ms. The name ends in .gz because the entry asks for
    // compress.
    for (int i = 0; i < 100 && !FileExists(b.at("mnt/data/log/syslog.1.gz")); i++) {
        usleep(50 * 1000);
    }
    ASSERT_TRUE(FileExists(b.at("mnt/data/log/syslog.1.gz")));
    CommandResult old = Capture("gzip -dc " + ShellQuote(b.at("mnt/data/log/syslog.1.gz")));
    // Which lines end up in the archive depends on the moment of rotation, so the test asks for
    // one whole line of filler and not for a certain number.
    EXPECT_NE(old.out.find("-" + filler + "\n"), std::string::npos) << old.out;
    // The extra 200 bytes leave room for about one line beyond the limit.
    EXPECT_LT(ReadFile(b.at("mnt/data/log/syslog")).size(), 4096u + 200u);
    // The other logs keep their 10 MiB and are not rotated.
    EXPECT_FALSE(FileExists(b.at("mnt/data/log/current.log.1.gz")));
}

TEST(SandboxBoard, ServiceDiagnosticsLandInTheBoardSyslog)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the service gets the board's /dev/log only in a mount namespace, which needs root";
    }
    // Root inside a chroot or container may still be refused a private mount namespace, so the
    // test tries to make one instead of deducing it from the user id.
    if (RunShell("unshare --mount --propagation private -- true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here (a chroot whose / is no mount point)";
    }
    bool host_dev_log = FileExists("/dev/log");
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    // Raised for a debugging session: at the shipped level a healthy start
    // writes nothing.
    WriteFile(b.at("etc/korvaneservice/system.ini"), "[Log]\nLevel = 4\n");
    CommandResult out = Capture(b.Tool("start --no-modem"));
    ASSERT_EQ(out.status, 0) << out.out;
    // First any line with the service's prefix, then one particular message of its start, which
    // the raised level lets through.
    EXPECT_TRUE(WaitForText(b.at("mnt/data/log/syslog"), "korvane-service: [tid:"));
    EXPECT_TRUE(WaitForText(b.at("mnt/data/log/syslog"), "] Enter CControlMgr:BeginRun\n"));
    out = Capture(b.Tool("log -n 5"));
    EXPECT_EQ(out.status, 0);
    EXPECT_NE(out.out.find("korvane-service: [tid:"), std::string::npos) << out.out;
    EXPECT_EQ(FileExists("/dev/log"), host_dev_log) << "the host's /dev/log was touched";
}

TEST(SyslogInitScript, RestartFailsWhenRsyslogdCannotRun)
{
    struct Case {
        const char* why;
        std::string breakage;  // shell command, run in the root
        std::string env;       // for the restart
    };
    // Each breakage is a shell command run in the root, hence the relative paths. The doubled
    // backslashes leave \n for printf to turn into newlines. The fake daemon pads its arguments
    // with blanks, so " -N1 " matches only as a whole word.
    const Case kCases[] = {
        // rsyslogd refuses a configuration without any action.
        {"no action at all",
         "printf 'module(load=\"imuxsock\" SysSock.Use=\"off\")\\n' > etc/rsyslog.conf", ""},
        // rsyslogd would start on the part that made sense; the script refuses.
        {"syntax error", "echo 'this is {{ no rsyslog' >> etc/rsyslog.conf", ""},
        // Validates the configuration like rsyslogd, and ends at once with
        // status 0 instead of running.
        {"daemon that does not stay",
         "printf '#!/bin/sh\\ncase \" $* \" in *\" -N1 \"*) exec rsyslogd \"$@\" ;; esac\\nexit 0\\n' > fake"
         " && chmod +x fake",
         "KORVANE_RSYSLOGD=./fake "},
    };
    for (const Case& c : kCases) {
        Board b;
        ASSERT_EQ(Capture(b.Tool("create")).status, 0);
        // A good start comes first, so that the failure below can only come from the breakage, and
        // so that there is an old rsyslogd to look for afterwards.
        ASSERT_EQ(Capture(b.Script("syslog start")).status, 0) << c.why;
        int before = b.RsyslogdPid();
        ASSERT_TRUE(ProcessAlive(before)) << c.why;

        ASSERT_EQ(RunShell("cd " + ShellQuote(b.root()) + " && " + c.breakage), 0) << c.why;
        // The case's variable stands in front of the one from Script; the shell accepts several
        // assignments before a command. The cd is what makes "./fake" resolve to the file just
        // written.
        CommandResult out = Capture("cd " + ShellQuote(b.root()) + " && " + c.env + b.Script("syslog restart"));
        EXPECT_NE(out.status, 0) << c.why << ": " << out.out;
        EXPECT_NE(out.out.find("syslog: "), std::string::npos) << c.why << ": " << out.out;
        // A failed restart leaves the board with no rsyslogd at all: the old process is gone, and
        // neither a pid file nor the status claims a new one.
        EXPECT_FALSE(ProcessAlive(before)) << c.why;
        EXPECT_FALSE(FileExists(b.at("var/run/rsyslogd.pid"))) << c.why;
        EXPECT_EQ(Capture(b.Script("syslog status")).status, 3) << c.why;
    }
}

// The board's rsyslogds, by their configuration argument.
std::vector<pid_t> RsyslogdsOf(const Board& b)
{
    std::vector<pid_t> pids;
    for (const std::string& name : ListDir("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            ReadFile("/proc/" + name + "/comm") != "rsyslogd\n" || !ProcessAlive(atoi(name.c_str()))) {
            continue;
        }
        std::string cmdline = ReadFile("/proc/" + name + "/cmdline");
        if (cmdline.find(std::string("\0", 1) + b.at("etc/rsyslog.conf") + std::string("\0", 1)) != std::string::npos) {
            pids.push_back(atoi(name.c_str()));
        }
    }
    return pids;
}

TEST(SyslogInitScript, ConcurrentStartsAndRestartsGiveOneRsyslogd)
{
    // korvane-service starts a rsyslogd that died again through the script
    // while someone may start it by hand: the script runs one at a time.
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    // The board's stop ends the one its pid file names; a start that raced
    // would leave others.
    struct EndAll {
        const Board& b;
        ~EndAll()
        {
            for (pid_t pid : RsyslogdsOf(b)) {
                (void) kill(pid, SIGKILL);
            }
            ReapOrphans();
        }
    } end_all{b};
    for (const char* word : {"start", "restart"}) {
        CommandResult three = Capture("pids=; for i in 1 2 3; do " + b.Script(std::string("syslog ") + word) +
                                      " & pids=\"$pids $!\"; done; fails=0; for p in $pids; do wait $p || "
                                      "fails=$((fails + 1)); done; exit $fails");
        EXPECT_EQ(three.status, 0) << word << ": " << three.out;
        EXPECT_EQ(RsyslogdsOf(b).size(), 1u) << "rsyslogds after three concurrent " << word << "s";
        EXPECT_TRUE(ProcessAlive(b.RsyslogdPid())) << word;
    }
    EXPECT_EQ(Capture(b.Script("syslog stop")).status, 0);
    EXPECT_TRUE(RsyslogdsOf(b).empty());
}

TEST(SyslogInitScript, RefusesUnknownWordsWithoutTouchingRsyslogd)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    ASSERT_EQ(Capture(b.Script("syslog start")).status, 0);
    int pid = b.RsyslogdPid();
    // In turn: an unknown word after restart, a word too many after a valid one, an unknown
    // action, and no action at all. All four give 2, the usual init script status for wrong
    // arguments.
    for (const char* args : {"restart from_somewhere", "restart from_service_stop extra", "reload", ""}) {
        EXPECT_EQ(Capture(b.Script(std::string("syslog ") + args)).status, 2) << args;
    }
    // The unchanged pid rules out a restart on the way to the error, which a mere check for a
    // running rsyslogd would miss.
    EXPECT_EQ(b.RsyslogdPid(), pid);
    EXPECT_TRUE(ProcessAlive(pid));
}

TEST(SyslogInitScript, ParkedDefaultRuleFileKeepsRsyslogdRunningWithoutFileLogs)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    ASSERT_EQ(Capture(b.Tool("start --no-service --no-modem")).status, 0);
    const std::string tag = std::to_string(getpid());
    const std::string syslog = b.at("mnt/data/log/syslog");
    ASSERT_EQ(b.Log("user.info", "before-parking-" + tag), 0);
    // This wait is the control for the rest: it shows that lines do reach the file before the
    // rules are parked, so the later absence has a meaning.
    ASSERT_TRUE(WaitForText(syslog, "before-parking-" + tag));

    // What the service's stop does: park the default rule file, restart.
    const std::string rules = b.at("mnt/data/rsyslog.d/talvex-rsyslog-default");
    // The main configuration includes only *.conf, so the new ending takes the rules out of play
    // while their content is kept. rsyslogd notices only at the restart.
    ASSERT_EQ(rename((rules + ".conf").c_str(), (rules + ".tmpconf").c_str()), 0);
    CommandResult out = Capture(b.Script("syslog restart from_service_stop"));
    ASSERT_EQ(out.status, 0) << out.out;
    EXPECT_TRUE(ProcessAlive(b.RsyslogdPid()));
    EXPECT_EQ(ReadFile(b.at("mnt/data/korvane-service.ini")), "[korvane]\nruntime = -1\n");
    // logger has to succeed here, which shows that the socket is still served although no rule
    // writes to a file.
    ASSERT_EQ(b.Log("user.info", "while-parked-" + tag), 0);

    // And its start: the file back, restart.
    ASSERT_EQ(rename((rules + ".tmpconf").c_str(), (rules + ".conf").c_str()), 0);
    out = Capture(b.Script("syslog restart from_service_start"));
    ASSERT_EQ(out.status, 0) << out.out;
    // Only the absence of -1 is checked, as the value after a normal start is not fixed.
    EXPECT_EQ(ReadFile(b.at("mnt/data/korvane-service.ini")).find("runtime = -1"), std::string::npos);
    ASSERT_EQ(b.Log("user.info", "after-parking-" + tag), 0);
    EXPECT_TRUE(WaitForText(syslog, "after-parking-" + tag));

    // Lines are handled in order: once the later line is in, the parked one
    // is not coming any more.
    for (const char* file : {"syslog", "user.log", "current.log"}) {
        EXPECT_EQ(ReadFile(b.at(std::string("mnt/data/log/") + file)).find("while-parked-" + tag),
                  std::string::npos)
            << file;
    }
}

TEST(SyslogInitScript, EncryptedLoggingWritesOnlyCiphertext)
{
    if (RunShell("command -v openssl >/dev/null") != 0) {
        GTEST_SKIP() << "openssl is not installed";
    }
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    // What the service's "gcry enable" leaves behind.
    ASSERT_EQ(RunShell("cd " + ShellQuote(b.root()) +
                       " && cp etc/rsyslog.d/talvex-rsyslog-gcry.conf mnt/data/rsyslog.d/"
                       " && rm mnt/data/rsyslog.d/talvex-rsyslog-default.conf"),
              0);
    // The key file must be there before the first line is logged. It is written without a newline
    // and with access for its owner only, and the same file serves for the decryption below.
    WriteFile(b.at("mnt/userdata/data/keyfile"), "5081736294qwerpa", 0600);
    ASSERT_EQ(Capture(b.Tool("start --no-service --no-modem")).status, 0);
    const std::string secret = "secret-line-" + std::to_string(getpid());
    ASSERT_EQ(b.Log("user.info", secret), 0);

    const std::string encrypted = b.at("mnt/data/log/syslog.gcry");
    // A newline means that at least one encrypted line is complete; the "<missing>" of a file not
    // yet created contains none.
    ASSERT_TRUE(WaitForText(encrypted, "\n"));
    EXPECT_EQ(ReadFile(encrypted).find(secret), std::string::npos);
    // With the default rules removed nothing may write the plain file, so it must not exist at
    // all, not even empty.
    EXPECT_FALSE(FileExists(b.at("mnt/data/log/syslog")));
    // Each line of the file is an encrypted text of its own in base64, so openssl is run once per
    // line. An empty IFS and read -r hand the line over unchanged, and -A tells openssl to expect
    // the base64 on one line. Cipher and key derivation have to match those used for writing.
    CommandResult plain = Capture("while IFS= read -r l; do printf '%s\\n' \"$l\" | openssl enc -d -aes-128-cbc "
                       "-pbkdf2 -a -A -pass file:" + ShellQuote(b.at("mnt/userdata/data/keyfile")) +
                       "; done < " + ShellQuote(encrypted));
    // Finding the line after decryption shows that it was really logged; without this the search
    // for the plain text above would also pass if the line had been lost.
    EXPECT_NE(plain.out.find("root: " + secret + "\n"), std::string::npos) << plain.out;
}

TEST(RsyslogSetup, LaysFactoryFilesOnlyWhereTheServiceLeftNone)
{
    struct Case {
        const char* state;
        std::string prepare;  // shell command in mnt/data/rsyslog.d
        std::set<std::string> want;
    };
    const std::string def = "talvex-rsyslog-default.conf";
    // What is left in the directory decides what is laid. After a reset nothing is left and both
    // files come back. With only the default rules removed, korvane.ini is still there, and the
    // rules must stay away: that absence is a setting of the service. In the fourth case
    // korvane.ini returns, but the encrypted rules keep the default ones out.
    const Case kCases[] = {
        {"reset: everything removed", "rm -rf ./* ../logrotate.d/*", {def, "korvane.ini"}},
        {"file logging off: default rule file parked",
         "mv " + def + " talvex-rsyslog-default.tmpconf", {"talvex-rsyslog-default.tmpconf", "korvane.ini"}},
        {"encryption switched off again", "rm " + def, {"korvane.ini"}},
        {"encryption on, ini lost", "rm " + def + " korvane.ini && touch talvex-rsyslog-gcry.conf",
         {"talvex-rsyslog-gcry.conf", "korvane.ini"}},
        {"a changed logrotate file, the other missing",
         "echo kept > ../logrotate.d/syslog.logrotate && rm ../logrotate.d/syslogdir.logrotate",
         {def, "korvane.ini"}},
    };
    // Each case gets a new board, so the changes of one cannot affect the next.
    for (const Case& c : kCases) {
        Board b;
        ASSERT_EQ(Capture(b.Tool("create")).status, 0);
        ASSERT_EQ(RunShell("cd " + ShellQuote(b.at("mnt/data/rsyslog.d")) + " && " + c.prepare), 0) << c.state;
        // Read after the preparation and before the setup: "<missing>" in the reset case, "kept\n"
        // in the last one, the factory text in the others.
        std::string kept = ReadFile(b.at("mnt/data/logrotate.d/syslog.logrotate"));
        CommandResult out = Capture(b.Script("rsyslogsetup start"));
        ASSERT_EQ(out.status, 0) << c.state << ": " << out.out;

        // The whole listing is compared, so a file laid where none belongs fails just as a missing
        // one does.
        EXPECT_EQ(ListDir(b.at("mnt/data/rsyslog.d")), c.want) << c.state;
        if (c.want.count(def) != 0) {
            EXPECT_EQ(ReadFile(b.at("mnt/data/rsyslog.d/" + def)), DefaultRules(b.root())) << c.state;
        }
        // Logrotate files: a missing one is laid, one that is there is kept.
        EXPECT_EQ(ReadFile(b.at("mnt/data/logrotate.d/syslogdir.logrotate")),
                  ReadFile(b.at("etc/rsyslog.d/syslogdir.logrotate")))
            << c.state;
        // Only the reset case takes the other branch, where the file has to come back as the
        // factory copy.
        if (kept != "<missing>") {
            EXPECT_EQ(ReadFile(b.at("mnt/data/logrotate.d/syslog.logrotate")), kept) << c.state;
        } else {
            EXPECT_EQ(ReadFile(b.at("mnt/data/logrotate.d/syslog.logrotate")),
                      ReadFile(b.at("etc/rsyslog.d/syslog.logrotate")))
                << c.state;
        }
    }
}

TEST(BoardScripts, WcnDumpAndDesktopLeaveTheirTraces)
{
    Board b;
    ASSERT_EQ(Capture(b.Tool("create")).status, 0);
    const std::string dump = b.at("mnt/media/log/20261221084100wcn.dump");
    CommandResult out = Capture(ShellQuote(b.at("usr/bin/rsyslog-script/wcn-dump.sh")) + " " + ShellQuote(dump));
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_EQ(ReadFile(dump).rfind("WCN dump ", 0), 0u) << ReadFile(dump);
    // Without the name of a dump file the script has nothing to write and ends with 2, as syslog
    // does for wrong arguments.
    EXPECT_EQ(Capture(ShellQuote(b.at("usr/bin/rsyslog-script/wcn-dump.sh"))).status, 2);

    EXPECT_EQ(Capture(b.Script("lvdesktop-init start")).status, 0);
    // The exact text shows one call with the argument start, recorded under the board's root.
    EXPECT_EQ(ReadFile(b.at("run/lvdesktop-init.calls")), "start\n");
}

}  // namespace
