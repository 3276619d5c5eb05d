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
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);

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
        {"fifo", EINVAL, kUntouched},  // refused at once: no writer is waited for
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

// Under a read limit files are read while they fit in what is left of it;
// the first that does not is refused with EFBIG, its bytes left alone and
// its stamp set all the same, and so is every file after it; once the limit
// ends, files are read whatever their size.
TEST(FileStamp, ReadLimitReadsWhatFitsAndRefusesTheRest)
{
    TempDir dir;
    WriteFile(dir.at("a"), std::string(600, 'a'));
    WriteFile(dir.at("b"), std::string(300, 'b'));
    WriteFile(dir.at("c"), std::string(200, 'c'));
    WriteFile(dir.at("d"), std::string(10, 'd'));
    struct Step {
        const char* name;
        bool read;
    };
    const Step kSteps[] = {
        {"a", true},   // 400 of 1000 left
        {"b", true},   // 100 left
        {"c", false},  // 200 does not fit
        {"d", false},  // would fit, but the reading is given up already
    };
    {
        ReadLimit limit(1000);
        EXPECT_FALSE(ReadLimit::Exceeded());
        for (const Step& s : kSteps) {
            std::string bytes = "<untouched>";
            FileStamp stamp;
            errno = 0;
            int ret = FileStamp::ReadStamped(dir.at(s.name), &bytes, &stamp);
            int err = errno;
            EXPECT_EQ(ret, s.read ? 0 : -1) << s.name;
            if (s.read) {
                EXPECT_EQ(bytes, std::string(bytes.size(), s.name[0])) << s.name;
                EXPECT_EQ(static_cast<off_t>(bytes.size()), stamp.size) << s.name;
            } else {
                EXPECT_EQ(err, EFBIG) << s.name;
                EXPECT_EQ(bytes, "<untouched>") << s.name;
            }
            EXPECT_TRUE(stamp == FileStamp::Take(dir.at(s.name))) << s.name;
        }
        EXPECT_TRUE(ReadLimit::Exceeded());
    }
    EXPECT_FALSE(ReadLimit::Exceeded());
    std::string bytes;
    FileStamp stamp;
    EXPECT_EQ(FileStamp::ReadStamped(dir.at("c"), &bytes, &stamp), 0);
    EXPECT_EQ(bytes, std::string(200, 'c'));
}
