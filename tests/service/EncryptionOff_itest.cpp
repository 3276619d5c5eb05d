// Switching encryption off on a running board: the board's rsyslogd writes
// the next line to the plain syslog file at once. (Without the factory rule
// file laid back with the switch, the board would log to no file at all
// until someone restarted rsyslog with its check.)

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <dirent.h>
#include <unistd.h>

#include "SandboxBoard.h"

namespace {

using korvane_test::ReadFile;
using korvane_test::SandboxBoard;
using korvane_test::WaitForText;

TEST(EncryptionOff, LoggingGoesOnUnencryptedAtOnce)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string plain = board.at("mnt/data/log/syslog");
    const std::string encrypted = board.at("mnt/data/log/syslog.gcry");

    ASSERT_EQ(board.Ask("set ap gcry enable"), "success");
    ASSERT_EQ(board.Log("user.notice", "kv-while-encrypted"), 0);
    // The encrypted channel takes it, base64 only: the plain text is in no file.
    ASSERT_TRUE(korvane_test::WaitUntil([&] { return !ReadFile(encrypted).empty(); }))
        << "nothing reached " << encrypted;
    EXPECT_EQ(ReadFile(plain).find("kv-while-encrypted"), std::string::npos);

    ASSERT_EQ(board.Ask("set ap gcry disable"), "success");
    // No restart "with check", no other command: the next line is in the
    // plain file, readable.
    ASSERT_EQ(board.Log("user.notice", "kv-after-encryption-off"), 0);
    EXPECT_TRUE(WaitForText(plain, "kv-after-encryption-off"))
        << "no plain logging after encryption off; " << plain << " holds:\n"
        << ReadFile(plain);
    EXPECT_EQ(board.Ask("query ap gcry"), "Gcry disable\n");
}

}  // namespace

namespace {

using korvane_test::SandboxBoard;

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

// The user's own settings of the AP logs come back with the plain rule file;
// only a board that has none kept gets the factory file.
TEST(EncryptionOff, TheUsersLevelsComeBack)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    ASSERT_EQ(board.Ask("set ap kernlog level 5"), "success");
    ASSERT_EQ(board.Ask("set ap syslog level 3"), "success");
    const std::string before = korvane_test::ReadFile(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf"));

    ASSERT_EQ(board.Ask("set ap gcry enable"), "success");
    // While encryption is on no plain rule file is loaded by rsyslog.
    for (const std::string& name : Names(board.at("mnt/data/rsyslog.d"))) {
        EXPECT_TRUE(name.size() < 5 || name.compare(name.size() - 5, 5, ".conf") != 0 ||
                    name.find("default") == std::string::npos)
            << name << " would be loaded by rsyslog while encryption is on";
    }
    ASSERT_EQ(board.Ask("set ap gcry disable"), "success");

    EXPECT_EQ(korvane_test::ReadFile(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")), before);
    EXPECT_NE(board.Ask("query ap kernlog").find("level:5\n"), std::string::npos) << board.Ask("query ap kernlog");
    EXPECT_NE(board.Ask("query ap syslog").find("level:3\n"), std::string::npos) << board.Ask("query ap syslog");

    // A second round with a stop and a start of logging in between keeps
    // them too, and the start lays no plain rule file while encrypted.
    ASSERT_EQ(board.Ask("set ap gcry enable"), "success");
    ASSERT_EQ(board.Ask("stop system"), "success\n");
    ASSERT_EQ(board.Ask("start system"), "success\n");
    EXPECT_FALSE(korvane_test::FileExists(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")))
        << "a start while encrypted laid a plain rule file";
    ASSERT_EQ(board.Ask("set ap gcry disable"), "success");
    EXPECT_NE(board.Ask("query ap kernlog").find("level:5\n"), std::string::npos) << board.Ask("query ap kernlog");
}

TEST(EncryptionOff, WithNothingKeptTheFactoryFileIsLaid)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    ASSERT_EQ(board.Ask("set ap kernlog level 5"), "success");
    ASSERT_EQ(board.Ask("set ap gcry enable"), "success");
    // What was kept aside is gone (as on a board switched on by an older service).
    for (const std::string& name : Names(board.at("mnt/data/rsyslog.d"))) {
        if (name.find("default") != std::string::npos) {
            ASSERT_EQ(unlink(board.at("mnt/data/rsyslog.d/" + name).c_str()), 0) << name;
        }
    }
    ASSERT_EQ(board.Ask("set ap gcry disable"), "success");
    EXPECT_EQ(korvane_test::ReadFile(board.at("mnt/data/rsyslog.d/talvex-rsyslog-default.conf")),
              korvane_test::ReadFile(board.at("etc/rsyslog.d/talvex-rsyslog-default.conf")));
}

}  // namespace
