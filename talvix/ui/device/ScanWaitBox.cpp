/*
 * Shows a fixed-size wait window with a progress bar and an optional Stop button, without
 * blocking, driven by a caller through the WaitView calls: ShowWait resets and shows it,
 * SetProgress moves the bar, Aborted reports a Stop press and CloseIfVisible hides it.
 */
#include "ScanWaitBox.h"

#include <algorithm>

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "talvix/ui/common/DialogWindow.h"
#include "talvix/ui/common/WidgetPlacement.h"

namespace talvix::ui {

ScanWaitBox::ScanWaitBox(QWidget* parent) : QDialog(parent)
{
    setObjectName("ScanWaitBox");
    setWindowFlags(DialogWindow::Flags());
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    layout->addWidget(bar_);
    layout->addWidget(stop_, 0, Qt::AlignHCenter);
    // Disabling the button makes a Stop press count once; Escape then does nothing more.
    connect(stop_, &QPushButton::clicked, this, [this] {
        aborted_ = true;
        stop_->setEnabled(false);
    });
    setFixedSize(252, 71);
}

void ScanWaitBox::reject()
{
    if (stop_->isVisible() && stop_->isEnabled())
        stop_->click();
}

void ScanWaitBox::ShowWait(QWidget* over, const QString& text, bool progress, bool stop)
{
    // An empty text keeps the previous title.
    if (!text.isEmpty())
        setWindowTitle(text);
    DialogWindow::FitTitle(*this);
    aborted_ = false;
    bar_->setValue(0);
    bar_->setVisible(progress);
    stop_->setVisible(stop);
    stop_->setEnabled(true);
    CentreOver(this, over);
    show();
    raise();
    // Lets the window paint before control returns to the caller.
    QCoreApplication::processEvents();
}

void ScanWaitBox::SetProgress(int percent)
{
    bar_->setValue(std::clamp(percent, 0, 100));
}

void ScanWaitBox::CloseIfVisible()
{
    if (isVisible())
        hide();
}

int ScanWaitBox::progress() const
{
    return bar_->value();
}

}  // namespace talvix::ui
