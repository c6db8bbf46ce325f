/*
 * Shows a small wait dialog whose progress bar and Stop button are chosen per call; while it is
 * up, WorkDialog disables the main window and the device dialog behind it. Callers show it through
 * ShowWait, report through SetProgress, poll Aborted and close it with CloseIfVisible. Each
 * showing resets the title to the program title and sets the icon, and each hiding clears every
 * override cursor.
 */
#include "talvix/ui/dialogs/TfrmWait.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "talvix/settings/MLang.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/common/WidgetPlacement.h"

namespace talvix::ui {

TfrmWait::TfrmWait(const MLang& lang, QWidget* mainWindow) : WorkDialog(mainWindow, Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmWait"));
    setFixedSize(kClientWidth, kClientHeight);

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("Image1"));
    picture_->setProperty("talvixClass", "TImage");
    picture_->setGeometry(12, 8, 32, 32);

    auto* waitText = new QLabel(this);
    waitText->setObjectName(QStringLiteral("lblWait"));
    waitText->setTextFormat(Qt::PlainText);
    waitText->setText(QStringLiteral("Please wait..."));
    waitText->setGeometry(54, 8, 190, 18);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("PB1"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setGeometry(54, 29, 190, 12);

    auto* stop = new QPushButton(this);
    stop->setObjectName(QStringLiteral("btnAbort"));
    stop->setGeometry(88, 44, 76, 24);
    SetStopButton(stop);

    CaptionForm(lang, this);
    appTitle_ = QString::fromStdString(lang.GetText("TI_MAIN"));
}

void TfrmWait::ShowWait(const QString& text, bool progress, bool stop)
{
    progressBar_->setVisible(progress);
    // With Stop hidden, Escape and close requests do nothing, because WorkDialog's PressStop
    // ignores a hidden button.
    stopButton()->setVisible(stop);
    show();
    // After the showing, which titles the window with the application title,
    // so that a given text is what the user sees.
    if (!text.isEmpty())
        setWindowTitle(text);
    raise();
    // Lets the window appear and paint before the caller goes on with its work.
    QCoreApplication::processEvents();
}

void TfrmWait::ShowWait(QWidget* over, const QString& text, bool progress, bool stop)
{
    // Only this overload resets the bar, so calling the other one keeps the value shown before.
    progressBar_->setValue(0);
    CentreOver(this, over);
    ShowWait(text, progress, stop);
}

void TfrmWait::SetProgress(int percent)
{
    progressBar_->setValue(std::clamp(percent, 0, 100));
}

void TfrmWait::CloseIfVisible()
{
    if (isVisible())
        close();
}

void TfrmWait::Showing()
{
    picture_->setPixmap(AppIcons::Icon(AppIcons::Program).pixmap(32, 32));
    setWindowTitle(appTitle_);
}

void TfrmWait::Shown()
{
    QCoreApplication::processEvents();
}

void TfrmWait::Hidden()
{
    // restoreOverrideCursor removes one cursor level, so the loop removes them all, however many
    // were set.
    while (QApplication::overrideCursor() != nullptr)
        QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

}  // namespace talvix::ui
