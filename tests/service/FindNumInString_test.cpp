#include <climits>
#include <gtest/gtest.h>

#include "ConfManager.h"

TEST(FindNumInString, TakesTheFirstDigitRun)
{
    struct Case {
        const char* text;
        int want;
    };
    const Case kCases[] = {
        {"rotate 5", 5}, {"12ab", 12}, {"size 10M", 10}, {"a1b2", 1},  // digits end at the first non-digit
        {"007", 7}, {"level 0", 0},
        {"", -1}, {"rotate", -1}, {"enable", -1},                      // no digit at all
        {"-", -1}, {"size -5", 5},                                     // a sign is not part of the number
        {"99999999999999999999", INT_MAX},                             // too large: refused by every range check
    };
    for (const Case& c : kCases) {
        std::string s = c.text;
        EXPECT_EQ(ConfManager::FindNumInString(&s), c.want) << "text: '" << c.text << "'";
    }
}
