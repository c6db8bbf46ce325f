#include <QApplication>

#include "glimra/core/CommandLine.h"
#include "glimra/ui/CGlimraApp.h"
#include "platform/InfoOption.h"
#include "platform/qt/QtPump.h"

int main(int argc, char** argv)
{
    if (platform::InfoOption::Answer(argc, argv, "glimra",
                                     "usage: glimra PICTURE\n"
                                     "       glimra /FILE/FOLDER\n"
                                     "The picture viewer: shows a JPEG or bitmap picture and steps through the\n"
                                     "pictures of its folder.\n"))
        return 0;
    // Without a picture to show there is nothing to do, not even a window.
    // The picture starts decoding before Qt starts up.
    glimra::CGlimraApp viewer(glimra::CGlimraApp::DefaultServices());
    if (!viewer.ReadCommandLine(glimra::GlimraLineFromArguments(argc, argv)))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimra"));
    // Waits of the device link on this thread keep the window painting.
    platform::QtPump pump;
    viewer.CreateFrame();
    return app.exec();
}
