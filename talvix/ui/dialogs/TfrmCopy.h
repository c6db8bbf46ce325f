#pragma once
#include <QString>

#include "talvix/ui/dialogs/WorkDialog.h"

class QLabel;
class QProgressBar;

namespace talvix {
class MLang;
}

namespace talvix::ui {

class AnimationView;

// The progress dialog ("frmCopy") shown while files are copied from the
// card or written to it: the direction's animation, the folder line, the
// current file, a progress bar, the time left (copies from the card) and
// Cancel.
//
// Shown modeless by the caller (centred on the main window, `direction` set
// first) and closed by it once the card thread is done; while shown the main
// window is disabled. Cancel sets the stop flag, which the copy and write
// threads poll; the dialog stays until the caller closes it. A close asked
// for by the user (window manager, Escape) counts as Cancel, and so does the
// closing of the dialog.
class TfrmCopy : public WorkDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 436;
    static constexpr int kClientHeight = 148;
    static constexpr int kStopFrame = 10;

    TfrmCopy(const MLang& lang, QWidget* mainWindow);

    // 0 card to PC, 1 PC to card; set before showing.
    int direction = 0;

    // Sets the folder line from the last components of `source` and
    // `destination` (UTF-8; "/" or "\" separated). An empty argument keeps
    // the name shown before.
    void ShowFolders(const QString& source, const QString& destination);

    // The progress message: `file` is the current file's relative card path
    // (UTF-8), `percent` 0..100.
    void CopyProgress(const QString& file, int percent);
    // The same for a copy from the card, which also says how many seconds it
    // still needs (negative: not known yet).
    void CopyProgress(const QString& file, int percent, double secondsLeft);

    QString FolderLine() const;
    QString FileLine() const;
    int Percent() const;
    // "Time left: MM:SS" while a copy from the card runs; empty otherwise.
    QString TimeLeftLine() const;
    AnimationView* Animation() const { return animate_; }

protected:
    void Showing() override;
    void Shown() override;
    void Hiding() override;

private:
    void UpdateFolderLine();

    const MLang& lang_;
    QString fromText_;
    QString toText_;
    QString sourceName_;
    QString destinationName_;
    int loadedDirection_ = -1;

    AnimationView* animate_;
    QLabel* fileLine_;
    QLabel* folderLine_;
    QLabel* timeLeft_;
    QProgressBar* progressBar_;
};

}  // namespace talvix::ui
