// Numbered names made from a form and matched against it.
#include "talvix/cardops/NumberedCardName.h"

#include <gtest/gtest.h>

using talvix::NumberedCardName;

TEST(NumberedCardName, MakeFillsTheDigitsOfTheForm)
{
    const struct {
        const char* form;
        int n;
        const char* name;
    } cases[] = {
        {"TVW#####.TMP", 0, "TVW00000.TMP"},
        {"TVW#####.TMP", 42, "TVW00042.TMP"},
        {"TVW#####.TMP", 99999, "TVW99999.TMP"},
        {"TVW#####.TMP", 123456, "TVW23456.TMP"},
        {"AB##.X", 7, "AB07.X"},
        {"AB##.X", 345, "AB45.X"},
        {"#A#.#", 123, "1A2.3"},
        {"NONE.TXT", 5, "NONE.TXT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberedCardName::Make(c.form, c.n), c.name) << c.form << " " << c.n;
        EXPECT_TRUE(NumberedCardName::Matches(c.form, NumberedCardName::Make(c.form, c.n))) << c.form << " " << c.n;
    }
}

TEST(NumberedCardName, MatchesOnlyTheForm)
{
    const struct {
        const char* form;
        const char* name;
        bool matches;
    } cases[] = {
        {"AB##.X", "AB12.X", true},  {"AB##.X", "ab12.x", true},   {"AB##.X", "aB90.X", true},
        {"AB##.X", "AB1.X", false},  {"AB##.X", "AB123.X", false}, {"AB##.X", "AB1Z.X", false},
        {"AB##.X", "AC12.X", false}, {"AB##.X", "AB12.Y", false},  {"AB##.X", "AB12X", false},
        {"AB##.X", "", false},       {"AB##.X", "AB##.X", false},  {"#A#.#", "1a2.3", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberedCardName::Matches(c.form, c.name), c.matches) << c.form << " " << c.name;
}
