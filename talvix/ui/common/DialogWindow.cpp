#include "talvix/ui/common/DialogWindow.h"

#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QWidget>

#include <cmath>

namespace talvix::ui {

namespace {

// The window icon, the close button and the frame's borders and paddings.
constexpr int kTitleBarRest = 96;
// Title fonts of window managers are often bold and larger than the
// windows' own font.
constexpr double kTitleFontScale = 1.2;

}  // namespace

Qt::WindowFlags DialogWindow::Flags(Qt::WindowFlags extra)
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | extra;
}

int DialogWindow::TitleWidth(const QWidget& window)
{
    QFont font = window.font();
    font.setBold(true);
    const int text = QFontMetrics(font).horizontalAdvance(window.windowTitle());
    return static_cast<int>(std::ceil(text * kTitleFontScale)) + kTitleBarRest;
}

void DialogWindow::FitTitle(QWidget& window)
{
    const int wanted = TitleWidth(window);
    const int extra = wanted - window.width();
    if (extra <= 0)
        return;
    if (window.layout() == nullptr) {
        // Controls placed by hand stay centred as they were designed.
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                child->move(child->x() + extra / 2, child->y());
    }
    if (window.minimumWidth() == window.maximumWidth())
        window.setFixedWidth(wanted);
    else
        window.resize(wanted, window.height());
}

}  // namespace talvix::ui
