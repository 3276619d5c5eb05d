/*
 * Checks that whatever follows "gcry key" is replaced by stars, while other commands pass
 * unchanged.
 */
#include <gtest/gtest.h>

#include "MaskSecret.h"

TEST(MaskSecret, HidesWhatFollowsTheKeyWord)
{
    struct Case {
        const char* in;
        const char* want;
    };
    // One star stands for each character, quotes and line end included: 16 characters in two
    // quotes plus a newline give 19 stars.
    const Case kCases[] = {
        {"korvanectl set ap gcry key 5081736294qwerpa", "korvanectl set ap gcry key ****************"},
        {"gcry key 5081736294qwerpa", "gcry key ****************"},
        {"KORVANECTL SET AP GCRY KEY Ab12", "KORVANECTL SET AP GCRY KEY ****"},
        {"gcry key \"5081736294qwerpa\"\n", "gcry key *******************"},
        {"gcry key", "gcry key"},                    // nothing to hide
        {"gcry key ", "gcry key "},
        {"korvanectl query ap kernlog", "korvanectl query ap kernlog"},
        {"", ""},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(MaskSecret(c.in), c.want) << "input: " << c.in;
    }
}
