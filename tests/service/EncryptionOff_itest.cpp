// Switching encryption off on a running board: the board's rsyslogd writes
// the next line to the plain syslog file at once. (Without the factory rule
// file laid back with the switch, the board would log to no file at all
// until someone restarted rsyslog with its check.)

#include <gtest/gtest.h>
#include <string>

#include "CommandsBoard.h"

namespace {

using korvane_test::CommandsBoard;
using korvane_test::ReadFile;
using korvane_test::WaitForText;

const ::testing::Environment* const kAdoptOrphans =
    ::testing::AddGlobalTestEnvironment(new korvane_test::AdoptOrphans);

TEST(EncryptionOff, LoggingGoesOnUnencryptedAtOnce)
{
    CommandsBoard board;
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
