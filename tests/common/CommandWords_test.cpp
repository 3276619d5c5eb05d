#include "CommandWords.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The texts as the service sees them: lower-cased, "korvanectl" in front.
TEST(CommandWords, FindsTheArgumentWordThatWouldRerouteTheCommand)
{
    const struct Case {
        const char* text;
        const char* want_word;      // nullptr: the command goes where its words say
        const char* want_argument;  // "path", "key" or nullptr
        bool want_system;
    } kCases[] = {
        // copylog: a system command; "system" as a word, "package", and
        // every type and target word take it elsewhere
        {"korvanectl copylog path /tmp/x stop system", "system", "path", true},
        {"korvanectl copylog path /tmp/system", "system", "path", true},
        {"korvanectl copylog path /mnt/all/package", "package", "path", true},
        {"korvanectl copylog path /tmp/delete/all", "delete", "path", true},
        {"korvanectl copylog path /mnt/media/snapshots", "ap", "path", true},
        {"korvanectl copylog path /mnt/media/wcnlogs", "wcn", "path", true},
        {"korvanectl copylog path /mnt/queryx", "query", "path", true},
        {"korvanectl copylog path /mnt/media/reset", "set", "path", true},
        {"korvanectl copylog path /mnt/media/filesystem", nullptr, "path", true},  // "system" inside a word
        {"korvanectl copylog path /mnt/media/restart-kernlog", nullptr, "path", true},
        {"korvanectl copylog path /mnt/media/log", nullptr, "path", true},
        // AP settings: setting words before "path", log words before "logdir"
        {"korvanectl set ap logdir path /mnt/levels", "level", "path", false},
        {"korvanectl set ap logdir path /mnt/data/syslogs", "syslog", "path", false},
        {"korvanectl set ap logdir path /mnt/queryfiles", "query", "path", false},
        {"korvanectl set ap logdir path /mnt/keys/enable/gcry", nullptr, "path", false},  // all looked for later
        {"korvanectl set ap logdir path /mnt/media/log2", nullptr, "path", false},
        // WCN settings: setting words and "logdir"
        {"korvanectl set wcn logdir path /mnt/rotated", "rotate", "path", false},
        {"korvanectl set wcn path /mnt/logdir", "logdir", "path", false},
        {"korvanectl set wcn logdir path /mnt/media/syslogs", nullptr, "path", false},
        // a delete: "all" in a path would delete everything
        {"korvanectl delete path /tmp/all", "all", "path", false},
        // keys
        {"korvanectl set ap gcry key abcdefgh12345678", nullptr, "key", false},
        {"korvanectl set ap gcry key abcdlevel1234567", "level", "key", false},
        {"korvanectl set ap gcry key abcdsyslog123456", "syslog", "key", false},
        {"korvanectl set ap gcry key queryabcd1234567", "query", "key", false},
        {"korvanectl set ap gcry key abcdpath12345678", "path", "key", false},
        // a forwarding rule is its own parser's: a host is no argument here
        {"korvanectl set ap forward tcp keylevel.example 514", nullptr, "key", false},
        {"korvanectl set ap forward tcp mypath.example 514", nullptr, "path", false},
        // no argument at all
        {"korvanectl stop system", nullptr, nullptr, false},  // nothing judged
        {"korvanectl query ap kernlog", nullptr, nullptr, false},
    };
    for (const Case& c : kCases) {
        CommandWords::Reroute r = CommandWords::FindReroute(c.text);
        EXPECT_STREQ(r.word, c.want_word) << c.text;
        EXPECT_STREQ(r.argument, c.want_argument) << c.text;
        EXPECT_EQ(r.system, c.want_system) << c.text;
    }
}

}  // namespace
