#pragma once
#include "imaging/Rgb32Image.h"

namespace imaging {

// The eight ways to lay a picture on its sides: turns and mirrorings.
// Applying them one after the other gives another of them, so a file's EXIF
// orientation and a turn asked for by the user become one operation.
class PictureTurn {
public:
    enum Op { kNone, kMirrorLeftRight, kMirrorTopBottom, kTranspose, kTransverse, kTurn90, kTurn180, kTurn270 };

    // The operation that makes a picture with EXIF orientation 1..8 upright
    // (anything else counts as 1).
    static Op FromExifOrientation(int orientation);

    // `first`, then `second`, as one operation.
    static Op Then(Op first, Op second);

    // Whether the operation swaps width and height.
    static bool SwapsSides(Op op);

    // Where pixel (x, y) of a width x height picture lands when the
    // operation is applied, as Apply places it.
    static void MapPoint(Op op, int32_t width, int32_t height, int32_t x, int32_t y, int32_t& outX, int32_t& outY);

    // The picture with the operation applied.
    static Rgb32Image Apply(const Rgb32Image& src, Op op);
};

}  // namespace imaging
