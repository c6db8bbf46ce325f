#pragma once
#include <QFileDialog>
#include <QString>
#include <QTranslator>
#include <memory>
#include <optional>

namespace orvane {

// Japanese texts for the parts of Qt that the file dialog shows (its
// labels, buttons, tool tips, menus and column headers), used where Qt's
// own translation is not installed.
class FileDialogJapanese : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Orvane's file-open dialog: the files of one pattern (or all files), its
// texts in the program's language (Japanese when the locale that rules
// messages is Japanese, English otherwise) and its columns wide enough for
// what they show.
class OpenFileDialog {
public:
    struct Request {
        QString caption;
        QString defaultExt;
        QString filter;
        QString fileName;
        QString initialFolder;
    };

    // `japanese`: the dialog's texts in Japanese rather than English.
    OpenFileDialog(QWidget* parent, const Request& request, bool japanese);
    ~OpenFileDialog();
    OpenFileDialog(const OpenFileDialog&) = delete;
    OpenFileDialog& operator=(const OpenFileDialog&) = delete;

    // Shows the dialog and waits; the file chosen, or nothing when cancelled.
    std::optional<QString> Run();

    QFileDialog& dialog() { return *dialog_; }

    // Whether the program speaks Japanese: the locale that rules messages
    // (LC_ALL, LC_MESSAGES, LANG, the first one set) starts with "ja".
    static bool ProgramIsJapanese();

private:
    // Widens the columns of the detail view to what they show, and the
    // dialog with them as far as the screen allows.
    void FitColumns();

    std::unique_ptr<QTranslator> qtTranslator_;  // Qt's own, when installed on this system
    std::unique_ptr<FileDialogJapanese> ownTranslator_;
    std::unique_ptr<QFileDialog> dialog_;
};

}  // namespace orvane
