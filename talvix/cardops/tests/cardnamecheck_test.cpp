/*
 * Checks CardNameCheck against tables. Check takes a name and a list of names already present, and
 * returns Ok, BadChars, BadLength or Duplicate; Upper gives the upper-cased form.
 */
#include "talvix/cardops/CardNameCheck.h"

#include <gtest/gtest.h>

using namespace talvix;

// Each row passes an empty list, so no row can be a Duplicate. A 9-byte name with no dot is
// BadChars, but ABCDEFGHI.TXT is BadLength. A dot with an empty part on either side is BadChars.
TEST(CardNameCheck, EightDotThreeRules)
{
    const struct {
        const char* name;
        CardNameCheck::Verdict verdict;
    } cases[] = {
        {"abc.txt", CardNameCheck::Ok},
        {"ABCDEFGH.TXT", CardNameCheck::Ok},
        {"ABCDEFGH", CardNameCheck::Ok},
        {"A", CardNameCheck::Ok},
        {"ABCDEFGHI", CardNameCheck::BadChars},
        {"A.B.C", CardNameCheck::BadChars},
        {"AB.CDEF", CardNameCheck::BadChars},
        {"MY FILE", CardNameCheck::BadChars},
        {"A-B", CardNameCheck::BadChars},
        {"A+B", CardNameCheck::BadChars},
        {"A[1]", CardNameCheck::BadChars},
        {"A/B", CardNameCheck::BadChars},
        {"", CardNameCheck::BadLength},
        {"ABCDEFGHI.TXT", CardNameCheck::BadLength},
        {"\x83\x5C"
         "A",
         CardNameCheck::Ok},  // the second byte looks like "\"
        {".TXT", CardNameCheck::BadChars},
        {".", CardNameCheck::BadChars},
        {"..", CardNameCheck::BadChars},
        {"A.", CardNameCheck::BadChars},
        {"ABCDEFGH.", CardNameCheck::BadChars},
        {"A.B", CardNameCheck::Ok},
    };
    // The name is streamed with any failure, so the failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(CardNameCheck::Check(c.name, {}), c.verdict) << c.name;
}

TEST(CardNameCheck, DuplicatesAfterUpperCasing)
{
    // The lower-case p1.jpg meets P1.JPG in the list, so names are compared after upper-casing.
    EXPECT_EQ(CardNameCheck::Check("p1.jpg", {"P1.JPG", "P2.JPG"}), CardNameCheck::Duplicate);
    EXPECT_EQ(CardNameCheck::Check("p3.jpg", {"P1.JPG", "P2.JPG"}), CardNameCheck::Ok);
    EXPECT_EQ(CardNameCheck::Upper("abc.txt"), "ABC.TXT");
}
