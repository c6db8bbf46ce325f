/*
 * Works out where a w×h picture goes in a cw×ch area. Actual size keeps the picture's own size,
 * centred, with negative offsets when it is larger. Fit to screen scales by the smaller of the two
 * ratios and centres along the other axis. Any other mode, or a size that is not positive, returns
 * the Placement as default-constructed.
 */
#include "rolla/core/SlidePlacement.h"

#include <cmath>

namespace rolla {

Placement PlacePicture(int16_t mode, int32_t w, int32_t h, int32_t cw, int32_t ch)
{
    Placement p;
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0)
        return p;
    if (mode == kActualSize) {
        p.draw = true;
        p.x = (cw - w) / 2;
        p.y = (ch - h) / 2;
        p.width = w;
        p.height = h;
        return p;
    }
    if (mode != kFitToScreen)
        return p;
    // E.g. 4000×3000 into 1920×1080: rw = 0.48 and rh = 0.36; rh is smaller, so the size is
    // 1440×1080 and x = (1920 − 1440) / 2 = 240.
    const double rw = double(cw) / double(w);
    const double rh = double(ch) / double(h);
    p.draw = true;
    // Equal ratios fill the area exactly, with no rounding.
    if (rw == rh) {
        p.width = cw;
        p.height = ch;
    } else if (rh < rw) {
        p.width = int32_t(std::round(w * rh));
        p.height = int32_t(std::round(h * rh));
        p.x = (cw - p.width) / 2;
    } else {
        // Width is the limit: the full width is used and the picture is centred vertically.
        p.width = cw;
        p.height = int32_t(std::round(h * rw));
        p.y = (ch - p.height) / 2;
    }
    return p;
}

}  // namespace rolla
