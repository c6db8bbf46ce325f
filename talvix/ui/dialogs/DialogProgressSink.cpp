/*
 * Passes copy progress from the card threads to the copy dialog, converting each CP932 card path
 * to UTF-8 for a QString and having the invoker run the dialog update on the UI thread.
 */
#include "talvix/ui/dialogs/DialogProgressSink.h"

#include <QString>

#include "platform/Cp932.h"
#include "platform/qt/UiInvoker.h"
#include "talvix/ui/dialogs/TfrmCopy.h"

namespace talvix::ui {

DialogProgressSink::DialogProgressSink(TfrmCopy& dialog, const platform::UiInvoker& invoker)
    : dialog_(dialog), invoker_(invoker)
{}

void DialogProgressSink::CopyProgress(const std::string& cardPath, int percent)
{
    const QString file = QString::fromStdString(platform::ToUtf8(cardPath));
    // Capturing file by reference holds only because the calling thread waits in Send until the
    // update has run.
    invoker_.Send([this, &file, percent] { dialog_.CopyProgress(file, percent); });
}

void DialogProgressSink::CopyProgressLeft(const std::string& cardPath, int percent, double secondsLeft)
{
    const QString file = QString::fromStdString(platform::ToUtf8(cardPath));
    invoker_.Send([this, &file, percent, secondsLeft] { dialog_.CopyProgress(file, percent, secondsLeft); });
}

}  // namespace talvix::ui
