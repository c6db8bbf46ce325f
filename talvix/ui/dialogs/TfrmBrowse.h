#pragma once
#include "talvix/ui/dialogs/WorkDialog.h"

namespace talvix {
class MLang;
}

namespace talvix::ui {

class AnimationView;

// The listing dialog ("frmBrowse"), shown modeless while the card is read:
// the folder-search animation, the waiting text and Abort. While shown the
// main window is disabled. Abort sets the abort flag that the listing
// thread polls; a close asked for by the user counts as Abort, and the
// caller closes the dialog when the listing is over.
class TfrmBrowse : public WorkDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 192;
    static constexpr int kClientHeight = 86;
    static constexpr int kStopFrame = 29;

    TfrmBrowse(const MLang& lang, QWidget* mainWindow);

    AnimationView* Animation() const { return animate_; }

protected:
    void Shown() override;
    void Hiding() override;

private:
    AnimationView* animate_;
};

}  // namespace talvix::ui
