/*
 * Checks the two text helpers with tables of cases: splitting text into rows of a given width, and
 * reading a typed menu number within a range. Neither needs a menu or a UI.
 */
#include "MenuText.h"

#include <gtest/gtest.h>

namespace {

TEST(MenuText, WrapLinesGivesScreenRows)
{
    struct Case {
        const char* what;
        std::string text;
        int width;
        std::vector<std::string> want;
    };
    // Tabs fill up to the next multiple of eight: in "ab\tc" the text ends at column 2, so six
    // blanks follow and c lands in column 8. Each control or 8-bit byte becomes one question mark.
    const Case kCases[] = {
        {"empty", "", 10, {}},
        {"one line", "success", 10, {"success"}},
        {"last LF ends the last row", "a\nb\n", 10, {"a", "b"}},
        {"empty lines kept", "a\n\nb", 10, {"a", "", "b"}},
        {"long line wrapped", "0123456789abcde", 10, {"0123456789", "abcde"}},
        {"exact width", "0123456789", 10, {"0123456789"}},
        {"tab to the eighth column", "\tGet content fail", 40, {"        Get content fail"}},
        {"tab after text", "ab\tc", 40, {"ab      c"}},
        {"control and 8-bit bytes", std::string("a\rb\x01\xe9"), 40, {"a?b??"}},
        {"width below one", "ab", 0, {"a", "b"}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(MenuText::WrapLines(c.text, c.width), c.want) << c.what;
    }
}

TEST(MenuText, ParseChoiceTakesOnlyNumbersInRange)
{
    struct Case {
        const char* text;
        bool ok;
        int want;
    };
    const Case kCases[] = {
        {"1", true, 1}, {"12", true, 12}, {"012", true, 12},
        {"0", false, 0}, {"13", false, 0}, {"", false, 0}, {"1a", false, 0},
        {"-1", false, 0}, {" 1", false, 0}, {"99999999999", false, 0},
    };
    for (const Case& c : kCases) {
        // -5 lies outside 1 to 12, so finding it afterwards proves that a refused text leaves the
        // output alone.
        int value = -5;
        EXPECT_EQ(MenuText::ParseChoice(c.text, 1, 12, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.want : -5) << c.text;
    }
}

}  // namespace
