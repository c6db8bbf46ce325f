#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QMessageBox>

#include "glimra/core/CommandLine.h"
#include "glimra/ui/CGlimraApp.h"
#include "platform/InfoOption.h"
#include "platform/qt/QtPump.h"

namespace {

// Whether a message window can be seen: a display to show it on, and not
// one of Qt's platforms that draw into memory only.
bool CanShowWindows()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char** argv)
{
    if (platform::InfoOption::Answer(argc, argv, "glimra",
                                     "usage: glimra PICTURE\n"
                                     "       glimra /FILE/FOLDER\n"
                                     "The picture viewer: shows a JPEG or bitmap picture and steps through the\n"
                                     "pictures of its folder.\n"
                                     "\n"
                                     "Keys:\n"
                                     "  Ctrl+N, Right, Space, Page Down      next picture\n"
                                     "  Ctrl+B, Left, Backspace, Page Up     previous picture\n"
                                     "  Home, End                            first, last picture\n"
                                     "  F, F11                               Fit to window on or off\n"
                                     "The right mouse button offers 100 to 400 % and Fit to window.\n"))
        return 0;
    const glimra::GlimraArguments arguments = glimra::ReadGlimraArguments(argc, argv);
    // Without a picture to show there is nothing to do, not even a window.
    if (arguments.kind == glimra::GlimraArguments::Kind::kNothing)
        return 0;
    if (arguments.kind == glimra::GlimraArguments::Kind::kNoFile) {
        const std::string text = "cannot open '" + arguments.named + "': " + arguments.reason;
        std::fprintf(stderr, "glimra: %s\n", text.c_str());
        // Started from a file manager, nobody reads the error output.
        if (CanShowWindows()) {
            QApplication app(argc, argv);
            QMessageBox::warning(nullptr, QStringLiteral("Glimra"), QString::fromStdString(text));
        }
        return 1;
    }
    // The picture starts decoding before Qt starts up.
    glimra::CGlimraApp viewer(glimra::CGlimraApp::DefaultServices());
    if (!viewer.ReadCommandLine(arguments.line))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimra"));
    // Waits of the device link on this thread keep the window painting.
    platform::QtPump pump;
    viewer.CreateFrame();
    return app.exec();
}
