// A file read with its stamp must give every byte and the stamp a stat of
// the same path gives; a path that cannot be read leaves the bytes alone and
// still gets the stamp the reading's staleness check compares against.
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FileStamp.h"
#include "TestSupport.h"

using korvane_test::MakeDirs;
using korvane_test::TempDir;
using korvane_test::WriteFile;

TEST(FileStamp, ReadStampedGivesTheBytesAndTheStampOfAStat)
{
    TempDir dir;
    std::string large;
    while (large.size() < 20000) {
        large += "a line of a rule file longer than the first read's room\n";
    }
    large += std::string("with a NUL\0inside", 17);
    WriteFile(dir.at("short"), "kern.*\t:omfile:$kernlog\n");
    WriteFile(dir.at("empty"), "");
    WriteFile(dir.at("large"), large);
    ASSERT_EQ(symlink(dir.at("short").c_str(), dir.at("link").c_str()), 0);
    MakeDirs(dir.at("sub"));

    struct Case {
        const char* name;
        int want;            // 0, or the errno of a failure
        std::string bytes;   // what *bytes holds afterwards
    };
    const std::string kUntouched = "<untouched>";
    const Case kCases[] = {
        {"short", 0, "kern.*\t:omfile:$kernlog\n"},
        {"empty", 0, ""},
        {"large", 0, large},
        {"link", 0, "kern.*\t:omfile:$kernlog\n"},  // followed, as a stat follows it
        {"sub", EISDIR, kUntouched},                // stamped as the directory it is
        {"missing", ENOENT, kUntouched},
    };
    for (const Case& c : kCases) {
        std::string path = dir.at(c.name);
        std::string bytes = kUntouched;
        FileStamp stamp;
        errno = 0;
        int ret = FileStamp::ReadStamped(path, &bytes, &stamp);
        int err = errno;
        EXPECT_EQ(ret, c.want == 0 ? 0 : -1) << c.name;
        if (c.want != 0) {
            EXPECT_EQ(err, c.want) << c.name;
        }
        EXPECT_EQ(bytes, c.bytes) << c.name;
        EXPECT_TRUE(stamp == FileStamp::Take(path)) << c.name;
        EXPECT_EQ(stamp.path, path) << c.name;
        EXPECT_TRUE(stamp.Unchanged()) << c.name;
    }
}

// A file whose size a stat does not tell is read to its end all the same.
TEST(FileStamp, ReadStampedReadsAFileOfUnknownSizeToItsEnd)
{
    std::string bytes;
    FileStamp stamp;
    ASSERT_EQ(FileStamp::ReadStamped("/proc/self/status", &bytes, &stamp), 0);
    EXPECT_TRUE(stamp.exists);
    EXPECT_EQ(stamp.size, 0);
    EXPECT_EQ(bytes.rfind("Name:", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("\nPid:"), std::string::npos) << bytes;
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n');
}
