#include "TerminalText.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const struct Case {
    std::string text;
    std::string shown;
} kCases[] = {
    // the file name of a hostile copy: retitle, then clear the screen
    {"log/\x1b]2;owned\x07\x1b[2J.log", "log/\\x1b]2;owned\\x07\\x1b[2J.log"},
    // every C0 byte but tab and line feed, and DEL
    {std::string("a\0b", 3), "a\\x00b"},
    {"a\tb\nc\rd\x08\x7f", "a\tb\nc\\x0dd\\x08\\x7f"},
    // C1: raw, and UTF-8 encoded (U+0080, U+009B, U+009F)
    {"x\x9b" "31mred", "x\\x9b31mred"},
    {"x\xc2\x9b" "31mred", "x\\xc2\\x9b31mred"},
    {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
    // UTF-8 letters stay, continuation bytes 0x80-0x9f inside them too
    {"\xc2\xa0\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc2\xa0\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    // no sequence: an overlong U+009B, a lone continuation, a cut sequence
    {"\xe0\x82\x9b", "\xe0\\x82\\x9b"},
    {"\xc0\x9b", "\xc0\\x9b"},
    {"a\x85", "a\\x85"},
    {"end\xe2\x82", "end\xe2\\x82"},
    // a Latin-1 letter outside any sequence is shown as it came
    {"caf\xe9", "caf\xe9"},
    {"plain text, 100% ascii\n", "plain text, 100% ascii\n"},
};

TEST(TerminalText, ShowsEveryControlAsAnEscape)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(ForTerminal(c.text), c.shown) << "text: " << ::testing::PrintToString(c.text);
    }
}

// follow feeds what tail writes, cut anywhere: a sequence split between two
// reads is judged whole.
TEST(TerminalText, FedByteByByteShowsTheSame)
{
    for (const Case& c : kCases) {
        TerminalText shown;
        std::string out;
        for (char b : c.text) {
            shown.Feed(&b, 1, &out);
        }
        shown.Finish(&out);
        EXPECT_EQ(out, c.shown) << "text: " << ::testing::PrintToString(c.text);
    }
}

}  // namespace
