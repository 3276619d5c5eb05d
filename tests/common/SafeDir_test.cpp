// Reaching a directory from "/" one component at a time without following a
// link, and what the descriptor held is worth once the names change.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SafeDir.h"
#include "TestSupport.h"

using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

TEST(SafeDir, ReachesDirectoriesAndStopsAtLinksAndFiles)
{
    TempDir dir;
    MakeDirs(dir.at("a/b"));
    WriteFile(dir.at("a/file"), "x");
    ASSERT_EQ(symlink(dir.at("a").c_str(), dir.at("link").c_str()), 0);
    ASSERT_EQ(symlink(dir.at("a/b").c_str(), dir.at("a/lastlink").c_str()), 0);
    struct Case {
        std::string path;
        int err;  // 0 when it opens
        std::string failed_at;
        bool at_end;
        std::string why;
    };
    const Case kCases[] = {
        {dir.at("a/b"), 0, "", false, ""},
        {dir.at("a/b/"), 0, "", false, ""},
        {dir.path() + "//a///b", 0, "", false, ""},
        {"/", 0, "", false, ""},
        {dir.at("link/b"), ELOOP, dir.at("link"), false, "a link on the way (" + dir.at("link") + ")"},
        {dir.at("a/lastlink"), ELOOP, dir.at("a/lastlink"), true, "a link on the way (" + dir.at("a/lastlink") + ")"},
        {dir.at("a/file"), ENOTDIR, dir.at("a/file"), true, "not a directory (" + dir.at("a/file") + ")"},
        {dir.at("a/file/b"), ENOTDIR, dir.at("a/file"), false, "not a directory (" + dir.at("a/file") + ")"},
        {dir.at("a/none/b"), ENOENT, dir.at("a/none"), false, "No such file or directory (" + dir.at("a/none") + ")"},
        {"a/b", EINVAL, "a/b", true, "not absolute"},
    };
    for (const Case& c : kCases) {
        SafeDir d;
        errno = 0;
        int ret = d.Open(c.path);
        int err = errno;
        EXPECT_EQ(ret, c.err == 0 ? 0 : -1) << c.path;
        EXPECT_EQ(d.IsOpen(), c.err == 0) << c.path;
        if (c.err != 0) {
            EXPECT_EQ(err, c.err) << c.path;
            EXPECT_EQ(d.FailedAt(), c.failed_at) << c.path;
            EXPECT_EQ(d.FailedAtEnd(), c.at_end) << c.path;
            EXPECT_EQ(d.Why(), c.why) << c.path;
        }
    }
}

// The check sees every directory on the way, "/" first; its reason stops
// the walk where it is given.
TEST(SafeDir, AsksTheCheckAboutEveryDirectoryOnTheWay)
{
    TempDir dir;
    MakeDirs(dir.at("a/b/c"));
    std::vector<std::string> seen;
    SafeDir d;
    ASSERT_EQ(d.Open(dir.at("a/b/c"), [&](const std::string& way, const struct stat& st) {
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << way;
        seen.push_back(way);
        return std::string();
    }),
              0);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), "/");
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{dir.at("a"), dir.at("a/b"), dir.at("a/b/c")}));

    EXPECT_EQ(d.Open(dir.at("a/b/c"),
                     [&](const std::string& way, const struct stat&) {
                         return way == dir.at("a/b") ? "refused here" : std::string();
                     }),
              -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(d.Why(), "refused here");
    EXPECT_EQ(d.FailedAt(), dir.at("a/b"));
    EXPECT_FALSE(d.FailedAtEnd());
    EXPECT_FALSE(d.IsOpen());
}

// Once open, the directory is what is worked on, wherever its name goes: a
// file made through ProcPath() lands in it after it was renamed and a link
// put in its place.
TEST(SafeDir, WorkGoesToTheDirectoryHeldNotToItsName)
{
    TempDir dir;
    MakeDirs(dir.at("logs"));
    MakeDirs(dir.at("target"));
    SafeDir d;
    ASSERT_EQ(d.Open(dir.at("logs")), 0);
    ASSERT_EQ(rename(dir.at("logs").c_str(), dir.at("moved").c_str()), 0);
    ASSERT_EQ(symlink(dir.at("target").c_str(), dir.at("logs").c_str()), 0);
    WriteFile(d.ProcPath() + "/syslog", "held\n");
    EXPECT_EQ(ReadFile(dir.at("moved/syslog")), "held\n");
    EXPECT_EQ(ReadFile(dir.at("target/syslog")), "<missing>");

    SafeDir moved(std::move(d));
    EXPECT_FALSE(d.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.path(), dir.at("logs"));
}

}  // namespace
