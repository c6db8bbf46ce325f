#include "talvix/ui/main/ErrorMessages.h"

#include "platform/Cp932.h"
#include "platform/Registry.h"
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
    const QString pcDetail = (path.empty() ? QString() : "\n" + QString::fromStdString(path)) +
                             (err != 0 ? "\n" + QString::fromLocal8Bit(std::strerror(err)) : QString());
    const QString cardDetail = path.empty() ? QString() : "\nM:" + QString::fromStdString(platform::ToUtf8(path));
    switch (code & 0xFF) {
    case 1:
        m.text = Text("MSG_COMERR") + QStringLiteral(" [%1]").arg((code >> 8) & 0xFF, 2, 16, QChar('0')).toUpper();
        break;
    case 2:
        m.text = Text("MSG_NODEV1") + "\n" + (text.isEmpty() ? Text("MSG_NODEV2") : text);
        break;
    case 3:
        m.text = Text("MSG_NOSPACE");
        break;
    case 4:
        m.text = text + "\n" + Text("MSG_SAVEOW1") + "\n" + Text("MSG_SAVEOW2");
        m.icon = QMessageBox::Information;
        m.buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case 5:
        m.text = Text("MSG_NOSUPORT");
        m.icon = QMessageBox::Critical;
        break;
    case 6:
        m.text = Text("MSG_NOCARD");
        m.icon = QMessageBox::Critical;
        break;
    case 7:
        m.text = Text("MSG_NOFORMAT");
        m.icon = QMessageBox::Critical;
        break;
    case 8:
        m.text = Text("MSG_NOBLOCK");
        m.icon = QMessageBox::Critical;
        break;
    case 9:
        m.text = Text("MSG_PCFILE") + pcDetail;
        break;
    case 0x0A:
        m.text = Text("MSG_PCFOLDER") + pcDetail;
        break;
    case 0x0B:
        m.text = Text("MSG_TOOMANY");
        break;
    case 0x0C:
        m.text = Text("MSG_NOTHREAD");
        m.icon = QMessageBox::Critical;
        break;
    case 0x0D:
        m.text = Text("MSG_LOCKED");
        break;
    case 0x0E:
        m.text = Text("MSG_FOLDERLIMIT") + cardDetail;
        break;
    case 0x0F:
        m.text = Text("MSG_VERIFY") + cardDetail;
        m.icon = QMessageBox::Critical;
        break;
    case 0x10:
        m.text = Text("MSG_PORTGONE");
        break;
    case 0x11:
        m.text = Text("MSG_LINENOISE");
        break;
    case 0xFF:
        m.text = Text("MSG_ABORT");
        m.icon = QMessageBox::Information;
        break;
    default:
        m.text = Text("MSG_FAILED") + QStringLiteral(" [%1]").arg(code, 4, 16, QChar('0')).toUpper();
        m.icon = QMessageBox::Critical;
        break;
    }
    return m;
}

QString ErrorMessages::DeviceProblem(const std::string& registryPath, int portError, const std::string& portPath) const
{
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
    if (portError == 0)
        return {};
    const QString port = QString::fromStdString(portPath);
    switch (portError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Text("MSG_NOPORT") + "\n" + port;
    case ENOTTY:
        return Text("MSG_NOTTY") + "\n" + port;
    case EIO:
        return Text("MSG_NOUART") + "\n" + port;
    case EBUSY: {
        // Name the programs that hold the port, where /proc lets us see them.
        const std::string users = PortDiscovery().OtherPortUsers(portPath);
        return Text("MSG_PORTBUSY") + "\n" + port +
               (users.empty() ? QString() : "\n" + Text("MSG_PORTUSERS") + " " + QString::fromStdString(users));
    }
    case EACCES:
    case EPERM: {
        const QString group = QString::fromStdString(PortDiscovery::PortGroup(portPath));
        return Text("MSG_PORTPERM1") + group + Text("MSG_PORTPERM2") + "\n" + port + "\n\nsudo usermod -aG " + group +
               " $USER";
    }
    default:
        return Text("MSG_PORTERR") + "\n" + port + "\n" + QString::fromLocal8Bit(std::strerror(portError));
    }
}

}  // namespace talvix::ui
