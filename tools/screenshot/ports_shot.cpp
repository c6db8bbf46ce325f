// Shows the port dialog or the device dialog on the real display with two
// USB serial adapters present (a fake sysfs and /dev tree in a temporary
// folder) and mapped to COM 1 and COM 2, for the screenshot script.
//
//   talvix_ports_shot ports|device|device-list
//
// "device-list" opens the device dialog's port list. The program prints
// "root <folder>" (the fake machine), then once the window is on the screen
// "port <n> <text>" for what COM n shows and "ready 0x<window id>", and
// stays until its standard input ends (or two minutes pass), then removes
// its temporary folder and ends.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ProgramPaths.h"
#include "platform/qt/QtPump.h"
#include "talvix/serial/CSelkIO.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/PortDiscovery.h"
#include "talvix/serial/SelkSys.h"
#include "talvix/serial/SerialPortMap.h"
#include "talvix/serial/tests/FakeSerialMachine.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/device/TfrmPorts.h"
#include "talvix/ui/device/TfrmSelkDev.h"

namespace {

const char* const kFtdiId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const char* const kProlificId = "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0";

// Two adapters and one built-in port, as a laptop with a docking station
// and two cables plugged in would show them.
void BuildMachine(talvix::testing::FakeSerialMachine& machine)
{
    machine.AddUsb("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A50285BI");
    machine.Link(std::string("dev/serial/by-id/") + (kFtdiId + 18), "../../ttyUSB0");
    machine.AddUsb("ttyUSB1", "1-4", "Prolific Technology Inc.", "USB-Serial Controller D", "");
    machine.Link(std::string("dev/serial/by-id/") + (kProlificId + 18), "../../ttyUSB1");
    machine.AddBuiltIn("ttyS0", "4");
}

int Usage()
{
    std::fputs("usage: talvix_ports_shot ports|device|device-list\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Usage();
    const std::string mode = argv[1];
    if (mode != "ports" && mode != "device" && mode != "device-list")
        return Usage();

    // The fake machine and a registry of this run's own: nothing of the
    // user's set-up is read or changed.
    talvix::testing::FakeSerialMachine machine;
    BuildMachine(machine);
    const std::string registry = machine.root() + "/machine.reg";
    ::setenv("MARLO_REGISTRY", registry.c_str(), 1);
    const talvix::SerialPortMap map(registry);
    if (!map.SetDevicePath(1, kFtdiId) || !map.SetDevicePath(2, kProlificId)) {
        std::fprintf(stderr, "talvix_ports_shot: cannot write %s\n", registry.c_str());
        return 1;
    }

    std::printf("root %s\n", machine.root().c_str());
    std::fflush(stdout);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvix"));
    platform::QtPump pump;

    const std::string folder = platform::ProgramPaths::ProgramFolder();
    talvix::MLang lang;
    lang.SelectLanguage();
    if (!lang.LoadStyleTable(platform::ProgramPaths::DataFilePath(folder, "tv10.sty")) ||
        !lang.LoadCaptionTable(platform::ProgramPaths::DataFilePath(folder, "tv10.cpt"))) {
        std::fprintf(stderr, "talvix_ports_shot: the text tables are missing in %s\n", folder.c_str());
        return 1;
    }

    talvix::CSelkIO io;
    talvix::CSelkReg reg;
    talvix::SelkSys sys(io);
    talvix::DeviceList list(io, sys, reg);
    std::unique_ptr<QDialog> dialog;
    if (mode == "ports") {
        auto ports = std::make_unique<talvix::ui::TfrmPorts>(lang, map, talvix::PortDiscovery(machine.root()));
        ports->Load();
        dialog = std::move(ports);
    } else {
        auto device = std::make_unique<talvix::ui::TfrmSelkDev>(lang, list);
        device->SetPortDiscovery(talvix::PortDiscovery(machine.root()));
        dialog = std::move(device);
    }
    dialog->show();

    // Ready once the window is exposed (and its list is open, when asked).
    auto* ready = new QTimer(&app);
    ready->setInterval(50);
    QObject::connect(ready, &QTimer::timeout, &app, [&] {
        QWindow* window = dialog->windowHandle();
        if (window == nullptr || !window->isExposed())
            return;
        ready->stop();
        QWidget* shown = dialog.get();
        for (int com = 1; com <= 2; ++com) {
            QString text;
            if (auto* ports = qobject_cast<talvix::ui::TfrmPorts*>(dialog.get()))
                text = ports->PortBox(com)->currentText();
            else if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbCom")))
                text = box->itemData(com, Qt::ToolTipRole).toString();  // what its open list shows
            std::printf("port %d %s\n", com, text.toUtf8().constData());
        }
        std::fflush(stdout);
        if (mode == "device-list") {
            if (auto* com = dialog->findChild<QComboBox*>(QStringLiteral("cbCom"))) {
                com->showPopup();
                shown = com->view()->window();
            }
        }
        QTimer::singleShot(200, &app, [shown] {
            std::printf("ready 0x%llx\n", static_cast<unsigned long long>(shown->winId()));
            std::fflush(stdout);
        });
    });
    ready->start();

    // The end of standard input (the script is done) ends the program.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            input.setEnabled(false);
        QApplication::quit();
    });
    QTimer::singleShot(120000, &app, [] { QApplication::quit(); });

    const int result = app.exec();
    dialog.reset();
    io.Close();
    return result;
}
