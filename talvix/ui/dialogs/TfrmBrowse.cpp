/*
 * Builds the fixed-size listing dialog: a search animation on the left, a wrapped waiting label
 * and an Abort button that WorkDialog wires up as the stop button. The animation runs only while
 * the dialog is visible. It starts again on each showing the program makes and stops when the
 * dialog hides.
 */
#include "talvix/ui/dialogs/TfrmBrowse.h"

#include <QLabel>
#include <QPushButton>

#include "talvix/settings/MLang.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/dialogs/AnimationView.h"
#include "talvix/ui/dialogs/DialogArt.h"

namespace talvix::ui {

TfrmBrowse::TfrmBrowse(const MLang& lang, QWidget* mainWindow) : WorkDialog(mainWindow, {})
{
    setObjectName(QStringLiteral("frmBrowse"));
    setFixedSize(kClientWidth, kClientHeight);

    auto* waitText = new QLabel(this);  // captioned from the tables
    waitText->setObjectName(QStringLiteral("lblWait"));
    waitText->setTextFormat(Qt::PlainText);
    waitText->setWordWrap(true);
    waitText->setGeometry(62, 8, 124, 46);

    animate_ = new AnimationView(this);
    animate_->setObjectName(QStringLiteral("Animate1"));
    animate_->setGeometry(8, 4, dialogart::kSearchFrameWidth, dialogart::kSearchFrameHeight);
    animate_->Load(dialogart::SearchFrames(), dialogart::kSearchFrameMs);

    auto* abort = new QPushButton(this);
    abort->setObjectName(QStringLiteral("btnAbort"));
    abort->setGeometry(58, 57, 76, 25);
    abort->setDefault(true);
    SetStopButton(abort);

    CaptionForm(lang, this);
    setWindowTitle(QString::fromStdString(lang.GetText("TI_BROWSE")));
}

void TfrmBrowse::Shown()
{
    // Plays frames 1 to kStopFrame (29). WorkDialog calls this on each non-spontaneous showing,
    // after it has disabled the main window.
    animate_->Play(1, kStopFrame);
}

void TfrmBrowse::Hiding()
{
    // Called from WorkDialog's hide handling, before the main window's saved enabled state is
    // given back.
    animate_->Stop();
}

}  // namespace talvix::ui
