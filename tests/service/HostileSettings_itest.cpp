// Settings against a running sandbox board (real rsyslogd, real
// korvane-service, commands sent by korvanectl) that must be refused or fail
// without changing a byte: directory names built to break the rule and
// logrotate files, and a data partition that is full or read-only.
//
// The mounts are made in a mount namespace of this program's own, which the
// board's daemons inherit; nothing else on the host sees them.

#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "SandboxBoard.h"

namespace {

using korvane_test::FileExists;
using korvane_test::MakeDirs;
using korvane_test::RunShell;
using korvane_test::RunShellOutput;
using korvane_test::SandboxBoard;
using korvane_test::WaitUntil;

// Made before any thread exists: mounts below stay in this program.
const bool kPrivateMounts = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What "rsyslogd -N1" says of the board's configuration, other than its
// banner lines and the WCN input ("imwcn" is the board's own module, unknown
// here, and rsyslogd then refuses its "logpath" parameter too).
std::string RsyslogComplaints(const SandboxBoard& board)
{
    std::istringstream lines(RunShellOutput("/usr/sbin/rsyslogd -N1 -f " + ShellQuote(board.at("etc/rsyslog.conf")) +
                                            " -i " + ShellQuote(board.at("run/n1.pid")) + " 2>&1"));
    std::string complaints;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("config validation run") == std::string::npos && line.find("imwcn") == std::string::npos &&
            line.find("'logpath'") == std::string::npos && !line.empty()) {
            complaints += line + "\n";
        }
    }
    return complaints;
}

// What "logrotate -d" says of the board's two logrotate files, besides its
// dry-run report: the lines that report an error ("encryted" is an option of
// the board's own logrotate).
std::string LogrotateComplaints(const SandboxBoard& board)
{
    std::istringstream lines(RunShellOutput(
        "logrotate -d -s " + ShellQuote(board.at("run/logrotate.state")) + " " +
        ShellQuote(board.at("mnt/data/logrotate.d/syslog.logrotate")) + " " +
        ShellQuote(board.at("mnt/data/logrotate.d/syslogdir.logrotate")) + " 2>&1"));
    std::string complaints;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("error") != std::string::npos && line.find("encryted") == std::string::npos) {
            complaints += line + "\n";
        }
    }
    return complaints;
}

// Temporaries of crash-safe writes anywhere under mnt/.
std::string Temporaries(const SandboxBoard& board)
{
    return RunShellOutput("find " + ShellQuote(board.at("mnt")) + " -name '*.korvane-*'");
}

// Every kind of setting the handlers take, on files that cannot be written.
const char* const kSettings[] = {
    "set ap syslog rotate 3",
    "set ap kernlog compress disable",
    "set ap kernlog enable",
    "set ap kernlog disable",
    "set ap kernlog level 3",
    "set ap userlog logmaxsize 5",
    "set ap lastlog enable",
    "set ap lastlog disable",
    "set ap logdir path @ROOT@/mnt/media",
    "set ap logdir rotate 4",
    "set ap logdir compress disable",
    "set ap logdir logmaxsize 9",
    "set ap gcry enable",
    "set ap gcry disable",
    "set ap gcry key 0123456789abcdef",
    "set wcn disable",
    "set wcn rotate 3",
    "set wcn logmaxsize 3",
    "set wcn compress disable",
    "set wcn logdir path @ROOT@/mnt/media",
    "set wcn logdir rotate 2",
};

class HostileSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_board.ok()) << m_board.start_output();
        m_before = m_board.ConfigFiles();
        ASSERT_FALSE(m_before.empty());
    }
    void TearDown() override { Unmount(); }

    // Every configuration file as it was at the start, and no temporary.
    void ExpectUnchanged(const std::string& what)
    {
        std::map<std::string, std::string> now = m_board.ConfigFiles();
        for (const auto& file : m_before) {
            auto it = now.find(file.first);
            if (it == now.end()) {
                ADD_FAILURE() << what << ": " << file.first << " is gone";
            } else {
                EXPECT_EQ(it->second, file.second) << what << ": " << file.first << " changed";
            }
        }
        for (const auto& file : now) {
            EXPECT_TRUE(m_before.count(file.first) == 1) << what << ": " << file.first << " is new";
        }
        EXPECT_EQ(Temporaries(m_board), "") << what;
    }

    // Every setting answers "fail" and changes nothing.
    void ExpectEverySettingFails()
    {
        for (const char* setting : kSettings) {
            std::string words = m_board.Sub(setting);
            std::string reply = m_board.Ask(words);
            EXPECT_TRUE(EndsWith(reply, "fail")) << words << " answered " << reply;
            ExpectUnchanged(words);
        }
    }

    // The board's mnt/ replaced by a tmpfs with the same files, filled up.
    bool MountFullMnt()
    {
        std::string mnt = ShellQuote(m_board.at("mnt"));
        std::string copy = ShellQuote(m_copy.path());
        if (RunShell("cp -a " + mnt + "/. " + copy + "/ && mount -t tmpfs -o size=8m tmpfs " + mnt + " && cp -a " +
                     copy + "/. " + mnt + "/") != 0) {
            return false;
        }
        m_mounted = true;
        // dd stops at the first write the file system refuses.
        (void) RunShell("dd if=/dev/zero of=" + mnt + "/fill bs=4k 2>/dev/null");
        return RunShell("echo x > " + mnt + "/one-more 2>/dev/null") != 0;
    }
    // The board's mnt/ bound read-only over itself.
    bool MountReadOnlyMnt()
    {
        std::string mnt = ShellQuote(m_board.at("mnt"));
        if (RunShell("mount --bind " + mnt + " " + mnt) != 0) {
            return false;
        }
        m_mounted = true;
        return RunShell("mount -o remount,bind,ro " + mnt) == 0;
    }
    // The service takes its own mount namespace when it starts, a copy of
    // this program's: started again, it sees the mounts made here.
    bool RestartService()
    {
        return RunShell("KORVANE_ROOT=" + ShellQuote(m_board.root()) +
                        " KORVANE_BIN_DIR=" + ShellQuote(korvane_test::BinDir()) + " " +
                        ShellQuote(m_board.at("etc/init.d/korvane-service-init")) + " restart >/dev/null 2>&1") == 0;
    }
    void Unmount()
    {
        if (m_mounted) {
            EXPECT_EQ(RunShell("umount " + ShellQuote(m_board.at("mnt"))), 0);
            m_mounted = false;
        }
    }

    SandboxBoard m_board{"--wcn"};
    korvane_test::TempDir m_copy;
    std::map<std::string, std::string> m_before;
    bool m_mounted = false;
};

// Directory names that would put text of their own into the rule and
// logrotate files, each an existing directory so that only its name can be
// the reason for the refusal. A name may hold "/": its directories are made.
struct HostileName {
    const char* what;
    std::string name;
    bool copy_takes_it;  // a copy destination only reaches the copy as one quoted word
};

const HostileName kHostileNames[] = {
    {"line feeds carrying a logrotate script", "x\n{\nfirstaction\ntouch @ROOT@/pwned\nendscript\n}\ny", false},
    {"carriage return", "x\ry", false},
    {"tab", "x\ty", false},
    {"blanks making several targets", "x /y/victim.db /", true},
    {"comma", "x,y", true},
    {"double quote", "x\"y", true},
    {"single quote", "x'y", true},
    {"backslash", "x\\y", true},
    {"star", "x*", true},
    {"question mark", "x?", true},
    {"brackets", "[x]", true},
    {"braces", "{x}", true},
    {"dot-dot component", "../media", true},
    {"dot component", "./x", true},
    {"empty component", "x//y", true},
};

TEST_F(HostileSettings, DirectoryNamesThatWouldBreakTheFilesAreRefused)
{
    const std::string media = m_board.at("mnt/media/");
    for (const HostileName& h : kHostileNames) {
        std::string dir = media + m_board.Sub(h.name);
        MakeDirs(dir + "/");
        SCOPED_TRACE(h.what);
        EXPECT_TRUE(EndsWith(m_board.Ask("set ap logdir path " + dir), "err path\nfail")) << h.what;
        EXPECT_TRUE(EndsWith(m_board.Ask("set wcn logdir path " + dir), "fail")) << h.what;
        EXPECT_EQ(m_board.Ask("copylog path " + dir), h.copy_takes_it ? "success\n" : " path not allowed: control character\nfail\n");
        if (h.copy_takes_it) {
            // The copy goes on after its answer, through temporaries of its
            // own: the files are judged once it has ended.
            EXPECT_TRUE(WaitUntil([&] { return m_board.Ask("query copylog").rfind("Copy:running\n", 0) != 0; }))
                << m_board.Ask("query copylog");
        }
        ExpectUnchanged(h.what);
    }
    // Nothing after the word, or the root itself: rsyslogd would write into "/".
    for (const char* tail : {"", " ", " /", " //"}) {
        SCOPED_TRACE(std::string("path") + tail);
        EXPECT_TRUE(EndsWith(m_board.Ask(std::string("set ap logdir path") + tail), "err path\nfail"));
        EXPECT_TRUE(EndsWith(m_board.Ask(std::string("set wcn logdir path") + tail), "fail"));
        ExpectUnchanged(std::string("path") + tail);
    }
    EXPECT_FALSE(FileExists(m_board.at("pwned")));
    EXPECT_EQ(RsyslogComplaints(m_board), "");
    EXPECT_EQ(LogrotateComplaints(m_board), "");

    // A plain name still moves the logs.
    MakeDirs(media + "newlog-1.b_c+d@e/");
    EXPECT_EQ(m_board.Ask("set ap logdir path " + media + "newlog-1.b_c+d@e"), "success");
    EXPECT_EQ(RsyslogComplaints(m_board), "");
    EXPECT_EQ(LogrotateComplaints(m_board), "");
}


TEST_F(HostileSettings, FullDataPartitionFailsEverySettingAndKeepsTheFiles)
{
    if (!kPrivateMounts) {
        GTEST_SKIP() << "needs a private mount namespace (root)";
    }
    ASSERT_TRUE(MountFullMnt());
    ASSERT_TRUE(RestartService());
    ExpectEverySettingFails();
}

TEST_F(HostileSettings, ReadOnlyDataPartitionFailsEverySettingAndKeepsTheFiles)
{
    if (!kPrivateMounts) {
        GTEST_SKIP() << "needs a private mount namespace (root)";
    }
    ASSERT_TRUE(MountReadOnlyMnt());
    ASSERT_TRUE(RestartService());
    ExpectEverySettingFails();
}

}  // namespace
