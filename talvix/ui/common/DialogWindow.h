#pragma once
#include <Qt>

class QWidget;

namespace talvix::ui {

// The window flags of Talvix's dialogs: a dialog window with a title bar and
// a close button and no minimise or maximise button. The close button must
// be asked for: without it the X11 window manager is told nothing about the
// window's functions and offers all of them, minimise and maximise too.
// Closing a dialog this way counts as its Cancel or Stop.
class DialogWindow {
public:
    static Qt::WindowFlags Flags(Qt::WindowFlags extra = {});

    // The width a window needs so that the window manager shows its whole
    // title beside the window icon and the close button: the title in a
    // bold, somewhat larger font than the window's, and room for the rest.
    static int TitleWidth(const QWidget& window);
    // Widens `window` (a fixed width too) to TitleWidth when it is narrower;
    // controls placed without a layout move right by half the added width.
    static void FitTitle(QWidget& window);
};

}  // namespace talvix::ui
