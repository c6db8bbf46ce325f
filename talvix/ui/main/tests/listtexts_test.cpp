/*
 * Pins the list's texts and ordering rules: byte counts for the status bar, dates as the stored
 * wall-clock time in a given locale, and the item comparison behind each sort state. A state's low
 * part picks the column (0 name, 1 size, 2 type, 3 date), and 128 on top of it reverses the
 * direction. Folders always come before files.
 */
#include "talvix/ui/main/ListTexts.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace talvix::ui::listtexts;

TEST(ListTexts, StatusBytes)
{
    // Values under 1024 are shown plain; from 1024 up, a whole part and a fraction with a K, M or
    // G suffix. These texts fix the exact output, including the fraction digits, up to the largest
    // 32-bit count.
    struct Case {
        uint32_t n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1023, "1023"},
        {1536, "1.51K"},
        {2047, "1.102K"},
        {100 * 1024, "0.09M"},
        {1048576, "1.00M"},
        {100u * 1048576u, "0.09G"},
        {0xFFFFFFFFu, "3.100G"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBytes(c.n), c.text) << c.n;
}

TEST(ListTexts, DateIsTheStoredWallClockTime)
{
    platform::SystemTime s{};
    s.wYear = 2024;
    s.wMonth = 3;
    s.wDay = 9;
    s.wHour = 17;
    s.wMinute = 5;
    s.wSecond = 42;
    platform::FileTime t;
    ASSERT_TRUE(platform::SystemTimeToFileTime(s, t));
    // The German locale puts the day first with a two-digit year, and the time is the one stored,
    // unshifted by any time zone.
    const std::string text = FormatDate(t, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(text, "09.03.24 17:05:42");
}

TEST(ListTexts, FoldersFirstInBothDirections)
{
    const SortKey folder{true, "ZZZ", 0, "Folder", "x"};
    const SortKey file{false, "AAA", 10, "Text", "y"};
    // Every column in both directions, so descending never moves files above folders.
    for (int state : {0, 1, 2, 3, 128, 129, 130, 131}) {
        EXPECT_EQ(CompareItems(folder, file, state), -1) << state;
        EXPECT_EQ(CompareItems(file, folder, state), 1) << state;
    }
}

TEST(ListTexts, ColumnsAndDirection)
{
    const SortKey a{false, "B.TXT", 5000000000ull, "Alpha", "2024/01/02"};
    const SortKey b{false, "a.txt", 7, "Beta", "2023/12/31"};
    // The name column compares raw bytes, not case-folded text.
    EXPECT_EQ(CompareItems(a, b, 0), -1);  // bytes: "B" (0x42) < "a" (0x61)
    EXPECT_EQ(CompareItems(a, b, 128), 1);
    EXPECT_EQ(CompareItems(a, b, 1), 1);  // 64-bit sizes
    EXPECT_EQ(CompareItems(a, b, 2), -1);
    EXPECT_EQ(CompareItems(a, b, 3), 0);  // no times: equal, whatever the texts
    EXPECT_EQ(CompareItems(a, a, 1), 0);
    const SortKey high{false, "\xE3\x81\x82", 0, "", ""};
    // The bytes are compared as unsigned, so a UTF-8 lead byte sorts after any ASCII name.
    EXPECT_EQ(CompareItems(a, high, 0), -1);  // bytes above 0x7F sort last
}

TEST(ListTexts, DatesSortByTheirTimeNotTheirText)
{
    // Day-first short dates: the text of 02.01.24 sorts before that of
    // 31.12.23, the time does not.
    const SortKey newer{false, "A.TXT", 0, "", "02.01.24 10:00", 2000};
    const SortKey older{false, "B.TXT", 0, "", "31.12.23 10:00", 1000};
    struct Case {
        int state;
        int newerVsOlder;
    } cases[] = {{3, 1}, {3 | 128, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CompareItems(newer, older, c.state), c.newerVsOlder) << c.state;
        EXPECT_EQ(CompareItems(older, newer, c.state), -c.newerVsOlder) << c.state;
    }
    EXPECT_EQ(CompareItems(newer, newer, 3), 0);
}

TEST(ListTexts, ColumnClicks)
{
    // A click on the column already sorted toggles 128; a click on another column starts it
    // ascending.
    EXPECT_EQ(SortStateAfterColumnClick(0, 0), 128);
    EXPECT_EQ(SortStateAfterColumnClick(128, 0), 0);
    EXPECT_EQ(SortStateAfterColumnClick(128, 2), 2);
    EXPECT_EQ(SortStateAfterColumnClick(3, 1), 1);
}
