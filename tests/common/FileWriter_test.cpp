/*
 * Exercises writing, copying, reading and removing files on a real file system, each test in its
 * own TempDir. A write puts the bytes in a temporary next to the target and renames it over the
 * target, so most tests look at both sides: the target's bytes and mode, and the number of names
 * left in the directory. Failures must return -1 and leave old files and output arguments as they
 * were. The last test ties the sweep to the writer by having it remove a file named from the
 * writer's own template.
 */
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "FileWriter.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::TempDir;

namespace {

// The mask drops the file type bits from st_mode, so a regular file's 0100640 compares as 0640.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names that begin with a dot count too, except "." and "..", so a hidden leftover would also
// raise the number.
int EntriesIn(const std::string& dir)
{
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
            ++n;
        }
    }
    closedir(d);
    return n;
}

}  // namespace

TEST(WriteFileAtomic, ReplacesTheBytesAndKeepsTheOldMode)
{
    TempDir dir;
    std::string f = dir.at("rsyslog.conf");
    korvane_test::WriteFile(f, "old text\n", 0640);

    // The length is given because a plain literal would end at the NUL: 3 + 1 + 5 bytes make 9.
    std::string bytes("new\0text\n", 9);
    ASSERT_EQ(WriteFileAtomic(f, bytes), 0);
    EXPECT_EQ(ReadFile(f), bytes);
    EXPECT_EQ(ModeOf(f), 0640u);
    EXPECT_EQ(EntriesIn(dir.path()), 1) << "no temporary file is left behind";
}

TEST(WriteFileAtomic, NewFileGetsTheGivenMode)
{
    TempDir dir;
    std::string f = dir.at("keyfile");
    // The umask belongs to the whole process, so it is put back after the write. At 0 it masks
    // nothing, and a file created with more bits than 0600 would show them.
    mode_t old_umask = umask(0);
    ASSERT_EQ(WriteFileAtomic(f, "", 0600), 0);
    umask(old_umask);
    EXPECT_EQ(ReadFile(f), "");
    EXPECT_EQ(ModeOf(f), 0600u);
}

TEST(WriteFileAtomic, FixedModeOverridesTheOldFile)
{
    TempDir dir;
    std::string f = dir.at("keyfile");
    korvane_test::WriteFile(f, "x", 0666);
    // WriteFileAtomic would keep the old file's mode here; this variant must apply 0600 even over
    // an existing 0666.
    ASSERT_EQ(WriteFileAtomicMode(f, "y", 0600), 0);
    EXPECT_EQ(ModeOf(f), 0600u);
    EXPECT_EQ(ReadFile(f), "y");
}

TEST(WriteFileAtomic, FailureLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    // A directory where the file should be: the rename fails after the
    // temporary was written.
    std::string target = dir.at("is-a-dir");
    korvane_test::MakeDirs(target + "/inner");
    EXPECT_EQ(WriteFileAtomic(target, "x"), -1);
    // Must still be the rename's own error once the temporary has been cleaned up.
    EXPECT_EQ(errno, EISDIR);
    // The one entry is is-a-dir itself; a leftover temporary would make it two.
    EXPECT_EQ(EntriesIn(dir.path()), 1);

    // Missing parent directories are not created, so this write fails before there is anything to
    // rename.
    EXPECT_EQ(WriteFileAtomic(dir.at("no/such/dir/file"), "x"), -1);
    EXPECT_EQ(errno, ENOENT);
}

// What the writer says it wrote is the file as it lies in place: the same
// inode, size, mode and times a stat finds afterwards (the rename moves the
// change time, so a stat of the temporary before it would not do).
TEST(WriteFileAtomic, StatOfWhatWasWritten)
{
    TempDir dir;
    const std::string path = dir.at("f");
    // The first pass creates the file with the given 0644. The second overwrites it with longer
    // text at 0640, so it must report size 3 and the kept mode. The cast gives both list elements
    // one type; a bare nullptr would not compile here.
    for (const char* old : {static_cast<const char*>(nullptr), "old bytes, longer than the new"}) {
        if (old != nullptr) {
            korvane_test::WriteFile(path, old);
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        }
        struct stat written;
        ASSERT_EQ(WriteFileAtomicStat(path, "new", 0644, &written), 0);
        struct stat now;
        ASSERT_EQ(lstat(path.c_str(), &now), 0);
        EXPECT_EQ(written.st_ino, now.st_ino);
        EXPECT_EQ(written.st_dev, now.st_dev);
        EXPECT_EQ(written.st_size, 3);
        EXPECT_EQ(written.st_mode, now.st_mode);
        EXPECT_EQ(written.st_mode & 07777, old != nullptr ? 0640u : 0644u);
        EXPECT_EQ(written.st_ctim.tv_sec, now.st_ctim.tv_sec);
        EXPECT_EQ(written.st_ctim.tv_nsec, now.st_ctim.tv_nsec);
        EXPECT_EQ(ReadFile(path), "new");
    }
    struct stat untouched = {};
    // No real file has a negative size, so -7 surviving shows the struct was not filled in.
    untouched.st_size = -7;
    EXPECT_EQ(WriteFileAtomicStat(dir.at("no/such/dir/f"), "x", 0644, &untouched), -1);
    EXPECT_EQ(untouched.st_size, -7) << "nothing to tell of a failed write";
}

// The copy and the removal the service's rule-file moves go through.
TEST(CopyFileAtomic, CopiesWholeOrNotAtAll)
{
    TempDir dir;
    korvane_test::WriteFile(dir.at("src"), std::string(100000, 'x'));
    EXPECT_EQ(CopyFileAtomic(dir.at("src"), dir.at("dst")), 0);
    EXPECT_EQ(ReadFile(dir.at("dst")), std::string(100000, 'x'));
    EXPECT_EQ(ModeOf(dir.at("dst")), 0644u);
    EXPECT_EQ(CopyFileAtomic(dir.at("missing"), dir.at("dst2")), -1);
    // A source that cannot be read must not leave an empty destination behind.
    EXPECT_NE(access(dir.at("dst2").c_str(), F_OK), 0);
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
    EXPECT_EQ(CopyFileAtomic(dir.at("src"), dir.at("sub")), -1) << "never into a directory of that name";
    EXPECT_EQ(EntriesIn(dir.at("sub")), 0);

    EXPECT_EQ(RemoveFile(dir.at("dst")), 0);
    EXPECT_NE(access(dir.at("dst").c_str(), F_OK), 0);
    EXPECT_EQ(RemoveFile(dir.at("dst")), 0) << "a missing file is no error";
    ASSERT_EQ(symlink("nowhere", dir.at("link").c_str()), 0);
    EXPECT_EQ(RemoveFile(dir.at("link")), 0) << "a dangling link is removed, not followed";
    EXPECT_EQ(RemoveFile(dir.at("sub")), -1) << "a directory stays";
}

TEST(ReadWholeFile, ReadsEveryByteOrLeavesTheOutputAlone)
{
    TempDir dir;
    std::string big(100000, 'a');
    // The NUL would cut the result to 5000 bytes if the content were handled as a C string
    // anywhere on the way.
    big[5000] = '\0';
    korvane_test::WriteFile(dir.at("big"), big);
    std::string got;
    ASSERT_EQ(ReadWholeFile(dir.at("big"), &got), 0);
    EXPECT_EQ(got, big);

    std::string untouched = "keep";
    EXPECT_EQ(ReadWholeFile(dir.at("missing"), &untouched), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(untouched, "keep");
}

// The sweep after a crash takes exactly the writer's own temporaries: a
// user's "syslog.logrotate.backup" or a directory named like one stays.
TEST(RemoveStaleTemporaries, TakesOnlyTheWritersOwnTemporaries)
{
    TempDir dir;
    struct Entry {
        const char* name;
        bool removed;
    };
    // A name is taken when it has a non-empty front, then ".korvane-", then exactly six letters or
    // digits to the end.
    const Entry kEntries[] = {
        {"syslog.logrotate.korvane-Ab12Zz", true},
        {"korvane.ini.korvane-000000", true},
        {"syslog.logrotate", false},
        {"syslog.logrotate.backup", false},        // six letters, but no marker
        {"syslog.logrotate.korvane-Ab12Z", false},  // five
        {"syslog.logrotate.korvane-Ab12Zzz", false},
        {"syslog.logrotate.korvane-Ab_2Zz", false},
        {".korvane-Ab12Zz", false},  // the marker without a name before it
    };
    for (const Entry& e : kEntries) {
        korvane_test::WriteFile(dir.at(e.name), "text\n");
    }
    // "dir123" fits the six-character pattern, so only its being a directory keeps this entry.
    ASSERT_EQ(mkdir(dir.at("rules.conf.korvane-dir123").c_str(), 0755), 0);

    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 2);
    for (const Entry& e : kEntries) {
        struct stat st;
        EXPECT_EQ(stat(dir.at(e.name).c_str(), &st) != 0, e.removed) << e.name;
    }
    EXPECT_TRUE(korvane_test::FileExists(dir.at("rules.conf.korvane-dir123")));
    // A directory that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(RemoveStaleTemporaries(dir.at("missing")), 0);

    // What a write's temporary is called is what the sweep takes.
    std::string tmp = TemporaryTemplate(dir.at("a.conf"));
    // mkstemp replaces the six X's at the end of the template in place, so it needs the string's
    // own writable buffer.
    int fd = mkstemp(&tmp[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    // The count is 1 because the first sweep already took the two matching files, and the
    // directory is still passed over.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1);
}
