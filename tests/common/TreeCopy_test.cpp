#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FileTree.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TreeCopy.h"

using korvane_test::FileTree;
using korvane_test::MakeDirs;
using korvane_test::RunShell;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

using Tree = std::map<std::string, std::string>;

// Modes below depend on it, as cp's do.
class TreeCopyTest : public ::testing::Test {
protected:
    void SetUp() override { m_old_umask = umask(022); }
    void TearDown() override { umask(m_old_umask); }

    // A log directory: files of several modes, a big one, a subdirectory, a link.
    std::string MakeSource()
    {
        std::string log = dir.at("src/log");
        WriteFile(log + "/syslog", "line 1\nline 2\n");
        WriteFile(log + "/secret.log", "private\n", 0600);
        std::string big(3 * 65536 + 7, 'x');
        big[65536] = '\0';
        WriteFile(log + "/big", big, 0640);
        WriteFile(log + "/wcn/wcn.log", "wcn\n");
        MakeDirs(log + "/empty");
        EXPECT_EQ(chmod((log + "/empty").c_str(), 0700), 0);
        EXPECT_EQ(symlink("syslog", (log + "/current").c_str()), 0);
        return log;
    }

    TempDir dir;
    mode_t m_old_umask = 022;
};

}  // namespace

// The same tree as "cp -r SOURCE DEST", into an empty destination and merged
// into one that holds an older copy.
TEST_F(TreeCopyTest, MakesWhatCpDashRMakes)
{
    std::string src = MakeSource();
    for (bool older_copy : {false, true}) {
        std::string ours = dir.at(older_copy ? "ours-merged" : "ours");
        std::string cps = dir.at(older_copy ? "cp-merged" : "cp");
        MakeDirs(ours);
        MakeDirs(cps);
        if (older_copy) {
            for (const std::string& d : {ours, cps}) {
                WriteFile(d + "/log/syslog", "old\n");
                WriteFile(d + "/log/rotated.1", "kept\n");
            }
        }
        ASSERT_EQ(RunShell("cp -r " + ShellQuote(src) + " " + ShellQuote(cps)), 0);
        std::string failures;
        EXPECT_EQ(CopyTree(src + "/", ours, &failures), 0) << failures;
        EXPECT_EQ(failures, "");
        EXPECT_EQ(FileTree(ours), FileTree(cps)) << (older_copy ? "merged" : "fresh");
        EXPECT_EQ(FileTree(ours).count("log/wcn/wcn.log"), 1u);
    }
}

enum Thing { kLinkToFile, kDanglingLink, kLinkToDir, kFifo, kFile, kDirWithFile };

void Plant(const std::string& path, Thing thing, const TempDir& dir)
{
    switch (thing) {
    case kLinkToFile:
        ASSERT_EQ(symlink(dir.at("outside/secret").c_str(), path.c_str()), 0);
        break;
    case kDanglingLink:
        ASSERT_EQ(symlink("/nonexistent/syslog", path.c_str()), 0);
        break;
    case kLinkToDir:
        ASSERT_EQ(symlink(dir.at("outside").c_str(), path.c_str()), 0);
        break;
    case kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        break;
    case kFile:
        WriteFile(path, "mine\n");
        break;
    case kDirWithFile:
        WriteFile(path + "/x", "mine\n");
        break;
    }
}

// Whatever lies in the destination is replaced, never written through or
// entered; what cannot be replaced is reported and kept.
TEST_F(TreeCopyTest, NeverWritesThroughWhatLiesInTheWay)
{
    std::string src = dir.at("src/log");
    WriteFile(src + "/syslog", "new bytes\n");
    WriteFile(dir.at("outside/secret"), "root only\n", 0600);
    const Tree outside = FileTree(dir.at("outside"));
    const Tree kCopied = {{"log", "dir 0755"}, {"log/syslog", "file 0644 new bytes\n"}};

    struct Case {
        const char* where;  // under the destination
        Thing thing;        // what lies there first
        Tree want;
        bool fails;
    };
    const Case kCases[] = {
        // where the file goes
        {"log/syslog", kLinkToFile, kCopied, false},
        {"log/syslog", kDanglingLink, kCopied, false},
        {"log/syslog", kFifo, kCopied, false},
        {"log/syslog", kFile, kCopied, false},  // an older copy
        {"log/syslog", kDirWithFile, {{"log", "dir 0755"}, {"log/syslog", "dir 0755"}, {"log/syslog/x", "file 0644 mine\n"}},
         true},
        // where the directory goes
        {"log", kLinkToDir, kCopied, false},
        {"log", kFifo, kCopied, false},
        {"log", kFile, {{"log", "file 0644 mine\n"}}, true},
    };
    int n = 0;
    for (const Case& c : kCases) {
        const std::string name = std::string(c.where) + " holding thing " + std::to_string(c.thing);
        std::string dest = dir.at("dest" + std::to_string(n++));
        MakeDirs(dest + (std::string(c.where) == "log" ? "" : "/log"));
        Plant(dest + "/" + c.where, c.thing, dir);
        std::string failures;
        EXPECT_EQ(CopyTree(src, dest, &failures), c.fails ? -1 : 0) << name << ": " << failures;
        if (c.fails) {
            EXPECT_EQ(failures.rfind(dest + "/" + c.where + ": ", 0), 0u) << name << ": " << failures;
        } else {
            EXPECT_EQ(failures, "") << name;
        }
        EXPECT_EQ(FileTree(dest), c.want) << name;
        EXPECT_EQ(FileTree(dir.at("outside")), outside) << name;
    }
}

// A destination inside the source gets one copy, not an endless one; the
// source itself as the destination gets nothing.
TEST_F(TreeCopyTest, NeverCopiesATreeIntoItself)
{
    std::string src = dir.at("src/log");
    WriteFile(src + "/syslog", "bytes\n");
    MakeDirs(src + "/sub");
    std::string failures;
    EXPECT_EQ(CopyTree(src, src + "/sub", &failures), -1);
    EXPECT_NE(failures.find(src + "/sub/log: is the copy itself"), std::string::npos) << failures;
    const Tree want = {{"syslog", "file 0644 bytes\n"},
                       {"sub", "dir 0755"},
                       {"sub/log", "dir 0755"},
                       {"sub/log/syslog", "file 0644 bytes\n"},
                       {"sub/log/sub", "dir 0755"}};
    EXPECT_EQ(FileTree(src), want);

    failures.clear();
    EXPECT_EQ(CopyTree(src, dir.at("src"), &failures), -1);
    EXPECT_NE(failures.find("is the source itself"), std::string::npos) << failures;
    EXPECT_EQ(FileTree(src), want);
}

TEST_F(TreeCopyTest, MissingSourceOrDestinationIsReported)
{
    MakeDirs(dir.at("src/log"));
    MakeDirs(dir.at("dest"));
    struct Case {
        std::string source, dest, named;
    };
    const Case kCases[] = {
        {dir.at("src/none"), dir.at("dest"), dir.at("src/none")},
        {dir.at("src/log"), dir.at("dest/none"), dir.at("dest/none")},
    };
    for (const Case& c : kCases) {
        std::string failures;
        EXPECT_EQ(CopyTree(c.source, c.dest, &failures), -1) << c.named;
        EXPECT_EQ(failures, c.named + ": open: No such file or directory\n");
    }
    EXPECT_EQ(CopyTree(dir.at("src/log"), dir.at("dest"), nullptr), 0);
    EXPECT_EQ(FileTree(dir.at("dest")), (Tree{{"log", "dir 0755"}}));

    // A link on the way to either is not followed.
    MakeDirs(dir.at("elsewhere"));
    ASSERT_EQ(symlink(dir.at("elsewhere").c_str(), dir.at("linked").c_str()), 0);
    ASSERT_EQ(symlink(dir.at("src").c_str(), dir.at("srclink").c_str()), 0);
    const Case kLinks[] = {
        {dir.at("src/log"), dir.at("linked"), dir.at("linked")},
        {dir.at("srclink/log"), dir.at("dest"), dir.at("srclink/log")},
    };
    for (const Case& c : kLinks) {
        std::string failures;
        EXPECT_EQ(CopyTree(c.source, c.dest, &failures), -1) << c.named;
        EXPECT_EQ(failures, c.named + ": open: a link on the way (" + (c.named == dir.at("linked") ? c.named : dir.at("srclink")) + ")\n");
    }
    EXPECT_EQ(FileTree(dir.at("elsewhere")), Tree());
}

TEST_F(TreeCopyTest, RemoveTreeRemovesLinksNotWhatTheyName)
{
    WriteFile(dir.at("outside/keep"), "kept\n");
    WriteFile(dir.at("tree/a/b/file"), "x\n");
    ASSERT_EQ(symlink(dir.at("outside").c_str(), dir.at("tree/a/link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.at("tree/fifo").c_str(), 0600), 0);
    EXPECT_EQ(RemoveTree(dir.at("tree")), 0);
    EXPECT_EQ(FileTree(dir.path()), (Tree{{"outside", "dir 0755"}, {"outside/keep", "file 0644 kept\n"}}));
    EXPECT_EQ(RemoveTree(dir.at("tree")), 0) << "a missing tree is no error";
    ASSERT_EQ(symlink(dir.at("outside").c_str(), dir.at("link").c_str()), 0);
    EXPECT_EQ(RemoveTree(dir.at("link")), 0);
    EXPECT_EQ(FileTree(dir.at("outside")), (Tree{{"keep", "file 0644 kept\n"}}));
}
