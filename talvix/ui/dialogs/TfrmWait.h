#pragma once
#include "talvix/ui/common/WaitView.h"
#include "talvix/ui/dialogs/WorkDialog.h"

class QLabel;
class QProgressBar;

namespace talvix {
class MLang;
}

namespace talvix::ui {

// The general wait dialog ("frmWait"): the application icon, the waiting
// text, an optional progress bar and an optional Stop button. Shown modeless
// while a folder is made or an entry renamed on the card, and during the
// device scan. While shown, the main window and the device dialog are
// disabled; closing gives them back the enabled states they had.
class TfrmWait : public WorkDialog, public WaitView {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 252;
    static constexpr int kClientHeight = 71;

    TfrmWait(const MLang& lang, QWidget* mainWindow);

    // The device dialog, disabled like the main window while this is shown.
    void SetDeviceDialog(QWidget* deviceDialog) { BlockAlso(deviceDialog); }

    // A non-empty `text` becomes the title; shows or hides PB1 and Stop; shows
    // the dialog on top (where the caller placed it) and processes pending
    // events.
    void ShowWait(const QString& text, bool progress, bool stop);

    // WaitView: the same, centred over `over` first.
    void ShowWait(QWidget* over, const QString& text, bool progress, bool stop) override;
    void SetProgress(int percent) override;
    bool Aborted() const override { return StopFlag().load(); }
    void CloseIfVisible() override;

    // The stop flag (see WorkDialog) is the one the make-folder and rename
    // threads and the device scan poll.

    QProgressBar* PB1() const { return progressBar_; }

protected:
    void Showing() override;
    void Shown() override;
    void Hidden() override;

private:
    QLabel* picture_;
    QProgressBar* progressBar_;
    QString appTitle_;  // the program title of the tables, the title while no text is given
};

}  // namespace talvix::ui
