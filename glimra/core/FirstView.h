#pragma once
#include <cstdint>

#include "imaging/PartialPicture.h"

namespace glimra {

// Decodes the part of a picture a fresh view of it shows first, before it
// is shown: at a zoom of 1..4 the top-left part that fills a room of
// roomWidth x roomHeight display pixels; at "Fit to window" the whole
// picture at the DCT scale the fitted size needs. With `aside` (a picture
// not shown yet, a neighbour), the part at a zoom is held at its own size
// until the picture is shown, not in the memory of the whole picture.
// False when the picture turned out broken.
bool PrepareFirstView(imaging::PartialPicture& picture, int32_t zoom, bool fit, int32_t roomWidth, int32_t roomHeight,
                      bool aside = false);

}  // namespace glimra
