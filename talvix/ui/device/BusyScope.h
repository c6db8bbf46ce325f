#pragma once

class QWidget;

namespace talvix::ui {

// While a dialog talks to the line, the serial waits run the event loop: the
// dialog then takes no input and shows the busy cursor. Scopes nest through
// the dialog's counter; the outermost one restores the dialog.
class BusyScope {
public:
    BusyScope(QWidget* dialog, int& counter);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QWidget* dialog_;
    int& counter_;
    bool wasEnabled_ = true;
};

}  // namespace talvix::ui
