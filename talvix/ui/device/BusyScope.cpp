/*
 * Disables a dialog and shows the wait cursor while any scope that shares its counter lives. Only
 * the first constructor and the last destructor act, and the dialog gets back its earlier enabled
 * state.
 */
#include "BusyScope.h"

#include <QApplication>
#include <QWidget>

namespace talvix::ui {

BusyScope::BusyScope(QWidget* dialog, int& counter) : dialog_(dialog), counter_(counter)
{
    if (counter_++ == 0) {
        wasEnabled_ = dialog_->isEnabled();
        dialog_->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

BusyScope::~BusyScope()
{
    if (--counter_ == 0) {
        QApplication::restoreOverrideCursor();
        dialog_->setEnabled(wasEnabled_);
    }
}

}  // namespace talvix::ui
