/*
 * Answers an info option with the usage text and stops; otherwise reads the slide show's arguments
 * and runs one full-screen slide show window in a Qt event loop until it closes.
 */
#include <QApplication>

#include "platform/InfoOption.h"
#include "rolla/core/RollaCommandLine.h"
#include "rolla/ui/SlideShowWindow.h"

int main(int argc, char** argv)
{
    if (platform::InfoOption::Answer(argc, argv, "rolla",
                                     "usage: rolla.mod [--take-list LIST] /INDEXFILE/FOLDER/MODE/INTERVAL\n"
                                     "The slide show: shows the pictures named in FOLDER's index file full-screen,\n"
                                     "MODE 0 at actual size or 1 fitted to the screen, one every INTERVAL\n"
                                     "milliseconds, until a click.\n"
                                     "  --take-list LIST  show the names in LIST (one a line, in FOLDER) instead\n"
                                     "                    of the index file, and remove LIST once read\n"))
        return 0;
    rolla::SlideShowArgs args;
    // A line that does not parse still ends with status 0, before any Qt application or window
    // exists.
    if (!rolla::ReadRollaArguments(argc, argv, args))
        return 0;
    QApplication app(argc, argv);
    rolla::SlideShowWindow window(args);
    window.Create();
    return app.exec();
}
