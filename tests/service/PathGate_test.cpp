// The names the path gate takes for a log directory and for a copy
// destination, and the reason it gives for each one it refuses.
#include <gtest/gtest.h>

#include "PathGate.h"

namespace {

struct Case {
    std::string path;
    const char* log_dir;  // the reason for a log directory, null when taken
    const char* copy;     // the reason for a copy destination, null when taken
};

const char kChar[] = "character other than a-z 0-9 / . _ - + @";
const char kControl[] = "control character";
const char kDots[] = "\".\" or \"..\" component";
const char kEmpty[] = "empty component";

TEST(PathGate, NamesTakenAndRefused)
{
    const Case kCases[] = {
        {"/mnt/media/log", nullptr, nullptr},
        {"/mnt/media/log/", nullptr, nullptr},
        {"/mnt/data/new-log_1.2+x@y/", nullptr, nullptr},
        {"/a..b/.hidden/", nullptr, nullptr},  // dots inside a name are a name
        {"", "not absolute", "not absolute"},
        {"mnt/media", "not absolute", "not absolute"},
        {"/", "the root directory", nullptr},
        {"//", "the root directory", nullptr},
        {"/a\nb", kChar, kControl},
        {"/x\n{\nfirstaction\ntouch /tmp/p\nendscript\n}\n", kChar, kControl},
        {"/a\rb", kChar, kControl},
        {"/a\tb", kChar, kControl},
        {std::string("/a\x7f" "b"), kChar, kControl},
        {"/a /b/victim.db /", kChar, nullptr},
        {"/a,b", kChar, nullptr},
        {"/a\"b", kChar, nullptr},
        {"/a'b", kChar, nullptr},
        {"/a\\b", kChar, nullptr},
        {"/a*", kChar, nullptr},
        {"/a?", kChar, nullptr},
        {"/[a]", kChar, nullptr},
        {"/{a}", kChar, nullptr},
        {"/Upper", kChar, nullptr},
        {"/caf\xc3\xa9", kChar, nullptr},
        {"/a/../b", kDots, nullptr},
        {"/a/..", kDots, nullptr},
        {"/./a", kDots, nullptr},
        {"/a//b", kEmpty, nullptr},
        {"/a/b//", kEmpty, nullptr},
    };
    for (const Case& c : kCases) {
        const char* log_dir = PathRefusal(c.path, PathUse::kLogDirectory);
        const char* copy = PathRefusal(c.path, PathUse::kCopyDestination);
        EXPECT_STREQ(log_dir, c.log_dir) << PrintablePath(c.path);
        EXPECT_STREQ(copy, c.copy) << PrintablePath(c.path);
    }
}

TEST(PathGate, PrintablePathKeepsOneLine)
{
    EXPECT_EQ(PrintablePath("/a\nb\\c\xff"), "/a\\x0ab\\x5cc\\xff");
    EXPECT_EQ(PrintablePath("/mnt/media/log/"), "/mnt/media/log/");
}

}  // namespace
