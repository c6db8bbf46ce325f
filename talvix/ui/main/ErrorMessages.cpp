/*
 * Turns card operation statuses and device setup failures into message box contents. ForStatus
 * looks the code up in StatusTexts, takes the icon from the entry's weight and the text from its
 * key, then appends the detail the entry names: code bytes in hex, a PC path with its system
 * error, a card path, the no-device reason, or a yes/no question. DeviceProblem checks the device
 * registry file first and only then explains a port open failure by its errno.
 */
#include "talvix/ui/main/ErrorMessages.h"

#include "platform/Cp932.h"
#include "platform/Registry.h"
#include "talvix/cardops/StatusTexts.h"
#include "talvix/serial/PortDiscovery.h"
#include "talvix/settings/MLang.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace talvix::ui {

QString ErrorMessages::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

ErrorMessages::Message ErrorMessages::ForStatus(uint32_t code, const QString& text, const std::string& path,
                                                int err) const
{
    Message m;
    // Both detail forms are built up front, each empty when its part is missing: the PC form shows
    // the path as is plus strerror(err), the card form shows the path through ToUtf8 after "M:".
    const QString pcDetail = (path.empty() ? QString() : "\n" + QString::fromStdString(path)) +
                             (err != 0 ? "\n" + QString::fromLocal8Bit(std::strerror(err)) : QString());
    const QString cardDetail = path.empty() ? QString() : "\nM:" + QString::fromStdString(platform::ToUtf8(path));
    const StatusTexts::Entry& entry = StatusTexts::For(code);
    m.text = Text(entry.key);
    switch (entry.weight) {
    case StatusTexts::Weight::Warning:
        m.icon = QMessageBox::Warning;
        break;
    case StatusTexts::Weight::Critical:
        m.icon = QMessageBox::Critical;
        break;
    case StatusTexts::Weight::Information:
        m.icon = QMessageBox::Information;
        break;
    }
    switch (entry.detail) {
    case StatusTexts::Detail::Command:
        // Bits 8 to 15 of the code as two upper-case hex digits; e.g. 0x00123400 gives " [34]".
        m.text += QStringLiteral(" [%1]").arg((code >> 8) & 0xFF, 2, 16, QChar('0')).toUpper() + cardDetail;
        break;
    case StatusTexts::Detail::Refusal:
        // Adds bits 16 to 23 before the command byte; e.g. 0x00123400 gives MSG_DEVERROR, then "
        // 12 [34]".
        m.text += " " + Text("MSG_DEVERROR") +
                  QStringLiteral(" %1").arg((code >> 16) & 0xFF, 2, 16, QChar('0')).toUpper() +
                  QStringLiteral(" [%1]").arg((code >> 8) & 0xFF, 2, 16, QChar('0')).toUpper() + cardDetail;
        break;
    case StatusTexts::Detail::NoDevice:
        // An empty `text` falls back to the usual MSG_NODEV2 advice.
        m.text += "\n" + (text.isEmpty() ? Text("MSG_NODEV2") : text);
        break;
    case StatusTexts::Detail::PcPath:
        m.text += pcDetail;
        break;
    case StatusTexts::Detail::CardPath:
        m.text += cardDetail;
        break;
    case StatusTexts::Detail::SaveOver:
        // The question puts the caller's text first, then the table text and MSG_SAVEOW2, and
        // offers Yes and No instead of Ok.
        m.text = text + "\n" + m.text + "\n" + Text("MSG_SAVEOW2");
        m.buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case StatusTexts::Detail::Code:
        // The whole code in at least four upper-case hex digits; e.g. 0x1f gives " [001F]".
        m.text += QStringLiteral(" [%1]").arg(code, 4, 16, QChar('0')).toUpper();
        break;
    case StatusTexts::Detail::None:
        break;
    }
    return m;
}

QString ErrorMessages::DeviceProblem(const std::string& registryPath, int portError, const std::string& portPath) const
{
    // Registry trouble is checked first: a missing, damaged or unreadable registry file is
    // reported whatever portError holds.
    const platform::Registry registry(registryPath);
    const QString file = QString::fromStdString(registry.path());
    int regErr = 0;
    switch (registry.Inspect(&regErr)) {
    case platform::Registry::FileState::Missing:
        return Text("MSG_NOREG") + "\n" + file + "\n" + Text("MSG_NODEV2");
    case platform::Registry::FileState::Damaged:
        return Text("MSG_BADREG") + "\n" + file;
    case platform::Registry::FileState::Unreadable:
        return Text("MSG_BADREG") + "\n" + file + "\n" + QString::fromLocal8Bit(std::strerror(regErr));
    case platform::Registry::FileState::Ok:
        break;
    }
    // Sound registry and an opened port: empty text, the case where the device simply did not
    // answer.
    if (portError == 0)
        return {};
    const QString port = QString::fromStdString(portPath);
    switch (portError) {
    // These three errors all mean there is no device behind the path and share one text.
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Text("MSG_NOPORT") + "\n" + port;
    case ENOTTY:
        return Text("MSG_NOTTY") + "\n" + port;
    case EIO:
        return Text("MSG_NOUART") + "\n" + port;
    // Besides the busy text, the other users of the port are named when PortDiscovery finds any.
    case EBUSY: {
        // Name the programs that hold the port, where /proc lets us see them.
        const std::string users = PortDiscovery().OtherPortUsers(portPath);
        return Text("MSG_PORTBUSY") + "\n" + port +
               (users.empty() ? QString() : "\n" + Text("MSG_PORTUSERS") + " " + QString::fromStdString(users));
    }
    case EACCES:
    case EPERM: {
        const QString group = QString::fromStdString(PortDiscovery::PortGroup(portPath));
        // Names the port's group from PortDiscovery::PortGroup and ends with the usermod command
        // that adds the current user to it.
        return Text("MSG_PORTPERM1") + group + Text("MSG_PORTPERM2") + "\n" + port + "\n\nsudo usermod -aG " + group +
               " $USER";
    }
    default:
        // Any other errno is shown with its strerror text.
        return Text("MSG_PORTERR") + "\n" + port + "\n" + QString::fromLocal8Bit(std::strerror(portError));
    }
}

}  // namespace talvix::ui
