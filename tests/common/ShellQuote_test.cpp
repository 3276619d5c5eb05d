/*
 * Checks the quoting of words for the shell, first against exact expected text and then by letting
 * a real shell read the words back.
 */
#include <gtest/gtest.h>

#include "ShellQuote.h"
#include "TestSupport.h"

TEST(ShellQuote, QuotesForTheShell)
{
    struct Case {
        const char* in;
        const char* want;
    };
    // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds
    // \' and opens it again.
    const Case kCases[] = {
        {"/mnt/data/log/", "'/mnt/data/log/'"},
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"a b;rm -rf /", "'a b;rm -rf /'"},
        {"$(reboot)`id`", "'$(reboot)`id`'"},
        {"*.log", "'*.log'"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ShellQuote(c.in), c.want) << "input: " << c.in;
    }
}

// What the shell makes of a quoted word must be the word itself, byte for byte.
TEST(ShellQuote, TheShellReadsBackTheSameBytes)
{
    korvane_test::TempDir dir;
    const std::string kWords[] = {"plain", "with space", "it's", "$HOME", "a\"b", "x\ny", "\\", "*"};
    for (const std::string& w : kWords) {
        std::string out = dir.at("out");
        // printf %s adds no newline, so the file holds just the bytes the shell saw.
        ASSERT_EQ(korvane_test::RunShell("printf %s " + ShellQuote(w) + " > " + ShellQuote(out)), 0);
        EXPECT_EQ(korvane_test::ReadFile(out), w);
    }
}
