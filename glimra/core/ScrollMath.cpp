/*
 * Pure arithmetic behind the viewer frame's scrolling and sizing, with no window-system calls.
 * ScrollMaximum and ScrollTarget turn a scroll request into a position clamped to 0..max.
 * FitClientSize picks the client size a picture asks for, and LayoutBars then decides the scroll
 * bars and the frame size from the sizes the frame actually got. FitPictureSize scales a picture
 * down for Fit to window, and every window measurement comes in through FrameGeometry.
 */
#include "glimra/core/ScrollMath.h"

#include <algorithm>

namespace glimra {

int32_t ScrollMaximum(int32_t displaySize, int32_t clientSize)
{
    // Widened to 64 bits so the subtraction cannot overflow before the clamp; 300 - 700 = -400
    // gives 0.
    const int64_t max = int64_t(displaySize) - int64_t(clientSize);
    return max > 0 ? int32_t(max) : 0;
}

bool ScrollTarget(ScrollCode code, int32_t cur, int32_t max, int32_t thumb, int32_t& target)
{
    switch (code) {
    case ScrollCode::kLineUp:
        target = cur > kScrollLine ? cur - kScrollLine : 0;
        return true;
    case ScrollCode::kLineDown:
        // Comparing cur with max - 5 keeps the sum from passing max: with cur 3 and max 6, 3 is
        // not below 1, so the target is 6.
        target = cur < max - kScrollLine ? cur + kScrollLine : max;
        return true;
    case ScrollCode::kPageUp:
        target = cur > kScrollPage ? cur - kScrollPage : 0;
        return true;
    case ScrollCode::kPageDown:
        target = cur < max - kScrollPage ? cur + kScrollPage : max;
        return true;
    case ScrollCode::kThumbPosition:
        target = uint32_t(thumb) > uint32_t(max) ? max : thumb;
        return true;
    default:
        return false;
    }
}

void FitClientSize(const FrameGeometry& g, int32_t w, int32_t h, int32_t& clientWidth, int32_t& clientHeight)
{
    // nw and nh are the frame's parts outside the client, such as border and toolbar; 400 - 380 =
    // 20.
    const int32_t nw = g.frameWidth - g.clientWidth;
    const int32_t nh = g.frameHeight - g.clientHeight;
    if (w < g.minClientWidth)
        w = g.minClientWidth;
    // The client keeps w while frameLeft + w stays inside the desktop, otherwise it gets what
    // remains: desktop 800, left 10 and nw 20 give 770.
    clientWidth = g.frameLeft + w < g.desktopWidth ? w : g.desktopWidth - g.frameLeft - nw;
    clientHeight = g.frameTop + h < g.desktopHeight ? h : g.desktopHeight - g.frameTop - nh;
    // A frame lying past the desktop's edge would leave a negative remainder.
    if (clientWidth < 0)
        clientWidth = 0;
    if (clientHeight < 0)
        clientHeight = 0;
}

BarLayout LayoutBars(const FrameGeometry& g, int32_t w, int32_t h)
{
    BarLayout b;
    const int32_t cw = g.clientWidth, ch = g.clientHeight;
    // Both bars show here and resizeFrame stays false, so the frame keeps its size.
    if (cw < w && ch < h) {
        b.horizontal = b.vertical = true;
        return b;
    }
    b.resizeFrame = true;
    b.frameWidth = g.frameWidth;
    b.frameHeight = g.frameHeight;
    if (cw < w) {
        b.horizontal = true;
    } else {
        // Non-client width plus the picture width, at least minClientWidth: 640 - 600 + max(200,
        // 330) = 370.
        b.frameWidth = g.frameWidth - cw + std::max(w, g.minClientWidth);
    }
    if (ch < h) {
        b.vertical = true;
    } else {
        b.frameHeight = g.frameHeight - ch + h;
    }
    return b;
}

void FitPictureSize(int32_t pw, int32_t ph, int32_t maxWidth, int32_t maxHeight, int32_t& w, int32_t& h)
{
    w = pw;
    h = ph;
    if (pw <= 0 || ph <= 0)
        return;
    // A zero or negative box counts as 1, so a 0 x 0 box still gives a 1 x 1 result.
    maxWidth = std::max<int32_t>(maxWidth, 1);
    maxHeight = std::max<int32_t>(maxHeight, 1);
    if (pw <= maxWidth && ph <= maxHeight)
        return;
    // The side that is the tighter fit sets the scale; the other is rounded down.
    if (int64_t(pw) * maxHeight >= int64_t(ph) * maxWidth) {
        // 4000x3000 into 1000x1000: 4000*1000 >= 3000*1000, so the width is 1000 and the height
        // 3000*1000/4000 = 750.
        w = maxWidth;
        h = int32_t(int64_t(ph) * maxWidth / pw);
    } else {
        h = maxHeight;
        w = int32_t(int64_t(pw) * maxHeight / ph);
    }
    // The rounded side can reach 0. For example, 10x5000 into 300x100 gives a width of 10*100/5000
    // = 0, which is raised to 1.
    w = std::max<int32_t>(w, 1);
    h = std::max<int32_t>(h, 1);
}

}  // namespace glimra
