#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talvix {
class MLang;
class CardSync;
}  // namespace talvix

namespace talvix::ui {

// What the main window tells at the end of a copy to the PC, worded from
// the program's tables: names left out or renamed by a copy, the sum of a
// Copy New Files run, and where a copy went when it cannot be shown.
class CopyReports {
public:
    struct Report {
        QMessageBox::Icon icon = QMessageBox::Information;
        QString text;  // empty: nothing to tell
    };

    explicit CopyReports(const MLang& lang) : lang_(lang) {}

    // Card names that cannot be PC names were left out: says which.
    Report Skipped(const std::vector<std::string>& cardPaths) const;
    // Entries whose PC name another entry of the copy had taken are all
    // there, under the PC names given.
    Report Renamed(const std::vector<std::pair<std::string, std::string>>& cardToPc) const;
    // What a Copy New Files run did, also after a failure (`done` false):
    // files and bytes copied in `seconds`, files already the same, and the
    // files and folders left alone.
    Report Sync(const CardSync& sync, size_t copied, uint64_t bytesRead, double seconds, bool done) const;
    // The desktop could not show the copy's PC folder: says where it is.
    Report NotShown(const QString& folder) const;

    // Most lines a list in a message shows; the rest are counted, so that
    // the message stays within the screen.
    static constexpr int kMaxLines = 20;
    // `lines`, each after a line break, the first kMaxLines of them and then
    // how many more there are.
    QString Lines(const QStringList& lines) const;

private:
    QString Text(const char* key) const;

    const MLang& lang_;
};

}  // namespace talvix::ui
