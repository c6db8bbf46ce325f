/*
 * Decodes, before display, what a fresh view shows first: the fitted whole picture, or the
 * top-left region a zoomed room covers.
 */
#include "glimra/core/FirstView.h"

#include <algorithm>

#include "glimra/core/ScrollMath.h"

namespace glimra {

bool PrepareFirstView(imaging::PartialPicture& picture, int32_t zoom, bool fit, int32_t roomWidth, int32_t roomHeight,
                      bool aside)
{
    if (fit) {
        int32_t w = 0, h = 0;
        FitPictureSize(picture.width(), picture.height(), roomWidth, roomHeight, w, h);
        return picture.Scaled(w, h) != nullptr;
    }
    zoom = std::clamp(zoom, 1, 4);
    // Rounded up: a 1001-pixel room at zoom 2 needs 501 picture pixels.
    const int32_t x1 = (roomWidth + zoom - 1) / zoom, y1 = (roomHeight + zoom - 1) / zoom;
    return aside ? picture.HoldRegion(0, 0, x1, y1) : picture.EnsureRegion(0, 0, x1, y1);
}

}  // namespace glimra
