#pragma once
#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glimra/core/ViewerSettings.h"
#include "imaging/FileRotation.h"
#include "imaging/PartialPictureCache.h"

namespace glimra {

// What the viewer's windows use from outside: the decoded-picture cache,
// the organiser's settings, and the three hand-offs (starting a program,
// showing a message, sending a file to a device). The application fills in
// the real ones; tests put their own in.
struct ViewServices {
    std::shared_ptr<imaging::PartialPictureCache> cache = std::make_shared<imaging::PartialPictureCache>();
    ViewerSettings settings;
    // Starts a program and does not wait for it: the first entry names the
    // program, each further one is one argument as it stands.
    std::function<void(const std::vector<std::string>& args)> startProgram;
    // Shows a message box owned by `owner` (the view) with the given caption,
    // text and icon.
    std::function<void(QWidget* owner, const QString& caption, const QString& text, QMessageBox::Icon icon)>
        showMessage;
    // Sends one file to a device under its transfer name by the "Port Class"
    // given; returns the transfer result code (0..5).
    std::function<int(int32_t portClass, const std::string& file, const std::string& transferName)> sendPicture;
    // Turns a picture file (FileRotation's arguments and result); runs on a
    // worker thread.
    std::function<int(const std::string& source, const std::string& destination, int mode)> turnFile =
        imaging::FileRotation;
};

}  // namespace glimra
