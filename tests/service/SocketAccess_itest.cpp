// Who may command the real korvane-service on a sandbox board. The service
// is started under umask 000, as some init systems start daemons, so that
// nothing but the service itself gives its socket a mode. Clients of other
// users are korvanectl run through setpriv, as a user on the board would run
// it: refused at connect by the socket's mode, or closed by the service
// before it reads a byte (exit 3, nothing printed), and no file changes.
//
// For the group cases the service sees a group file of the test (bound over
// /etc/group in its own mount namespace only): group "kvaccess" (gid 4242)
// with the member "nobody". Nothing of the host's /etc is changed.
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ReachableBuild.h"
#include "SandboxBoard.h"
#include "ServiceClient.h"

using korvane_test::BoardStart;
using korvane_test::CommandResult;
using korvane_test::EndProcess;
using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::RunShellOutput;
using korvane_test::SandboxBoard;
using korvane_test::WaitForText;

namespace {

const char kIni[] = "etc/korvaneservice/system.ini";
const char kGroupName[] = "kvaccess";
const char kGroupFile[] = "root:x:0:\nnogroup:x:65534:\nkvaccess:x:4242:nobody\n";
const gid_t kGroupId = 4242;
// A change that lands in a logrotate file at once, without a rsyslog restart.
const char kChange[] = "set ap syslog rotate 3";
const char kQuery[] = "query ap syslog";

// korvanectl's exit statuses.
const int kServed = 0;
const int kUnreachable = 2;  // the socket's mode refused the connect
const int kClosed = 3;       // connected, then closed by the service without a reply

// setpriv options for the users of the cases.
const char kNobody[] = "--reuid=nobody --regid=nogroup --clear-groups";

class SocketAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root: the clients run as other users";
        }
        if (RunShell("command -v setpriv >/dev/null") != 0) {
            GTEST_SKIP() << "needs setpriv (util-linux) to run korvanectl as another user";
        }
        // The users of the cases run a copy of korvanectl that they can
        // reach wherever the build tree lies.
        const std::string why = m_ctl.WhyUnreachable(kNobody);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!m_board.Usable()) {
            GTEST_SKIP() << "needs a private mount namespace to keep the service off the host's log";
        }
        ASSERT_TRUE(m_board.ok()) << "korvane-sandbox create/start failed under " << m_board.root();
        // Other users must reach the socket's directory; the temporary root
        // is made 0700.
        ASSERT_EQ(chmod(m_board.root().c_str(), 0755), 0);
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            // The service has no orderly shutdown: it runs until it is killed.
            (void) EndProcess(m_pid, SIGKILL);
        }
    }

    // Starts the service under umask 000 with `system_ini` as its ini file;
    // with `group_file` it sees that text as /etc/group.
    void StartService(const std::string& system_ini, const std::string& group_file = "")
    {
        korvane_test::WriteFile(m_board.at(kIni), system_ini);
        std::vector<std::string> prefix;
        if (!group_file.empty()) {
            korvane_test::WriteFile(m_board.at("run/test-group"), group_file);
            prefix = {"/bin/sh", "-c", "mount --bind \"$0\" /etc/group || exit 126; exec \"$@\"",
                      m_board.at("run/test-group")};
        }
        mode_t old = umask(0);
        m_pid = m_board.StartService(prefix);
        umask(old);
        ASSERT_TRUE(m_board.WaitReady(m_pid)) << ReadFile(m_board.at("run/service-test.console"));
    }

    // korvanectl WORDS run through `setpriv OPTIONS` ("" for root itself).
    CommandResult Ctl(const std::string& setpriv, const std::string& words) const
    {
        std::string run = setpriv.empty() ? "" : "setpriv " + setpriv + " ";
        return korvane_test::RunCommand("KORVANE_ROOT=" + ShellQuote(m_board.root()) + " " + run +
                                        ShellQuote(m_ctl.Program("korvanectl")) + " --timeout 10 -- " +
                                        words + " 2>/dev/null");
    }

    // The files a command may change, by path under the root, with their bytes.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        std::istringstream names(RunShellOutput("cd " + ShellQuote(m_board.root()) +
                                                " && find etc mnt/data/rsyslog.d mnt/data/logrotate.d mnt/userdata"
                                                " -type f | sort"));
        std::string rel;
        while (std::getline(names, rel)) {
            files[rel] = ReadFile(m_board.at(rel));
        }
        return files;
    }

    struct stat SocketStat() const
    {
        struct stat st;
        memset(&st, 0, sizeof st);
        EXPECT_EQ(lstat(m_board.SocketPath().c_str(), &st), 0) << strerror(errno);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        return st;
    }

    std::string ServiceLog() const { return m_board.at("mnt/data/log/syslog"); }

    korvane_test::ReachableBuild m_ctl{{"korvanectl"}};
    SandboxBoard m_board{BoardStart::NoService};
    pid_t m_pid = -1;
};

}  // namespace

TEST_F(SocketAccess, OnlyRootUnderUmask000)
{
    StartService("[Log]\nLevel = 4\n[System]\ndbus = 0\n");
    struct stat st = SocketStat();
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);

    const std::map<std::string, std::string> before = Files();
    ASSERT_FALSE(before.empty());
    // "set default" first: on a fresh board it lays the same files again,
    // and after the change it would hide it.
    EXPECT_EQ(Ctl(kNobody, "set default").status, kUnreachable);
    EXPECT_EQ(Ctl(kNobody, kChange).status, kUnreachable);
    EXPECT_TRUE(Files() == before) << "a command of nobody changed a file";

    CommandResult root = Ctl("", kQuery);
    EXPECT_EQ(root.status, kServed);
    EXPECT_EQ(root.out.rfind("Status:enable\n", 0), 0u) << root.out;
}

// The socket's mode is one wall; the service's own check of each peer is the
// second: with the mode opened by hand, a stranger still gets nothing.
TEST_F(SocketAccess, StrangerClosedUnreadWhenTheModeIsOpened)
{
    StartService("[Log]\nLevel = 4\n[System]\ndbus = 0\n");
    ASSERT_EQ(chmod(m_board.SocketPath().c_str(), 0666), 0);

    const std::map<std::string, std::string> before = Files();
    for (const char* words : {"set default", kChange, kQuery}) {
        CommandResult c = Ctl(kNobody, words);
        EXPECT_EQ(c.status, kClosed) << words;
        EXPECT_EQ(c.out, "") << words;
    }
    EXPECT_TRUE(Files() == before) << "a command of nobody changed a file";
    EXPECT_TRUE(WaitForText(ServiceLog(), "uid 65534")) << "no line names the refused uid";
    EXPECT_EQ(ReadFile(ServiceLog()).find("set ap syslog rotate 3"), std::string::npos)
        << "the service read the stranger's request";

    CommandResult root = Ctl("", kChange);
    EXPECT_EQ(root.status, kServed);
    EXPECT_EQ(root.out, "success");
    EXPECT_NE(Files(), before);
}

TEST_F(SocketAccess, GroupOfTheIniIsLetIn)
{
    StartService("[Log]\nLevel = 4\n[System]\ndbus = 0\nsocket_group = " + std::string(kGroupName) + "\n",
                 kGroupFile);
    struct stat st = SocketStat();
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, kGroupId);

    const struct {
        const char* who;
        const char* setpriv;
        int want;
    } kCases[] = {
        {"root", "", kServed},
        {"a user whose group is the socket's", "--reuid=4243 --regid=4242 --clear-groups", kServed},
        {"a member listed in the group file", "--reuid=nobody --regid=nogroup --groups=4242", kServed},
        // The socket's mode stops it at connect.
        {"a user outside the group", kNobody, kUnreachable},
        // Past the mode with a group it holds, but the group file does not
        // list it: the service's check closes it.
        {"a user holding the group unlisted", "--reuid=4243 --regid=4243 --groups=4242", kClosed},
    };
    for (const auto& c : kCases) {
        CommandResult r = Ctl(c.setpriv, kQuery);
        EXPECT_EQ(r.status, c.want) << c.who;
        if (c.want == kServed) {
            EXPECT_EQ(r.out.rfind("Status:enable\n", 0), 0u) << c.who << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, "") << c.who;
        }
    }
    EXPECT_TRUE(WaitForText(ServiceLog(), "uid 4243"));
}

TEST_F(SocketAccess, UnknownGroupKeepsTheSocketRootOnly)
{
    StartService("[Log]\nLevel = 4\n[System]\ndbus = 0\nsocket_group = kvnosuchgroup\n");
    struct stat st = SocketStat();
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_TRUE(WaitForText(ServiceLog(), "kvnosuchgroup")) << "no line names the unknown group";
    EXPECT_EQ(Ctl(kNobody, kQuery).status, kUnreachable);
    EXPECT_EQ(Ctl("", kQuery).status, kServed);
}

// The board's own start-up under umask 000: the sandbox tool and the init
// scripts set their umask, so nothing they or the daemons they start make is
// writable by others (rsyslogd's log socket is, on purpose: everyone logs).
// The scripts are also run straight under umask 000, on a board whose
// console file and run-time entry file are gone, to make them anew.
TEST(SocketAccessBoard, StartedUnderUmask000MakesNothingWritableByOthers)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: the board runs rsyslogd and the service in namespaces of their own";
    }
    struct Umask {
        explicit Umask(mode_t m) : old(umask(m)) {}
        ~Umask() { umask(old); }
        mode_t old;
    };
    std::unique_ptr<korvane_test::SandboxBoard> board;
    {
        Umask open_umask(0);
        board.reset(new korvane_test::SandboxBoard());
        ASSERT_TRUE(board->ok()) << board->start_output();
        ASSERT_EQ(RunShell("cd " + ShellQuote(board->root()) +
                           " && rm -f run/korvane-service.console mnt/data/korvane-service.ini"
                           " && etc/init.d/syslog restart && etc/init.d/korvane-service-init restart"),
                  0);
    }
    EXPECT_EQ(RunShellOutput("cd " + ShellQuote(board->root()) +
                             " && find . ! -type l ! -path ./dev/log -perm -o+w -printf '%m %p\\n'"),
              "");
    struct stat st;
    ASSERT_EQ(lstat(board->at("run/korvaneservice_socket").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat(board->at("run/korvane-service.console").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}
