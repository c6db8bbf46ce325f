#pragma once
#include "talvix/cardops/CardResult.h"

#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <string>

namespace talvix {
class MLang;
}

namespace talvix::ui {

// The main window's error messages, worded from the program's tables: the
// message for a card operation's status and the reason no device can be
// used.
class ErrorMessages {
public:
    struct Message {
        QMessageBox::Icon icon = QMessageBox::Warning;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    };

    explicit ErrorMessages(const MLang& lang) : lang_(lang) {}

    // The message for status `code`. `text` says why no device is ready
    // (empty: the usual advice) or names the file a question is about;
    // `path` and `err` are the PC or card file a failure is about and the
    // system's error for it (empty, 0: none).
    Message ForStatus(uint32_t code, const QString& text, const std::string& path, int err) const;
    // The same for an operation's result.
    Message ForResult(const CardResult& result, const QString& text = {}) const
    {
        return ForStatus(result.status, text, result.path, result.err);
    }

    // Why no device can be used, when it is a local problem: the device
    // registry file at `registryPath` (empty: the usual one), or the port
    // `portPath` that failed to open with `portError`. Empty when the
    // registry is sound and the port opened (the device simply did not
    // answer).
    QString DeviceProblem(const std::string& registryPath, int portError, const std::string& portPath) const;

private:
    QString Text(const char* key) const;

    const MLang& lang_;
};

}  // namespace talvix::ui
