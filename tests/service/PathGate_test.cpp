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

// A forwarding target's host and port go between quotes into a rsyslog rule:
// every value that could close the quote, end the statement or start a new
// one is refused, and so is anything a resolver would read in a surprising way.
TEST(PathGate, HostsTakenAndRefused)
{
    const char kHostChar[] = "character other than a-z 0-9 . - :";
    const char kLabelDash[] = "label starting or ending with \"-\"";
    const std::string label63(63, 'a');
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    struct HostCase {
        std::string host;
        const char* want;
    };
    const HostCase kCases[] = {
        // names and addresses, routing words inside included
        {"collector", nullptr},
        {"logs.lab-3.example.net", nullptr},
        {"ap-cp-wcn.syslog.set.delete", nullptr},
        {"10.0.0.5", nullptr},
        {"127.0.0.1", nullptr},
        {"::1", nullptr},
        {"fd00:1::5", nullptr},
        {"::ffff:10.0.0.1", nullptr},
        {label63 + ".x", nullptr},
        {name253, nullptr},
        // what could change the rule
        {"", "empty host"},
        {"a\"b", kHostChar},
        {"a\" port=\"1", kHostChar},
        {"a b", kHostChar},
        {"a\nb", kHostChar},
        {"a\tb", kHostChar},
        {"a)b", kHostChar},
        {"a$b", kHostChar},
        {"a`id`", kHostChar},
        {"a'b", kHostChar},
        {"a\\b", kHostChar},
        {"a;b", kHostChar},
        {"a,b", kHostChar},
        {"a/b", kHostChar},
        {"a_b", kHostChar},
        {"Upper", kHostChar},
        {"caf\xc3\xa9", kHostChar},
        {std::string("a\0b", 3), kHostChar},
        {"[::1]", kHostChar},
        {"fe80::1%eth0", kHostChar},
        // malformed names and addresses
        {name253 + "b", "longer than 253 characters"},
        {label63 + "a.x", "label longer than 63 characters"},
        {".a", "empty label"},
        {"a..b", "empty label"},
        {"a.", "empty label"},
        {"-a", kLabelDash},
        {"a-.b", kLabelDash},
        {"1.2.3", "not an IPv4 address"},
        {"1.2.3.256", "not an IPv4 address"},
        {"010.0.0.1", "not an IPv4 address"},
        {"1.2.3.4.5", "not an IPv4 address"},
        {"1:2:3", "not an IPv6 address"},
        {":::", "not an IPv6 address"},
        {"1::2::3", "not an IPv6 address"},
    };
    for (const HostCase& c : kCases) {
        EXPECT_STREQ(HostRefusal(c.host), c.want) << PrintablePath(c.host);
    }
}

TEST(PathGate, PortsTakenAndRefused)
{
    struct PortCase {
        std::string port;
        const char* want;
    };
    const PortCase kCases[] = {
        {"1", nullptr},
        {"514", nullptr},
        {"65535", nullptr},
        {"00514", nullptr},  // leading zeros are still 514
        {"", "empty port"},
        {"0", "outside 1 to 65535"},
        {"000", "outside 1 to 65535"},
        {"65536", "outside 1 to 65535"},
        {"99999999999999999999999", "outside 1 to 65535"},
        {"514x", "not a decimal number"},
        {"+514", "not a decimal number"},
        {"-1", "not a decimal number"},
        {" 514", "not a decimal number"},
        {"514\n", "not a decimal number"},
        {"0x202", "not a decimal number"},
        {"5\"14", "not a decimal number"},
    };
    for (const PortCase& c : kCases) {
        EXPECT_STREQ(PortRefusal(c.port), c.want) << PrintablePath(c.port);
    }
}

}  // namespace
