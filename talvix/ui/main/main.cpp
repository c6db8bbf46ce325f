// Talvix, the card browser: the main window over the card of the current
// device.
#include "platform/InfoOption.h"
#include "platform/qt/QtPump.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/main/TfrmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (platform::InfoOption::Answer(argc, argv, "talvix",
                                     "usage: talvix\n"
                                     "The card browser: shows the memory card of the current device on the\n"
                                     "serial line as a folder tree and a file list, and copies from and to it.\n"
                                     "See also tvcard --help for the same from the command line.\n"))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvix"));
    QApplication::setWindowIcon(talvix::ui::AppIcons::Icon(talvix::ui::AppIcons::Program));
    // Every wait for the device keeps the windows answering.
    platform::QtPump pump;

    talvix::ui::TfrmMain frmMain;
    if (!frmMain.Create())
        return 0;  // another copy runs
    frmMain.show();
    return app.exec();
}
