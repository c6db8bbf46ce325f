// Orvane: the suite's full-screen start menu.
#include <QApplication>

#include "orvane/ui/TfrmMain.h"
#include "platform/InfoOption.h"
#include "platform/InstanceLock.h"
#include "platform/ProgramPaths.h"

int main(int argc, char** argv)
{
    // When InfoOption::Answer reports that it has dealt with the command line (it gets the program
    // name and the usage text), the program ends with 0 before any lock, application object or
    // window exists.
    if (platform::InfoOption::Answer(argc, argv, "orvane",
                                     "usage: orvane\n"
                                     "The full-screen start menu of the picture programs, with the album\n"
                                     "title-screen tool.\n"))
        return 0;
    const std::string launcherFolder = platform::ProgramPaths::ProgramFolder();
    const std::string stateFolder = platform::ProgramPaths::StateFolder(launcherFolder, "orvane");

    // One Orvane at a time: a second one ends at once, silently.
    platform::InstanceLock lock;
    // The lock file sits in the state folder worked out just above, so the folders must be known
    // before the lock is tried.
    if (!lock.Acquire(stateFolder + "/orv.key"))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));

    // The fourth member stays empty here; the tests fill it with the path of a registry file of
    // their own.
    orvane::OrvaneSetup setup{launcherFolder, stateFolder, talvix::CProfile("orh10.ini", "orvane"), {}};
    orvane::TfrmMain frmMain(std::move(setup));
    frmMain.show();
    // The exit code is whatever the Qt event loop returns once the menu window closes.
    return app.exec();
}
