#include "glimra/core/FirstView.h"

#include <algorithm>

#include "glimra/core/ScrollMath.h"

namespace glimra {

bool PrepareFirstView(imaging::PartialPicture& picture, int32_t zoom, bool fit, int32_t roomWidth, int32_t roomHeight)
{
    if (fit) {
        int32_t w = 0, h = 0;
        FitPictureSize(picture.width(), picture.height(), roomWidth, roomHeight, w, h);
        return picture.Scaled(w, h) != nullptr;
    }
    zoom = std::clamp(zoom, 1, 4);
    return picture.EnsureRegion(0, 0, (roomWidth + zoom - 1) / zoom, (roomHeight + zoom - 1) / zoom);
}

}  // namespace glimra
