/*
 * Restores and saves a top-level widget's place and size in the profile, under the widget's object
 * name, and centres one window over another. Every size exchanged is the outer frame geometry.
 * RestoreFormPlacement chooses the place from the stored values, the current geometry and the
 * screen's work area. Restore then subtracts the frame's extra size to get back a client size,
 * while move takes the outer top-left.
 */
#include "WidgetPlacement.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "talvix/settings/CProfile.h"
#include "talvix/settings/FormPlacement.h"

namespace talvix::ui {

namespace {

// Falls back to the primary screen when the widget is null or has no screen. The result can still
// be null when there is no screen at all.
QScreen* ScreenOf(const QWidget* widget)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The frame's extra size around the client area (zero before the window
// was first shown, or on platforms without frames).
QSize FrameExtra(const QWidget* form)
{
    const QRect outer = form->frameGeometry();
    const QRect inner = form->geometry();
    return QSize(outer.width() - inner.width(), outer.height() - inner.height());
}

}  // namespace

void RestoreWidgetPlacement(const CProfile& profile, QWidget* form, bool sizeable)
{
    if (!form)
        return;
    QScreen* screen = ScreenOf(form);
    const QRect outer = form->frameGeometry();
    FormGeometry current{outer.left(), outer.top(), outer.width(), outer.height()};
    WorkArea area;
    int screenWidth = current.width;
    int screenHeight = current.height;
    if (screen) {
        const QRect avail = screen->availableGeometry();
        // The work area is passed as edges, with the far ones at left plus width and top plus
        // height. For example, a 1920x1040 area at 0,0 gives 0,0,1920,1040.
        area = WorkArea{avail.left(), avail.top(), avail.left() + avail.width(), avail.top() + avail.height()};
        screenWidth = screen->geometry().width();
        screenHeight = screen->geometry().height();
    } else {
        // With no screen, the form's own outer size stands in for both the screen and the work
        // area.
        area = WorkArea{0, 0, screenWidth, screenHeight};
    }
    const FormGeometry placed = RestoreFormPlacement(profile, form->objectName().toStdString(), sizeable, current, area,
                                                     screenWidth, screenHeight);
    // Only sizeable forms are resized, and only when the size changed. The stored size is the
    // outer one, so the frame is subtracted, and max(1, ...) keeps both sides positive.
    if (sizeable && (placed.width != current.width || placed.height != current.height)) {
        const QSize extra = FrameExtra(form);
        form->resize(std::max(1, placed.width - extra.width()), std::max(1, placed.height - extra.height()));
    }
    form->move(placed.left, placed.top);
}

bool SaveWidgetPlacement(CProfile& profile, const QWidget* form)
{
    if (!form)
        return false;
    // The outer rectangle is saved, which is the same kind of geometry Restore reads as current.
    const QRect outer = form->frameGeometry();
    const bool saved = SaveFormPlacement(profile, form->objectName().toStdString(),
                                         FormGeometry{outer.left(), outer.top(), outer.width(), outer.height()});
    // Let pending window work run once, as after any placement change.
    QCoreApplication::processEvents();
    return saved;
}

void CentreOver(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    const QSize size = window->frameGeometry().size();
    QRect target;
    // A hidden owner's geometry is ignored, so the window is centred on the work area of its own
    // screen instead.
    if (over && over->isVisible())
        target = over->frameGeometry();
    QScreen* screen = ScreenOf(over && over->isVisible() ? over : window);
    const QRect avail = screen ? screen->availableGeometry() : QRect();
    if (!target.isValid())
        target = avail;
    // Without a visible owner and a screen, target stays invalid and the window is left where it
    // is.
    if (!target.isValid()) {
        return;
    }
    // For example, an owner frame at 100,100 of 400x300 and a 100x50 window give left 250 and top
    // 225.
    int left = target.left() + (target.width() - size.width()) / 2;
    int top = target.top() + (target.height() - size.height()) / 2;
    if (avail.isValid()) {
        // Clamping keeps the window inside the work area. When the window is larger than the area,
        // the outer max puts it at the area's left or top edge.
        left = std::max(avail.left(), std::min(left, avail.left() + avail.width() - size.width()));
        top = std::max(avail.top(), std::min(top, avail.top() + avail.height() - size.height()));
    }
    window->move(left, top);
}

}  // namespace talvix::ui
