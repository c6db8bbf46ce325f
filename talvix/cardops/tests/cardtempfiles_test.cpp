// The names of the temporaries a write leaves on the card for a moment.
#include "talvix/cardops/CardTempFiles.h"

#include <gtest/gtest.h>

using talvix::CardTempFiles;

// Only TVW, then five decimal digits, then .TMP counts, with letters in any case. A digit too few
// or too many, a non-digit, or an extra byte before or after rejects the name.
TEST(CardTempFiles, OnlyTheExactFormIsOurs)
{
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"TVW00000.TMP", true},  {"TVW99999.TMP", true},   {"tvw00042.tmp", true},  {"TvW12345.tMp", true},
        {"TVW0000.TMP", false},  {"TVW000000.TMP", false}, {"TVW0000A.TMP", false}, {"TVW00000.TMPX", false},
        {"XVW00000.TMP", false}, {"TVW00000.TXT", false},  {"TVW00000TMP", false},  {"", false},
        {"ATVW0000.TMP", false}, {"TVW-0001.TMP", false},  {"TVW 0001.TMP", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardTempFiles::IsOurs(c.name), c.ours) << c.name;
    // Name pads the number to five digits. Each n here, up to 99999, gives a 12-byte name that
    // IsOurs accepts; for example, 7 gives TVW00007.TMP.
    for (const int n : {0, 1, 17, 99, 12345, 99999}) {
        EXPECT_TRUE(CardTempFiles::IsOurs(CardTempFiles::Name(n))) << n;
        EXPECT_EQ(CardTempFiles::Name(n).size(), 12u);
    }
    EXPECT_EQ(CardTempFiles::Name(7), "TVW00007.TMP");
}
