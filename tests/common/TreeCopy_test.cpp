#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FileTree.h"
#include "ShellQuote.h"
#include "SyncRecorder.h"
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
    // The umask belongs to the whole process, so the old one is kept and put back after each test.
    void SetUp() override { m_old_umask = umask(022); }
    void TearDown() override { umask(m_old_umask); }

    // A log directory: files of several modes, a big one, a subdirectory, a link.
    std::string MakeSource()
    {
        std::string log = dir.at("src/log");
        WriteFile(log + "/syslog", "line 1\nline 2\n");
        WriteFile(log + "/secret.log", "private\n", 0600);
        // 196615 bytes, three blocks of 64 KiB and 7 more, so that a copy done in pieces has to
        // handle a short last one. The zero byte checks that the content is not taken for text.
        std::string big(3 * 65536 + 7, 'x');
        big[65536] = '\0';
        WriteFile(log + "/big", big, 0640);
        WriteFile(log + "/wcn/wcn.log", "wcn\n");
        MakeDirs(log + "/empty");
        // Set by chmod, since a mode given when making the directory would pass through the umask.
        EXPECT_EQ(chmod((log + "/empty").c_str(), 0700), 0);
        // A relative link, which the copy must carry over as a link with the same text.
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
                // The old syslog has to be overwritten, while rotated.1, which the source lacks,
                // has to survive the merge.
                WriteFile(d + "/log/syslog", "old\n");
                WriteFile(d + "/log/rotated.1", "kept\n");
            }
        }
        ASSERT_EQ(RunShell("cp -r " + ShellQuote(src) + " " + ShellQuote(cps)), 0);
        std::string failures;
        // The slash at the end must not change the result: the copy is still called "log".
        EXPECT_EQ(CopyTree(src + "/", ours, &failures), 0) << failures;
        EXPECT_EQ(failures, "");
        EXPECT_EQ(FileTree(ours), FileTree(cps)) << (older_copy ? "merged" : "fresh");
        // Two trees that both lack the files would compare equal as well, so one deep file is
        // looked for by name.
        EXPECT_EQ(FileTree(ours).count("log/wcn/wcn.log"), 1u);
    }
}

// Nothing of a copy is left only in the page cache when CopyTree returns:
// each file is synced whole under its temporary name, before it is given
// its own (so no name ever holds less than the whole file), each directory
// made or written after its last entry, and the destination when the top
// directory was made in it.
TEST_F(TreeCopyTest, SyncsEveryFileBeforeItIsNamedAndEveryDirectoryAfterItsEntries)
{
    std::string src = MakeSource();
    const std::map<std::string, off_t> kFiles = {
        {"log/syslog", 14}, {"log/secret.log", 8}, {"log/big", 3 * 65536 + 7}, {"log/wcn/wcn.log", 4}};
    struct Case {
        const char* name;
        bool older_copy;  // a copy there already: no directory is made
    };
    for (const Case& c : {Case{"fresh", false}, Case{"merged into an older copy", true}}) {
        std::string dest = dir.at(std::string("dest-") + (c.older_copy ? "merged" : "fresh"));
        MakeDirs(dest);
        if (c.older_copy) {
            WriteFile(dest + "/log/syslog", "old\n");
            MakeDirs(dest + "/log/wcn");
            MakeDirs(dest + "/log/empty");
        }
        korvane_test::SyncRecorder recorder;
        std::string failures;
        ASSERT_EQ(CopyTree(src, dest, &failures), 0) << c.name << ": " << failures;
        const std::vector<korvane_test::SyncRecorder::Call> calls = recorder.calls();
        size_t files = 0;
        for (const auto& call : calls) {
            if (call.dir) {
                continue;
            }
            ++files;
            std::smatch m;
            ASSERT_TRUE(std::regex_match(call.path, m, std::regex(dest + "/(.*)\\.korvane-[A-Za-z0-9]{6}")))
                << c.name << ": a file synced under its own name, or elsewhere: " << call.path;
            auto want = kFiles.find(m[1].str());
            ASSERT_NE(want, kFiles.end()) << c.name << ": " << call.path;
            EXPECT_EQ(call.size, want->second) << c.name << ": " << call.path << " synced before it was whole";
        }
        EXPECT_EQ(files, kFiles.size()) << c.name << ": every file synced once";
        const Tree copied = FileTree(dest);
        // A directory's names when it was synced are its final names: no
        // temporary left, no entry put in after.
        auto names_now = [&](const std::string& rel) {
            std::vector<std::string> names;
            for (const auto& e : copied) {
                std::string prefix = rel.empty() ? "" : rel + "/";
                if (e.first.compare(0, prefix.size(), prefix) == 0 &&
                    e.first.find('/', prefix.size()) == std::string::npos && e.first.size() > prefix.size()) {
                    names.push_back(e.first.substr(prefix.size()));
                }
            }
            return names;
        };
        for (const char* rel : {"log", "log/wcn", "log/empty"}) {
            std::vector<korvane_test::SyncRecorder::Call> on = recorder.On(dest + "/" + rel);
            // An older copy's empty directory receives nothing and needs none.
            if (c.older_copy && std::string(rel) == "log/empty") {
                EXPECT_TRUE(on.empty()) << c.name << ": " << rel;
                continue;
            }
            ASSERT_EQ(on.size(), 1u) << c.name << ": " << rel;
            EXPECT_EQ(on[0].names, names_now(rel)) << c.name << ": " << rel << " synced before its last entry";
        }
        std::vector<korvane_test::SyncRecorder::Call> top = recorder.On(dest);
        if (c.older_copy) {
            EXPECT_TRUE(top.empty()) << c.name << ": the destination got no new entry";
        } else {
            ASSERT_EQ(top.size(), 1u) << c.name;
            EXPECT_EQ(top[0].names, std::vector<std::string>{"log"}) << c.name;
        }
        EXPECT_EQ(calls.size(), files + (c.older_copy ? 2u : 4u)) << c.name;
    }
}

// A sync that fails is a failed copy of that entry: a file is not left at
// its name (which could then hold less than it says), a directory is
// reported; the rest is copied as ever.
TEST_F(TreeCopyTest, AnEntryThatCannotBeSyncedIsAFailure)
{
    std::string src = MakeSource();
    struct Case {
        const char* name;
        std::string fails;  // the path whose sync fails, below the destination
        std::string line;   // the failure line
        bool big_copied;
    };
    const Case kCases[] = {
        {"a file", "/log/big.korvane-", "/log/big: sync: Input/output error\n", false},
        {"a directory", "/log", "/log: sync: Input/output error\n", true},
        {"the destination", "", ": sync: Input/output error\n", true},
    };
    int n = 0;
    for (const Case& c : kCases) {
        std::string dest = dir.at("dest" + std::to_string(n++));
        MakeDirs(dest);
        const std::string fails = dest + c.fails;
        korvane_test::SyncRecorder recorder([&](const std::string& path) {
            return c.fails.empty() || c.fails.back() != '-' ? path == fails : path.rfind(fails, 0) == 0;
        });
        std::string failures;
        EXPECT_EQ(CopyTree(src, dest, &failures), -1) << c.name;
        EXPECT_EQ(failures, dest + c.line) << c.name;
        const Tree copied = FileTree(dest);
        EXPECT_EQ(copied.count("log/big"), c.big_copied ? 1u : 0u) << c.name;
        EXPECT_EQ(copied.count("log/syslog"), 1u) << c.name;
        for (const auto& e : copied) {
            EXPECT_EQ(e.first.find(".korvane-"), std::string::npos) << c.name << ": left " << e.first;
        }
    }
}

enum Thing { kLinkToFile, kDanglingLink, kLinkToDir, kFifo, kFile, kDirWithFile };

// Puts one obstacle at the path. The parent directory has to exist for the links and the pipe. A
// failed ASSERT leaves only this function, not the calling test.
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
    // Taken before any copy, so that a write through a link shows as a changed byte, mode or
    // entry.
    const Tree outside = FileTree(dir.at("outside"));
    const Tree kCopied = {{"log", "dir 0755"}, {"log/syslog", "file 0644 new bytes\n"}};

    struct Case {
        const char* where;  // under the destination
        Thing thing;        // what lies there first
        Tree want;
        bool fails;
    };
    // Links and pipes are replaced in both places, and so is an older file where a file goes. A
    // directory where a file goes, or a file where the directory goes, makes the copy fail and
    // stays as it was.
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
        // When the obstacle is "log" itself, only the destination is made, as the name must still
        // be free; otherwise "log" has to exist to hold it.
        MakeDirs(dest + (std::string(c.where) == "log" ? "" : "/log"));
        Plant(dest + "/" + c.where, c.thing, dir);
        std::string failures;
        EXPECT_EQ(CopyTree(src, dest, &failures), c.fails ? -1 : 0) << name << ": " << failures;
        if (c.fails) {
            // The report must begin with the path that could not be replaced.
            EXPECT_EQ(failures.rfind(dest + "/" + c.where + ": ", 0), 0u) << name << ": " << failures;
        } else {
            EXPECT_EQ(failures, "") << name;
        }
        EXPECT_EQ(FileTree(dest), c.want) << name;
        // Run after each case, so a leak is pinned to the obstacle that caused it.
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
    // The walk comes to sub/log, the directory it is itself filling, reports it and goes on. The
    // result is -1 although the rest was copied.
    EXPECT_EQ(CopyTree(src, src + "/sub", &failures), -1);
    EXPECT_NE(failures.find(src + "/sub/log: is the copy itself"), std::string::npos) << failures;
    // sub/log/sub is there but empty: its only candidate was the copy itself.
    const Tree want = {{"syslog", "file 0644 bytes\n"},
                       {"sub", "dir 0755"},
                       {"sub/log", "dir 0755"},
                       {"sub/log/syslog", "file 0644 bytes\n"},
                       {"sub/log/sub", "dir 0755"}};
    EXPECT_EQ(FileTree(src), want);

    failures.clear();
    // Copying "src/log" into "src" would land on "src/log" again, so the source must be left as
    // the first copy made it.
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
    // The link inside the tree goes, but the directory it names is not entered, and the pipe is
    // removed without being opened for reading.
    EXPECT_EQ(RemoveTree(dir.at("tree")), 0);
    EXPECT_EQ(FileTree(dir.path()), (Tree{{"outside", "dir 0755"}, {"outside/keep", "file 0644 kept\n"}}));
    EXPECT_EQ(RemoveTree(dir.at("tree")), 0) << "a missing tree is no error";
    ASSERT_EQ(symlink(dir.at("outside").c_str(), dir.at("link").c_str()), 0);
    // The same holds when the path given is itself a link: the link is removed and its target
    // keeps its file.
    EXPECT_EQ(RemoveTree(dir.at("link")), 0);
    EXPECT_EQ(FileTree(dir.at("outside")), (Tree{{"keep", "file 0644 kept\n"}}));
}
