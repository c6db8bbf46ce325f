/*
 * Formats the file list's sizes and dates and orders its rows. The sort state keeps the column in
 * its low four bits and kSortDescending in bit 128; CompareItems reads it, and
 * SortStateAfterColumnClick works out the next state.
 */
#include "talvix/ui/main/ListTexts.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cstdio>

namespace talvix::ui::listtexts {

namespace {
std::string WithFraction(uint32_t whole, uint32_t fraction, const char* unit)
{
    char text[32];
    // The callers' fractions stay below 100, so %02u always gives two digits.
    std::snprintf(text, sizeof text, "%u.%02u%s", whole, fraction, unit);
    return text;
}
}  // namespace

std::string FormatBytes(uint32_t n)
{
    if (n < 1024u)
        return std::to_string(n);
    if (n < 100u * 1024u)
        return WithFraction(n >> 10, (n % 1024u) / 10u, "K");
    if (n < 100u * 1048576u)
        return WithFraction(n >> 20, (n % 1048576u) / 10485u, "M");
    return WithFraction(n >> 30, (n % 1073741824u) / 10737418u, "G");
}

std::string FormatDate(const platform::FileTime& time, const QLocale& locale)
{
    platform::SystemTime s;
    if (!platform::FileTimeToSystemTime(time, s))
        return {};
    const QDate date(s.wYear, s.wMonth, s.wDay);
    const QTime clock(s.wHour, s.wMinute, s.wSecond);
    // The locale's time with seconds, without a time-zone name: the time is
    // the card's wall-clock time and belongs to no zone.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Drops each run of "t" (the time-zone field) with the blanks before it.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    // Each part is cut to at most 19 characters.
    const QString datePart = locale.toString(date, QLocale::ShortFormat).left(19);
    const QString timePart = locale.toString(clock, timeFormat.trimmed()).left(19);
    return (datePart + " " + timePart).toStdString();
}

int CompareItems(const SortKey& a, const SortKey& b, int sortState)
{
    if (a.folder && !b.folder)
        return -1;
    if (!a.folder && b.folder)
        return 1;
    // d reverses the comparison for descending; the folder test above runs first, so folders lead
    // in both directions.
    const int d = (sortState & kSortDescending) ? -1 : 1;
    int c = 0;
    // Any column number above 3 sorts by name.
    switch (sortState & 0x0F) {
    case 1:
        c = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        break;
    case 2:
        c = a.type.compare(b.type);
        break;
    case 3:
        c = a.time < b.time ? -1 : (a.time > b.time ? 1 : 0);
        break;
    default:
        c = a.name.compare(b.name);
        break;
    }
    if (c < 0)
        return -d;
    if (c > 0)
        return d;
    return 0;
}

int SortStateAfterColumnClick(int sortState, int column)
{
    // Clicking the current column flips descending; another column starts ascending.
    if ((sortState & 0x0F) == column)
        return sortState ^ kSortDescending;
    return column;
}

}  // namespace talvix::ui::listtexts
