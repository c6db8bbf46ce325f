#include "imaging/PictureTurn.h"

namespace imaging {

namespace {

// Each operation as a matrix on coordinates about the picture's centre, x to
// the right and y downwards: (x, y) goes to (a x + b y, c x + d y).
struct Matrix {
    int a, b, c, d;
    bool operator==(const Matrix&) const = default;
};

constexpr Matrix kMatrices[] = {
    {1, 0, 0, 1},    // none
    {-1, 0, 0, 1},   // mirror left-right
    {1, 0, 0, -1},   // mirror top-bottom
    {0, 1, 1, 0},    // transpose
    {0, -1, -1, 0},  // transverse
    {0, -1, 1, 0},   // 90 degrees clockwise
    {-1, 0, 0, -1},  // 180 degrees
    {0, 1, -1, 0},   // 270 degrees clockwise
};

}  // namespace

PictureTurn::Op PictureTurn::FromExifOrientation(int orientation)
{
    switch (orientation) {
    case 2:
        return kMirrorLeftRight;
    case 3:
        return kTurn180;
    case 4:
        return kMirrorTopBottom;
    case 5:
        return kTranspose;
    case 6:
        return kTurn90;
    case 7:
        return kTransverse;
    case 8:
        return kTurn270;
    default:
        return kNone;
    }
}

PictureTurn::Op PictureTurn::Then(Op first, Op second)
{
    const Matrix& f = kMatrices[first];
    const Matrix& s = kMatrices[second];
    const Matrix m{s.a * f.a + s.b * f.c, s.a * f.b + s.b * f.d, s.c * f.a + s.d * f.c, s.c * f.b + s.d * f.d};
    for (int op = kNone; op <= kTurn270; ++op)
        if (kMatrices[op] == m)
            return Op(op);
    return kNone;  // not reached: the eight form a closed group
}

bool PictureTurn::SwapsSides(Op op)
{
    return kMatrices[op].a == 0;
}

void PictureTurn::MapPoint(Op op, int32_t width, int32_t height, int32_t x, int32_t y, int32_t& outX, int32_t& outY)
{
    const Matrix& m = kMatrices[op];
    const int64_t outWidth = SwapsSides(op) ? height : width;
    const int64_t outHeight = SwapsSides(op) ? width : height;
    const int64_t cx = 2 * int64_t(x) + 1 - width;
    const int64_t cy = 2 * int64_t(y) + 1 - height;
    outX = int32_t((m.a * cx + m.b * cy + outWidth - 1) / 2);
    outY = int32_t((m.c * cx + m.d * cy + outHeight - 1) / 2);
}

Rgb32Image PictureTurn::Apply(const Rgb32Image& src, Op op)
{
    if (op == kNone)
        return src;
    const Matrix& m = kMatrices[op];
    Rgb32Image out;
    out.width = SwapsSides(op) ? src.height : src.width;
    out.height = SwapsSides(op) ? src.width : src.height;
    out.pixels.resize(src.pixels.size());
    // With doubled coordinates about the centre the arithmetic stays whole.
    for (int32_t y = 0; y < src.height; ++y) {
        const uint32_t* row = src.Row(y);
        const int64_t cy = 2 * int64_t(y) + 1 - src.height;
        for (int32_t x = 0; x < src.width; ++x) {
            const int64_t cx = 2 * int64_t(x) + 1 - src.width;
            const int64_t tx = (m.a * cx + m.b * cy + out.width - 1) / 2;
            const int64_t ty = (m.c * cx + m.d * cy + out.height - 1) / 2;
            out.Row(int32_t(ty))[tx] = row[x];
        }
    }
    return out;
}

}  // namespace imaging
