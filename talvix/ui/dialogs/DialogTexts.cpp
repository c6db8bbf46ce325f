/*
 * Dialog text helpers, which turn a file time into locale-formatted long date and time strings and
 * take the last component of a path that uses either separator.
 */
#include "talvix/ui/dialogs/DialogTexts.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace talvix::ui::dialogtexts {

namespace {

// The locale's long time format without its time-zone part: the times shown
// are calendar fields without a zone.
QString TimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // Quoted text in a Qt format is literal, so a t between quotes is kept, and the quote
        // marks are copied as well.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            continue;
        }
        // An unquoted t is the zone, and it is dropped along with the spaces before it: "HH:mm:ss
        // t" becomes "HH:mm:ss".
        if (!quoted && c == QLatin1Char('t')) {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    // Trimming removes the space left when the zone came first, as in "t HH:mm", which gives
    // "HH:mm".
    return out.trimmed();
}

}  // namespace

bool LongDateAndTime(const platform::FileTime& time, const QLocale& locale, QString& date, QString& clock)
{
    date.clear();
    clock.clear();
    platform::SystemTime st;
    // Both outputs were cleared first, so they stay empty on each false return.
    if (!platform::FileTimeToSystemTime(time, st))
        return false;
    const QDate d(st.wYear, st.wMonth, st.wDay);
    const QTime t(st.wHour, st.wMinute, st.wSecond);
    // QDate and QTime reject out-of-range fields such as month 0.
    if (!d.isValid() || !t.isValid())
        return false;
    date = locale.toString(d, QLocale::LongFormat);
    clock = locale.toString(t, TimeFormatWithoutZone(locale));
    return true;
}

QString LastComponent(const QString& path)
{
    qsizetype end = path.size();
    // Trailing separators are skipped first: for "/home/me/PICS/" end stops after PICS, and start
    // walks back to the slash before it.
    while (end > 0 && (path.at(end - 1) == QLatin1Char('/') || path.at(end - 1) == QLatin1Char('\\')))
        --end;
    qsizetype start = end;
    while (start > 0 && path.at(start - 1) != QLatin1Char('/') && path.at(start - 1) != QLatin1Char('\\'))
        --start;
    // An empty path also leaves end at 0 and is returned as it is.
    if (end == 0)
        return path;  // only separators (the root): keep it as it is
    return path.mid(start, end - start);
}

}  // namespace talvix::ui::dialogtexts
