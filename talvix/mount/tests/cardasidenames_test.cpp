// The names a rename over an entry moves that entry to for a moment.
#include "talvix/mount/CardAsideNames.h"

#include "talvix/cardops/CardNameCheck.h"
#include "talvix/cardops/CardTempFiles.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

using talvix::CardAsideNames;
using talvix::CardNameCheck;
using talvix::CardTempFiles;

TEST(CardAsideNames, OnlyTheExactFormIsAside)
{
    const struct {
        const char* name;
        bool aside;
    } cases[] = {
        {"TVA00000.OLD", true},  {"TVA99999.OLD", true},   {"tva00042.old", true},  {"TvA12345.oLd", true},
        {"TVA0000.OLD", false},  {"TVA000000.OLD", false}, {"TVA0000A.OLD", false}, {"TVA00000.OLDX", false},
        {"TVW00000.TMP", false}, {"TVA00000.TMP", false},  {"TVW00000.OLD", false}, {"", false},
        {"ATVA0000.OLD", false}, {"TVA-0001.OLD", false},  {"TVA00000OLD", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardAsideNames::IsAside(c.name), c.aside) << c.name;
    EXPECT_EQ(CardAsideNames::Name(7), "TVA00007.OLD");
}

// No aside name is one a write's clean-up takes for its own temporary (nor
// one its search for them lists), and each is a name the card can hold.
TEST(CardAsideNames, NeverTakenForAWritesTemporary)
{
    for (int n = 0; n < 100000; ++n) {
        const std::string name = CardAsideNames::Name(n);
        ASSERT_TRUE(CardAsideNames::IsAside(name)) << name;
        ASSERT_FALSE(CardTempFiles::IsOurs(name)) << name;
        ASSERT_NE(::fnmatch("TVW*.TMP", name.c_str(), FNM_CASEFOLD), 0) << name;
        ASSERT_FALSE(CardAsideNames::IsAside(CardTempFiles::Name(n))) << n;
        ASSERT_EQ(CardNameCheck::Check(name, {}), CardNameCheck::Ok) << name;
    }
}
