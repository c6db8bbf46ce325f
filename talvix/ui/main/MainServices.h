#pragma once
#include <QMessageBox>
#include <QString>

#include <functional>

namespace talvix::ui {

// What Talvix's main window hands to the outside world. The program leaves
// them empty and gets the working defaults; tests put their own in.
struct MainServices {
    using MessageFn =
        std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&, QMessageBox::StandardButtons)>;
    // Shows a message; default: a message box over the window.
    MessageFn messageBox;
    // Asks for the copy's destination folder; empty: the user gave up.
    // Default: the folder picker.
    std::function<QString(const QString& initial, const QString& title)> pickFolder;
    // Shows the folder a copy went to; default: the desktop's file manager.
    // False when it could not be shown.
    std::function<bool(const QString& folder)> openFolder;
    // Offers the device selection; default: the device dialog, modal.
    std::function<void()> deviceDialog;
};

}  // namespace talvix::ui
