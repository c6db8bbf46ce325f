// A small program to try the device dialog and the two monitors by hand,
// for example against selksim: map COM1 to the emulator's line in the
// registry file ($MARLO_REGISTRY) and press "Devices...".
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/qt/QtPump.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/serial/CSelkIO.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/DeviceList.h"
#include "talvix/serial/SelkSys.h"
#include "platform/ProgramPaths.h"
#include "talvix/settings/CProfile.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/device/TfrmFileMon.h"
#include "talvix/ui/device/TfrmMonitor.h"
#include "talvix/ui/device/TfrmSelkDev.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::QtPump pump;

    talvix::CProfile profile;
    talvix::MLang lang;
    // The style and caption tables are read from the data folder under the profile's program
    // folder after the language is selected, and the device dialog below takes this lang.
    lang.SelectLanguage();
    lang.LoadStyleTable(platform::ProgramPaths::DataFilePath(profile.programFolder(), "tv10.sty"));
    lang.LoadCaptionTable(platform::ProgramPaths::DataFilePath(profile.programFolder(), "tv10.cpt"));
    // The device list, the file transfer object and the SELK monitor are all handed this one io.
    talvix::CSelkIO io;
    talvix::CSelkReg reg;
    talvix::SelkSys sys(io);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Talvix devices"));
    talvix::DeviceList list(io, sys, reg);
    talvix::ui::TfrmSelkDev devices(lang, list, &window);
    talvix::FileOpe ope(io, list);
    talvix::ui::TfrmMonitor monitor(&window);
    monitor.SetSelkIO(&io);
    talvix::ui::TfrmFileMon fileMonitor(ope, profile, &window);

    // The layout and buttons are made with new and belong to the window, which deletes them.
    auto* layout = new QVBoxLayout(&window);
    auto* choose = new QPushButton(QStringLiteral("Devices..."), &window);
    auto* selk = new QPushButton(QStringLiteral("SELK Monitor"), &window);
    auto* xfer = new QPushButton(QStringLiteral("File Transfer Monitor"), &window);
    layout->addWidget(choose);
    layout->addWidget(selk);
    layout->addWidget(xfer);
    // Each button shows one of the objects above, and with the window as context the connections
    // end with it.
    QObject::connect(choose, &QPushButton::clicked, &window, [&] { devices.ShowCentred(&window); });
    QObject::connect(selk, &QPushButton::clicked, &window, [&] { monitor.show(); });
    QObject::connect(xfer, &QPushButton::clicked, &window, [&] { fileMonitor.show(); });
    window.show();
    // The device list is loaded once the window is shown and before the event loop starts.
    devices.LoadDevices();
    const int result = app.exec();
    // The line is closed after the event loop returns, and the loop's result becomes the exit
    // code.
    io.Close();
    return result;
}
