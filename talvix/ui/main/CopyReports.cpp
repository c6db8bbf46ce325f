/*
 * Builds the main window's end-of-copy reports as an icon plus text. The fixed wording comes from
 * the language tables through Text, and card names follow it, each after "M:". An empty input
 * gives a Report with empty text, which means there is nothing to tell. Lines caps any list at
 * kMaxLines entries and counts the rest.
 */
#include "talvix/ui/main/CopyReports.h"

#include "platform/Cp932.h"
#include "talvix/cardops/CardSync.h"
#include "talvix/settings/MLang.h"

namespace talvix::ui {

namespace {

// QString::fromStdString reads UTF-8, so a card path goes through platform::ToUtf8 first.
QString Utf8(const std::string& cp932)
{
    return QString::fromStdString(platform::ToUtf8(cp932));
}

}  // namespace

QString CopyReports::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

CopyReports::Report CopyReports::Skipped(const std::vector<std::string>& cardPaths) const
{
    // No names: the default Report, whose empty text means nothing to tell.
    if (cardPaths.empty())
        return {};
    QString names;
    for (const std::string& s : cardPaths)
        names += "\nM:" + Utf8(s);
    return {QMessageBox::Warning, QStringLiteral("ERROR") + names};
}

CopyReports::Report CopyReports::Renamed(const std::vector<std::pair<std::string, std::string>>& cardToPc) const
{
    if (cardToPc.empty())
        return {};
    QString names;
    // Each pair shows the card name, then the PC name it was saved under on an indented line; the
    // PC name is read as UTF-8 without conversion.
    for (const auto& [card, pc] : cardToPc)
        names += "\nM:" + Utf8(card) + "\n    -> " + QString::fromStdString(pc);
    return {QMessageBox::Information, Text("MSG_RENAMED") + names};
}

CopyReports::Report CopyReports::Sync(const CardSync& sync, size_t copied, uint64_t bytesRead, double seconds,
                                      bool done) const
{
    // Items in state Same are only counted. Any other item that CardSync::ToCopy rejects (second
    // argument false) is listed as left alone, with its destination when one is set. Items ToCopy
    // accepts are neither counted nor listed.
    size_t same = 0;
    QString left;
    for (const CardSync::Item& item : sync.Items) {
        if (item.state == CardSync::State::Same)
            ++same;
        else if (!CardSync::ToCopy(item, false))
            left += "\nM:" + Utf8(item.path) +
                    (item.dest.empty() ? QString() : "\n    -> " + QString::fromStdString(item.dest));
    }
    // The rate appears only when seconds and bytes are both positive, which avoids dividing by
    // zero; e.g. 3000000 bytes in 2.0 s shows "1500000 bytes/s".
    QString text =
        Text("MSG_SYNCFILES") + " " + QString::number(copied) + "\n" + Text("MSG_SYNCBYTES") + " " +
        QString::number(bytesRead) + "\n" + Text("MSG_SYNCTIME") + " " + QString::number(seconds, 'f', 1) + " s" +
        (seconds > 0 && bytesRead > 0 ? " (" + QString::number(bytesRead / seconds, 'f', 0) + " bytes/s)" : QString()) +
        "\n" + Text("MSG_SYNCSAME") + " " + QString::number(same);
    // The folders in Unlisted join the left-alone list after the files.
    for (const std::string& folder : sync.Unlisted)
        left += "\nM:" + Utf8(folder);
    if (!left.isEmpty())
        text += "\n\n" + Text("MSG_SYNCLEFT") + left;
    // Information only for a finished run with nothing left alone; a failure or any left entry
    // makes it a warning.
    return {left.isEmpty() && done ? QMessageBox::Information : QMessageBox::Warning, text};
}

QString CopyReports::Lines(const QStringList& lines) const
{
    QString text;
    // E.g. 23 lines: the first 20, then the MSG_MORE text and 3.
    for (int i = 0; i < lines.size() && i < kMaxLines; ++i)
        text += "\n" + lines[i];
    if (lines.size() > kMaxLines)
        text += "\n" + Text("MSG_MORE") + " " + QString::number(lines.size() - kMaxLines);
    return text;
}

CopyReports::Report CopyReports::NotShown(const QString& folder) const
{
    return {QMessageBox::Warning, Text("MSG_NOOPEN") + "\n" + folder};
}

}  // namespace talvix::ui
