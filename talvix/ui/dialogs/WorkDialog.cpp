#include "talvix/ui/dialogs/WorkDialog.h"

#include "talvix/ui/common/DialogWindow.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>

namespace talvix::ui {

WorkDialog::WorkDialog(QWidget* mainWindow, Qt::WindowFlags extraFlags)
    : QDialog(mainWindow, DialogWindow::Flags(extraFlags)), mainWindow_(mainWindow)
{
    setCursor(Qt::WaitCursor);
}

void WorkDialog::SetStopButton(QPushButton* button)
{
    stopButton_ = button;
    stopButton_->setCursor(Qt::ArrowCursor);
    connect(stopButton_, &QPushButton::clicked, this, &WorkDialog::PressStop);
}

void WorkDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;  // only a window brought back by the window system
    Showing();
    StopFlag().store(false);
    if (!saved_) {
        // The windows' own settings, not what a disabled parent imposes.
        savedMainEnabled_ = mainWindow_ == nullptr || !mainWindow_->testAttribute(Qt::WA_ForceDisabled);
        savedOtherEnabled_ = other_.isNull() || !other_->testAttribute(Qt::WA_ForceDisabled);
        saved_ = true;
    }
    if (mainWindow_ != nullptr)
        mainWindow_->setEnabled(false);
    if (!other_.isNull())
        other_->setEnabled(false);
    setEnabled(true);  // a child window is disabled with the main window otherwise
    Shown();
    if (stopButton_ != nullptr)
        stopButton_->setEnabled(true);
}

void WorkDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (event->spontaneous())
        return;
    Hiding();
    if (saved_) {
        if (mainWindow_ != nullptr)
            mainWindow_->setEnabled(savedMainEnabled_);
        if (!other_.isNull())
            other_->setEnabled(savedOtherEnabled_);
        saved_ = false;
    }
    if (stopButton_ != nullptr)
        stopButton_->setEnabled(true);
    Hidden();
}

void WorkDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange)
        DialogWindow::FitTitle(*this);
}

void WorkDialog::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous()) {
        // The user asked the window to close: stop the work, but keep the
        // dialog until the caller closes it when the work has ended.
        PressStop();
        event->ignore();
        return;
    }
    event->accept();
}

void WorkDialog::reject()
{
    PressStop();
}

void WorkDialog::PressStop()
{
    if (stopButton_ == nullptr || stopButton_->isHidden() || !stopButton_->isEnabled())
        return;
    StopFlag().store(true);
    stopButton_->setEnabled(false);
}

}  // namespace talvix::ui
