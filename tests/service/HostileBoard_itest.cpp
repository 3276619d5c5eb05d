// The real korvane-service on sandbox boards that work against it: a user
// (nobody) who plants links and FIFOs where the log copy and the archive go,
// swaps a directory for a link while the service uses it, or changes a log
// directory after it was taken;
// a data partition that is full (a small tmpfs) or read-only (a read-only
// bind mount); and a service killed in the middle of "set default". Every
// copy lands where it should and writes through nothing; every command that
// cannot do its work answers "fail\n" and leaves the files as they were,
// with nothing left beside them.
//
// The test program works in a mount namespace of its own, so its mounts go
// with it whatever happens; the service, started after the mounts, inherits
// them.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FileTree.h"
#include "SandboxBoard.h"
#include "ServiceClient.h"

using korvane_test::BoardStart;
using korvane_test::EndProcess;
using korvane_test::FileEntry;
using korvane_test::FileTree;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::ReapOrphans;
using korvane_test::RunShell;
using korvane_test::RunShellOutput;
using korvane_test::SandboxBoard;
using korvane_test::ServiceClient;
using korvane_test::TempDir;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

namespace {

using Tree = std::map<std::string, std::string>;

const char kNobody[] = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";

// A mount namespace for the whole program, and the orphans of a killed
// service (its init scripts) adopted and reaped.
class PrivateMounts : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_ok = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    static bool s_ok;
};
bool PrivateMounts::s_ok = false;
const ::testing::Environment* const kPrivateMounts = ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// The service, killed on every way out.
class Service {
public:
    explicit Service(const SandboxBoard& board) : m_board(board), m_pid(board.StartService()) {}
    ~Service() { Stop(); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    bool Ready() const { return m_board.WaitReady(m_pid); }
    void Stop()
    {
        if (m_pid > 0) {
            (void) EndProcess(m_pid, SIGKILL);
            m_pid = -1;
        }
        ReapOrphans();
    }
    // "korvanectl WORDS" and its reply; a rsyslog restart may take a while.
    std::string Ask(const std::string& words) const
    {
        ServiceClient c(m_board.SocketPath());
        return c.connected() ? c.Ask("korvanectl " + words, 60000) : "<no connection>";
    }

private:
    const SandboxBoard& m_board;
    pid_t m_pid;
};

// A mount over `dir`, taken off again on every way out.
class Mount {
public:
    ~Mount()
    {
        for (auto it = m_points.rbegin(); it != m_points.rend(); ++it) {
            (void) umount2(it->c_str(), MNT_DETACH);
        }
    }
    // A tmpfs of `size` over `dir`, holding what `dir` held.
    bool Tmpfs(const std::string& dir, const std::string& size)
    {
        TempDir keep;
        if (RunShell("cp -a " + ShellQuote(dir) + "/. " + ShellQuote(keep.path())) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) != 0) {
            return false;
        }
        m_points.push_back(dir);
        return RunShell("cp -a " + ShellQuote(keep.path()) + "/. " + ShellQuote(dir)) == 0;
    }
    // `dir` read-only, as it is.
    bool ReadOnly(const std::string& dir)
    {
        if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
        m_points.push_back(dir);
        return mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::vector<std::string> m_points;
};

// Writes `path` until the file system is full.
bool FillUp(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::string block(65536, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    bool full = errno == ENOSPC;
    close(fd);
    return full;
}

// What the service keeps on the data partition; the log files rsyslogd
// writes by itself are left out.
Tree DataFiles(const SandboxBoard& board)
{
    Tree files = FileTree(board.at("mnt/data"));
    for (auto it = files.begin(); it != files.end();) {
        it = it->first == "log" || it->first.rfind("log/", 0) == 0 ? files.erase(it) : std::next(it);
    }
    // The filler by its size: its bytes say nothing.
    auto fill = files.find("fill");
    if (fill != files.end()) {
        fill->second = std::to_string(fill->second.size()) + " bytes";
    }
    return files;
}

bool IsRegular(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// nobody exchanging two entries of a sticky directory with
// renameat2(RENAME_EXCHANGE) in a loop, as fast as it can, until stopped (or
// for a minute at most, should the test die). The forked child drops to
// nobody itself, as setpriv --reuid=65534 --regid=65534 --clear-groups does,
// so that no program need be reachable by nobody.
class Swapper {
public:
    Swapper(const std::string& a, const std::string& b)
    {
        m_pid = fork();
        if (m_pid != 0) {
            return;
        }
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            _exit(2);
        }
        const time_t end = time(nullptr) + 60;
        for (unsigned long n = 0;; ++n) {
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
                _exit(3);
            }
            if ((n & 1023) == 0 && time(nullptr) > end) {
                _exit(0);
            }
        }
    }
    ~Swapper() { (void) Stop(); }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    // True when it was still swapping: it ends only when killed.
    bool Stop()
    {
        if (m_pid <= 0) {
            return false;
        }
        bool swapping = waitpid(m_pid, nullptr, WNOHANG) == 0;
        (void) kill(m_pid, SIGKILL);
        (void) waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return swapping;
    }

private:
    pid_t m_pid = -1;
};

// Seconds a race runs.
const int kRaceSeconds = 6;

class HostileBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateMounts::s_ok || !board.Usable()) {
            GTEST_SKIP() << "needs a private mount namespace (root) for its mounts and the service";
        }
        ASSERT_TRUE(board.ok()) << "korvane-sandbox create/start failed under " << board.root();
    }

    SandboxBoard board{BoardStart::NoService};
};

}  // namespace

// A full data partition and a read-only one: each command that cannot do its
// work answers "fail\n", and every file stays byte for byte as it was.
TEST(HostileBoardFaults, FullOrReadOnlyDataPartitionFailsAndChangesNothing)
{
    if (!PrivateMounts::s_ok) {
        GTEST_SKIP() << "needs a private mount namespace (root) for its mounts";
    }
    struct Row {
        std::vector<std::string> before;  // run on the healthy board; each succeeds
        bool drop_rule_file;              // then the default rule file is removed
        std::string command;
    };
    const Row kRows[] = {
        {{"set ap kernlog rotate 7"}, false, "set default"},
        {{}, false, "stop system"},
        {{"stop system"}, false, "start system"},
        {{"stop system"}, false, "restart system"},
        // The factory rule file cannot be laid again.
        {{}, true, "restart system"},
        {{}, true, "start system"},
    };
    for (const char* fault : {"full", "read-only"}) {
        for (const Row& row : kRows) {
            const std::string name = std::string(fault) + ": '" + row.command + "' after " +
                                     (row.before.empty() ? "nothing" : row.before[0]) +
                                     (row.drop_rule_file ? " and the rule file gone" : "");
            SandboxBoard board{BoardStart::NoService};
            ASSERT_TRUE(board.Usable() && board.ok()) << name;
            Mount mounts;
            std::string data = board.at("mnt/data");
            if (std::string(fault) == "full") {
                ASSERT_TRUE(mounts.Tmpfs(data, "2m")) << name;
            }
            {
                Service service(board);
                ASSERT_TRUE(service.Ready()) << name;
                for (const std::string& b : row.before) {
                    std::string reply = service.Ask(b);
                    ASSERT_TRUE(reply == "success" || reply == "success\n") << name << ": " << b << ": " << reply;
                }
            }
            if (row.drop_rule_file) {
                ASSERT_EQ(unlink(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf").c_str()), 0);
            }
            if (std::string(fault) == "full") {
                ASSERT_TRUE(FillUp(board.at("mnt/data/fill"))) << name;
            } else {
                ASSERT_TRUE(mounts.ReadOnly(data)) << name << ": " << strerror(errno);
            }
            const Tree before = DataFiles(board);
            Service service(board);
            ASSERT_TRUE(service.Ready()) << name;
            EXPECT_EQ(service.Ask(row.command), "fail\n") << name;
            service.Stop();
            EXPECT_EQ(DataFiles(board), before) << name;
        }
    }
}

// nobody plants a link to a root-only file, a FIFO and a link to another
// directory where the copy goes, and links at every name the archive may
// take: each copy and the archive land where they should, and no target
// changes.
TEST_F(HostileBoard, LinksANonRootUserPlantsAreNeverWrittenThrough)
{
    WriteFile(board.at("secret"), "root only\n", 0600);
    WriteFile(board.at("elsewhere/syslog"), "not a copy\n");
    const Tree elsewhere = FileTree(board.at("elsewhere"));
    // Sticky, as /tmp: a log directory root made there is taken.
    MakeDirs(board.at("shared"));
    ASSERT_EQ(chmod(board.at("shared").c_str(), 01777), 0);
    const std::string one = board.at("shared/one");
    const std::string two = board.at("shared/two");
    ASSERT_EQ(RunShell(kNobody + std::string("sh -c ") +
                       ShellQuote("mkdir -p " + one + "/log " + two + " && ln -s " + board.at("secret") + " " + one +
                                  "/log/linked.log && mkfifo " + one + "/log/fifo.log && ln -s " +
                                  board.at("elsewhere") + " " + two + "/log")),
              0);
    WriteFile(board.at("mnt/data/log/linked.log"), "linked\n");
    WriteFile(board.at("mnt/data/log/fifo.log"), "fifo\n");

    Service service(board);
    ASSERT_TRUE(service.Ready());
    for (const std::string& dest : {one, two}) {
        EXPECT_EQ(service.Ask("copylog path " + dest), "success\n") << dest;
        EXPECT_TRUE(WaitUntil([&] {
            return FileEntry(dest + "/log/linked.log") == "file 0644 linked\n" &&
                   FileEntry(dest + "/log/fifo.log") == "file 0644 fifo\n";
        })) << dest;
        EXPECT_EQ(FileEntry(dest + "/log"), "dir 0755") << dest;
    }
    EXPECT_EQ(FileEntry(board.at("secret")), "file 0600 root only\n");
    EXPECT_EQ(FileTree(board.at("elsewhere")), elsewhere);

    // The logs move into the shared directory; nobody plants links at the
    // archive names of the next minute.
    MakeDirs(board.at("shared/logs"));
    ASSERT_EQ(service.Ask("set ap logdir path " + board.at("shared/logs")), "success");
    std::string plant;
    const std::vector<std::string> names = korvane_test::ArchiveNames(board.at("shared/logs-"), 60);
    ASSERT_EQ(names.size(), 61u);
    for (const std::string& name : names) {
        plant += "ln -s " + board.at("secret") + " " + name + " && ";
    }
    ASSERT_EQ(RunShell(kNobody + std::string("sh -c ") + ShellQuote(plant + "true")), 0);
    WriteFile(board.at("shared/logs/packed.log"), "packed\n");
    EXPECT_EQ(service.Ask("package all"), "success\n");
    EXPECT_EQ(FileEntry(board.at("secret")), "file 0600 root only\n");
    int archives = 0;
    for (const std::string& name : names) {
        if (IsRegular(name)) {
            ++archives;
            EXPECT_EQ(RunShellOutput("tar -xzOf " + ShellQuote(name) + " --wildcards '*/packed.log'"), "packed\n");
        } else {
            EXPECT_EQ(FileEntry(name), "link -> " + board.at("secret"));
        }
    }
    EXPECT_EQ(archives, 1);
    EXPECT_EQ(korvane_test::EntriesHolding(board.at("shared"), ".korvane-"), "") << "no temporary is left";
}

// Killed while the setup script lays the factory set, the service finds the
// working files at its next start and puts them back.
TEST_F(HostileBoard, SetDefaultCutShortGivesTheWorkingFilesBack)
{
    Tree working;
    {
        Service service(board);
        ASSERT_TRUE(service.Ready());
        ASSERT_EQ(service.Ask("set ap kernlog rotate 7"), "success");
    }
    working = DataFiles(board);
    const std::string setup = board.at("etc/init.d/rsyslogsetup");
    ASSERT_EQ(rename(setup.c_str(), (setup + ".real").c_str()), 0);
    // Lays the factory set, then hangs until it is killed.
    WriteFile(setup,
              "#!/bin/sh\n\"$0.real\" \"$@\"\necho $$ > \"$KORVANE_ROOT/run/setup.pid\"\nexec sleep 120\n", 0755);
    {
        Service service(board);
        ASSERT_TRUE(service.Ready());
        ServiceClient c(board.SocketPath());
        ASSERT_TRUE(c.Send("korvanectl set default"));
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(board.at("run/setup.pid")) != "<missing>"; }));
        EXPECT_EQ(ReadFile(board.at("mnt/data/rsyslog.d/korvane.ini")), ReadFile(board.at("etc/rsyslog.d/korvane.ini")))
            << "the factory set is laid when the service is killed";
        service.Stop();
        pid_t sleeper = atoi(ReadFile(board.at("run/setup.pid")).c_str());
        ASSERT_GT(sleeper, 0);
        (void) kill(sleeper, SIGKILL);
        ASSERT_TRUE(WaitUntil([&] { ReapOrphans(); return kill(sleeper, 0) != 0; }));
    }
    ASSERT_EQ(rename((setup + ".real").c_str(), setup.c_str()), 0);
    ASSERT_EQ(unlink(board.at("run/setup.pid").c_str()), 0);

    Service service(board);
    ASSERT_TRUE(service.Ready());
    // The recovery changed the rule files, so the service restarted rsyslog,
    // and the syslog script recorded that start in the run-time entry.
    Tree now = DataFiles(board);
    const std::string runtime = "korvane-service.ini";
    EXPECT_TRUE(std::regex_match(now[runtime], std::regex("file 0644 \\[korvane\\]\nruntime = [0-9]+\n")))
        << now[runtime];
    now.erase(runtime);
    working.erase(runtime);
    EXPECT_EQ(now, working);
    std::string reply = service.Ask("query ap kernlog");
    EXPECT_NE(reply.find("\nrotate:7\n"), std::string::npos) << reply;
}

// nobody swaps the copy destination it owns for a link to a root-only
// directory, again and again, while copies are asked for: each copy is
// refused, fails, or lands in nobody's directory; the root-only directory
// stays byte for byte as it was. The two lie in nobody's own directory (a
// home, an SD card it owns), where the kernel's protection of links in
// sticky directories does not reach.
TEST_F(HostileBoard, ACopyDestinationSwappedForALinkIsNeverWrittenThrough)
{
    WriteFile(board.at("target/keep"), "root only\n", 0600);
    ASSERT_EQ(chmod(board.at("target").c_str(), 0700), 0);
    const Tree target = FileTree(board.at("target"));
    MakeDirs(board.at("pub"));
    ASSERT_EQ(chown(board.at("pub").c_str(), 65534, 65534), 0);
    const std::string dest = board.at("pub/dest");
    const std::string swap = board.at("pub/swap");
    ASSERT_EQ(RunShell(kNobody + std::string("sh -c ") +
                       ShellQuote("mkdir " + dest + " && ln -s " + board.at("target") + " " + swap)),
              0);
    WriteFile(board.at("mnt/data/log/race.log"), "race\n");

    Service service(board);
    ASSERT_TRUE(service.Ready());
    int copies = 0;
    int refused = 0;
    {
        Swapper swapper(dest, swap);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kRaceSeconds);
        while (std::chrono::steady_clock::now() < end) {
            std::string reply = service.Ask("copylog path " + dest);
            if (reply == "success\n") {
                ++copies;
                EXPECT_TRUE(WaitUntil([&] { return service.Ask("query copylog").rfind("Copy:running", 0) != 0; }));
            } else {
                ++refused;
                EXPECT_EQ(reply.substr(reply.size() < 5 ? 0 : reply.size() - 5), "fail\n") << reply;
            }
        }
        EXPECT_TRUE(swapper.Stop()) << "the swapper stopped by itself";
    }
    EXPECT_EQ(FileTree(board.at("target")), target);
    const std::string real = IsDirectory(dest) ? dest : swap;
    ASSERT_TRUE(IsDirectory(real));
    if (copies > 0) {
        EXPECT_EQ(FileEntry(real + "/log/race.log"), "file 0644 race\n");
    }
    std::printf("copies started %d, refused %d\n", copies, refused);
}

// The same swap while the log directory is moved to nobody's directory:
// nobody could point it anywhere later, so it is never taken, whichever of
// the two the service meets, and no file changes.
TEST_F(HostileBoard, ALogDirectoryAUserCouldSwapIsNeverTaken)
{
    WriteFile(board.at("target/keep"), "root only\n", 0600);
    ASSERT_EQ(chmod(board.at("target").c_str(), 0700), 0);
    const Tree target = FileTree(board.at("target"));
    MakeDirs(board.at("shared"));
    ASSERT_EQ(chmod(board.at("shared").c_str(), 01777), 0);
    const std::string ulogs = board.at("shared/ulogs");
    const std::string swap = board.at("shared/swap");
    ASSERT_EQ(RunShell(kNobody + std::string("sh -c ") +
                       ShellQuote("mkdir " + ulogs + " && ln -s " + board.at("target") + " " + swap)),
              0);

    Service service(board);
    ASSERT_TRUE(service.Ready());
    const Tree before = DataFiles(board);
    int asked = 0;
    {
        Swapper swapper(ulogs, swap);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kRaceSeconds);
        while (std::chrono::steady_clock::now() < end) {
            std::string reply = service.Ask("set ap logdir path " + ulogs);
            ++asked;
            // nobody's directory, or the link in its place.
            EXPECT_TRUE(reply.rfind(" path not allowed: writable by uid 65534 (" + ulogs + ")\n", 0) == 0 ||
                        reply.rfind(ulogs + " is not dir", 0) == 0)
                << reply;
            EXPECT_EQ(reply.substr(reply.size() < 13 ? 0 : reply.size() - 13), "err path\nfail") << reply;
        }
        EXPECT_TRUE(swapper.Stop()) << "the swapper stopped by itself";
    }
    EXPECT_EQ(DataFiles(board), before);
    EXPECT_EQ(FileTree(board.at("target")), target);
    EXPECT_EQ(service.Ask("query ap logdir").rfind("path:" + board.at("mnt/data/log/") + "\n", 0), 0u);
    std::printf("asked %d times\n", asked);
}

// A log directory taken when it was safe, and changed since (as one taken by
// an older version may be): the directory above it is given to nobody, who
// moves it away and puts a link to a root-only directory in its place. The
// package and both deletes answer "fail" and touch nothing there, and
// rsyslogd is not restarted into it.
TEST_F(HostileBoard, ALogDirectoryChangedAfterItWasTakenIsLeftAlone)
{
    WriteFile(board.at("target/syslog"), "root's\n", 0600);
    WriteFile(board.at("target/kern.log.1"), "root's\n", 0600);
    WriteFile(board.at("target/keep"), "root only\n", 0600);
    ASSERT_EQ(chmod(board.at("target").c_str(), 0700), 0);
    const Tree target = FileTree(board.at("target"));
    MakeDirs(board.at("pub/logs"));
    const std::string logs = board.at("pub/logs");

    Service service(board);
    ASSERT_TRUE(service.Ready());
    ASSERT_EQ(service.Ask("set ap logdir path " + logs), "success");
    // rsyslogd opens a log at its first line, by name: what it does with a
    // link in the directory's place is beyond the service. So it has the
    // logs open before the link comes (the board logs no kernel lines).
    ASSERT_EQ(RunShell("logger -u " + ShellQuote(board.at("dev/log")) + " -p user.info opened"), 0);
    ASSERT_TRUE(WaitUntil([&] {
        for (const char* log : {"/syslog", "/user.log", "/current.log"}) {
            if (ReadFile(logs + log).find("opened") == std::string::npos) {
                return false;
            }
        }
        return true;
    }));
    ASSERT_EQ(chown(board.at("pub").c_str(), 65534, 65534), 0);
    ASSERT_EQ(RunShell(kNobody + std::string("sh -c ") +
                       ShellQuote("mv " + logs + " " + board.at("pub/moved") + " && ln -s " + board.at("target") +
                                  " " + logs)),
              0);
    const struct {
        const char* command;
        const char* reply;
    } kCommands[] = {
        {"package all", "fail\n"},
        {"delete all", "fail"},
        {"delete ap all", "fail"},
    };
    for (const auto& c : kCommands) {
        EXPECT_EQ(service.Ask(c.command), c.reply) << c.command;
        EXPECT_EQ(FileTree(board.at("target")), target) << c.command;
    }
    EXPECT_EQ(korvane_test::EntriesHolding(board.at("pub"), ".gz"), "") << "no archive";
    EXPECT_EQ(FileEntry(logs), "link -> " + board.at("target"));
}

// On a read-only data partition no log can be deleted: both deletes answer
// "fail", not the rsyslog restart's "success", and every log is still there.
TEST(HostileBoardFaults, DeletesThatCannotDeleteFail)
{
    if (!PrivateMounts::s_ok) {
        GTEST_SKIP() << "needs a private mount namespace (root) for its mounts";
    }
    SandboxBoard board{BoardStart::NoService};
    ASSERT_TRUE(board.Usable() && board.ok());
    WriteFile(board.at("mnt/data/log/syslog.1"), "old\n");
    WriteFile(board.at("mnt/data/log/kern.log.1"), "old\n");
    Mount mounts;
    ASSERT_TRUE(mounts.ReadOnly(board.at("mnt/data"))) << strerror(errno);
    Service service(board);
    ASSERT_TRUE(service.Ready());
    for (const char* command : {"delete all", "delete ap all"}) {
        EXPECT_EQ(service.Ask(command), "fail") << command;
        EXPECT_EQ(ReadFile(board.at("mnt/data/log/syslog.1")), "old\n") << command;
        EXPECT_EQ(ReadFile(board.at("mnt/data/log/kern.log.1")), "old\n") << command;
    }
}
