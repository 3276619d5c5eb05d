// korvanectl --wait against the real korvane-service on a sandbox board: the
// copy is followed to its end, and the exit status says how it ended. Run
// with standard error not a terminal, as a script runs it: nothing but the
// reply and the failure's reason may come out. On a terminal (script(1)
// gives it one) the progress line shows, for a slow package and for a copy.

#include <gmock/gmock.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "SandboxBoard.h"
#include "Command.h"
#include "ProgramOnPath.h"

using korvane_test::CommandResult;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::RunCommand;
using korvane_test::RunShell;
using korvane_test::SandboxBoard;
using korvane_test::WriteFile;
using ::testing::HasSubstr;

namespace {

const std::string kKorvanectl = std::string(KORVANE_BINARY_DIR) + "/bin/korvanectl";

class KorvanectlWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunShell("command -v rsyslogd >/dev/null") != 0) {
            GTEST_SKIP() << "rsyslogd is not installed; the board needs it";
        }
        m_board.reset(new SandboxBoard());
        ASSERT_TRUE(m_board->ok()) << m_board->start_output();
        // Something of a size to copy beside what rsyslogd writes.
        WriteFile(m_board->at("mnt/data/log/old.log"), std::string(300 * 1024, 'o'));
    }

    CommandResult Ctl(const std::string& args) const
    {
        return RunCommand("KORVANE_ROOT=" + ShellQuote(m_board->root()) + " " + ShellQuote(kKorvanectl) + " " + args);
    }

    std::unique_ptr<SandboxBoard> m_board;
};

class KorvanectlTerminal : public KorvanectlWait {
protected:
    void SetUp() override
    {
        if (RunShell("command -v script >/dev/null") != 0) {
            GTEST_SKIP() << "script(1) is not installed; it gives korvanectl a terminal";
        }
        KorvanectlWait::SetUp();
    }
    // korvanectl on a terminal of script's: what the terminal showed,
    // standard output and error in one, with the terminal's CR LF.
    CommandResult OnTerminal(const std::string& args) const
    {
        std::string cmd = "KORVANE_ROOT=" + ShellQuote(m_board->root()) + " " + ShellQuote(kKorvanectl) + " " + args;
        return RunCommand("script -qec " + ShellQuote(cmd) + " /dev/null");
    }

    korvane_test::ProgramOnPath m_tar{"tar", korvane_test::SlowTarScript(8)};
};

TEST_F(KorvanectlTerminal, PackageAndCopyShowTheirProgressOnOneLine)
{
    CommandResult r = OnTerminal("package all");
    EXPECT_EQ(r.status, 0) << r.out;
    // Rewritten in place while tar runs, then ended with the outcome; the
    // reply follows on a line of its own.
    EXPECT_EQ(r.out.rfind("\rpacking: 0 s, ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" KiB of 30"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" KiB logs\rpacking: "), std::string::npos) << r.out;
    EXPECT_THAT(r.out, HasSubstr(", archive written, finishing"));
    size_t done = r.out.rfind("\rpacking: ");
    ASSERT_NE(done, std::string::npos);
    std::string last = r.out.substr(done);
    // The end names the archive.
    EXPECT_THAT(last, ::testing::MatchesRegex("\rpacking: [0-9]+ s, done, [^ ]+/log-[0-9]+\\.gz *\r\nsuccess\r\n"))
        << last;
    EXPECT_THAT(last, HasSubstr("done, " + m_board->at("mnt/data/log-"))) << last;

    // The package deleted the logs it packed: little is left to copy.
    const std::string dest = m_board->at("mnt/media/shown");
    MakeDirs(dest);
    r = OnTerminal("--wait copylog path " + ShellQuote(dest));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, ::testing::MatchesRegex("success\r\n(\rcopying: [^\r]*)*"
                                               "\rcopying: [0-9]+ s, done, [0-9.]+ (B|KiB|MiB) into [^ ]+ *\r\n"))
        << r.out;
    EXPECT_THAT(r.out, HasSubstr(" into " + dest)) << r.out;
}

TEST_F(KorvanectlWait, ADoneCopyExitsZeroWithTheReplyAlone)
{
    const std::string dest = m_board->at("mnt/media/done");
    MakeDirs(dest);
    CommandResult r = Ctl("--wait copylog path " + ShellQuote(dest));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "success\n");
    EXPECT_EQ(r.err, "") << "stderr is no terminal: no progress";
    // The copy had ended when korvanectl did.
    EXPECT_EQ(ReadFile(dest + "/log/old.log"), std::string(300 * 1024, 'o'));
    EXPECT_EQ(m_board->Ask("query copylog").rfind("Copy:done\nPath:" + dest + "\n", 0), 0u);
}

TEST_F(KorvanectlWait, AFailedCopyExitsFourWithTheServicesReason)
{
    // A file where the copy's directory goes: kept, and the copy fails.
    const std::string dest = m_board->at("mnt/media/blocked");
    WriteFile(dest + "/log", "not a directory");
    CommandResult r = Ctl("--wait copylog path " + ShellQuote(dest));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "success\n") << "the reply is printed as it came";
    EXPECT_EQ(r.err, "korvanectl: the copy to " + dest + " failed: " + dest +
                         "/log: a file is in the way of the directory; kept\n");
    EXPECT_EQ(ReadFile(dest + "/log"), "not a directory");

    // Without --wait the same copy is only started: its reply, exit 0.
    r = Ctl("copylog path " + ShellQuote(dest));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "success\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(KorvanectlWait, ACopyThatDoesNotStartExitsFour)
{
    // The service refuses a destination that is no directory.
    const std::string dest = m_board->at("mnt/media/missing");
    CommandResult r = Ctl("--wait copylog path " + ShellQuote(dest));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.out, "success\n");
    // It says why: the service's answer, and what that answer means here.
    EXPECT_EQ(r.err, "korvanectl: the copy to " + dest + " did not start: the service answered \"" +
                         r.out.substr(0, r.out.find_last_not_of('\n') + 1) + "\" (" + dest +
                         " is no existing directory)\n");
}

}  // namespace

namespace {

// Bytes no terminal may get from outside text, as they would come.
bool HasRawControl(const std::string& shown)
{
    for (unsigned char c : shown) {
        // script's terminal ends lines with CR LF, and the progress line
        // is rewritten with CR: those are korvanectl's own.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f || (c >= 0x80 && c <= 0x9f)) {
            return true;
        }
    }
    return false;
}

// A file name and log lines that would retitle and clear the engineer's
// terminal: on a terminal every control byte of them is shown as an escape,
// in a copy's reason (--wait and "query copylog") and in what show and
// follow print; a pipe gets them as they are.
TEST_F(KorvanectlTerminal, ControlBytesFromOutsideAreEscapesOnATerminalOnly)
{
    const std::string hostile = "evil\x1b]2;owned\x07\x1b[2J.log";
    const std::string escaped = "evil\\x1b]2;owned\\x07\\x1b[2J.log";
    // A directory where the file goes: the copy fails and names the file.
    WriteFile(m_board->at("mnt/data/log/" + hostile), "x");
    const std::string dest = m_board->at("mnt/media/hostile");
    MakeDirs(dest + "/log/" + hostile + "/in-the-way");

    CommandResult r = OnTerminal("--wait copylog path " + ShellQuote(dest));
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_THAT(r.out, HasSubstr("failed: " + dest + "/log/" + escaped)) << r.out;
    EXPECT_FALSE(HasRawControl(r.out)) << r.out;
    r = OnTerminal("query copylog");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Reason:" + dest + "/log/" + escaped)) << r.out;
    EXPECT_FALSE(HasRawControl(r.out)) << r.out;
    r = Ctl("query copylog");
    EXPECT_THAT(r.out, HasSubstr("Reason:" + dest + "/log/" + hostile)) << "a pipe gets the bytes as they are";

    // The 8-bit CSI, raw and UTF-8 encoded, logged as any user can; C0
    // bytes written into the file (rsyslogd itself escapes those it gets).
    ASSERT_EQ(m_board->Log("user.notice", "csi-raw\x9b" "31m csi-utf8\xc2\x9b" "2J caf\xc3\xa9"), 0);
    const std::string syslog = m_board->at("mnt/data/log/syslog");
    ASSERT_TRUE(korvane_test::WaitForText(syslog, "csi-raw\x9b"));
    ASSERT_EQ(RunShell("printf 'c0-line\\033]2;owned\\007\\177\\n' >> " + ShellQuote(syslog)), 0);
    const std::string shown_csi = "csi-raw\\x9b31m csi-utf8\\xc2\\x9b2J caf\xc3\xa9";
    const std::string shown_c0 = "c0-line\\x1b]2;owned\\x07\\x7f";

    r = OnTerminal("show syslog -n 50");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr(shown_csi)) << r.out;
    EXPECT_THAT(r.out, HasSubstr(shown_c0)) << r.out;
    EXPECT_FALSE(HasRawControl(r.out)) << r.out;
    // follow, until it is ended.
    r = OnTerminal("follow syslog & pid=$!; sleep 2; kill $pid; wait $pid");
    EXPECT_THAT(r.out, HasSubstr(shown_csi)) << r.out;
    EXPECT_THAT(r.out, HasSubstr(shown_c0)) << r.out;
    EXPECT_FALSE(HasRawControl(r.out)) << r.out;

    r = Ctl("show syslog -n 50");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("csi-raw\x9b" "31m csi-utf8\xc2\x9b" "2J")) << "a pipe gets the bytes as they are";
    EXPECT_THAT(r.out, HasSubstr("c0-line\x1b]2;owned\x07\x7f\n"));
}

}  // namespace
