/*
 * Picks a reader by the first letter of the extension, finds the file on disk, and decodes it
 * either into a bitmap-layout block or into 32-bit pixels. A JPEG's EXIF orientation is read from
 * the raw bytes before decoding and applied afterwards, so every JPEG result is upright. The
 * shown-size loader asks the caller's callback for a target size in upright terms. It then swaps
 * the sides back for the decoder, which works in the stored orientation. Bitmap files are always
 * read whole.
 */
#include "imaging/PictureLoader.h"

#include "imaging/BitmapFile.h"
#include "imaging/ExifPatch.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureTurn.h"
#include "platform/AtomicFile.h"
#include "platform/FindData.h"

namespace imaging {

PictureKind PictureKindOf(const std::string& path)
{
    // Only '/' separates directories here. A dot before the name start belongs to a directory, so
    // "dir.b/name" gives kNone, as does a trailing dot like "a.".
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart || dot + 1 >= path.size())
        return PictureKind::kNone;
    switch (path[dot + 1]) {
    case 'B':
    case 'b':
        return PictureKind::kBitmap;
    case 'J':
    case 'j':
        return PictureKind::kJpeg;
    default:
        return PictureKind::kNone;
    }
}

bool LoadPicture(const std::string& path, PictureBlock& out)
{
    out.Clear();
    const PictureKind kind = PictureKindOf(path);
    if (kind == PictureKind::kNone)
        return false;
    const std::string real = platform::FindExistingPath(path);
    if (kind == PictureKind::kJpeg)
        return LoadJpegUpright(real, out);
    PictureBlock block;
    if (!LoadBitmapFile(real, block))
        return false;
    BitmapLayout layout;
    // A block whose headers fail the layout check never reaches `out`, so `out` stays cleared on
    // failure.
    if (!block.Layout(layout))
        return false;
    out = std::move(block);
    return true;
}

bool LoadPictureRgb32(const std::string& path, Rgb32Image& out)
{
    out = Rgb32Image{};
    const PictureKind kind = PictureKindOf(path);
    if (kind == PictureKind::kNone)
        return false;
    const std::string real = platform::FindExistingPath(path);
    if (kind == PictureKind::kJpeg)
        return LoadJpegUpright(real, out);
    PictureBlock block;
    if (!LoadBitmapFile(real, block))
        return false;
    return ConvertToRgb32(block, out);
}

namespace {

bool ReadJpegBytes(const std::string& path, std::string& bytes)
{
    // Any result other than Ok, including a file beyond kMaxJpegFileBytes as this call is given,
    // fails the load.
    return platform::AtomicFile::Read(path, bytes, kMaxJpegFileBytes) == platform::AtomicFile::ReadResult::Ok;
}

}  // namespace

bool LoadPictureRgb32(const std::string& path, const ShownSize& shown, Rgb32Image& out, int32_t& fullWidth,
                      int32_t& fullHeight)
{
    out = Rgb32Image{};
    fullWidth = fullHeight = 0;
    // Without a JPEG or without a callback, the picture is decoded whole, and its full size is
    // simply the decoded size.
    if (PictureKindOf(path) != PictureKind::kJpeg || !shown) {
        if (!LoadPictureRgb32(path, out))
            return false;
        fullWidth = out.width;
        fullHeight = out.height;
        return true;
    }
    std::string bytes;
    if (!ReadJpegBytes(platform::FindExistingPath(path), bytes))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const PictureTurn::Op op = PictureTurn::FromExifOrientation(ExifPatch::Orientation(data, bytes.size()));
    const bool swap = PictureTurn::SwapsSides(op);
    int32_t w = 0, h = 0;
    if (!ReadJpegSize(data, bytes.size(), w, h))
        return false;
    // A picture beyond the limits counts as its reduced whole size.
    JpegWholeSize(w, h, w, h);
    int32_t shownWidth = 0, shownHeight = 0;
    // The callback sees upright sides. For a stored 4000x3000 picture with swap, it gets
    // 3000x4000. If it answers 750x1000, the decoder is asked for 1000x750.
    shown(swap ? h : w, swap ? w : h, shownWidth, shownHeight);
    if (!DecodeJpegScaledRgb32(data, bytes.size(), swap ? shownHeight : shownWidth, swap ? shownWidth : shownHeight,
                               out))
        return false;
    if (op != PictureTurn::kNone)
        out = PictureTurn::Apply(out, op);
    // Reported upright, so the example above gives 3000x4000.
    fullWidth = swap ? h : w;
    fullHeight = swap ? w : h;
    return true;
}

bool LoadJpegUpright(const std::string& path, Rgb32Image& out)
{
    out = Rgb32Image{};
    std::string bytes;
    if (!ReadJpegBytes(path, bytes))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const PictureTurn::Op op = PictureTurn::FromExifOrientation(ExifPatch::Orientation(data, bytes.size()));
    if (!DecodeJpegRgb32(data, bytes.size(), out))
        return false;
    if (op != PictureTurn::kNone)
        out = PictureTurn::Apply(out, op);
    return true;
}

bool LoadJpegUpright(const std::string& path, PictureBlock& out)
{
    out.Clear();
    std::string bytes;
    if (!ReadJpegBytes(path, bytes))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const PictureTurn::Op op = PictureTurn::FromExifOrientation(ExifPatch::Orientation(data, bytes.size()));
    // Without a turn, the JPEG decodes straight into a block. Otherwise it goes through 32-bit
    // pixels to turn them, then back to a 24-bit block. An empty block there means the conversion
    // failed.
    if (op == PictureTurn::kNone)
        return DecodeJpeg(data, bytes.size(), out);
    Rgb32Image pixels;
    if (!DecodeJpegRgb32(data, bytes.size(), pixels))
        return false;
    out = ToBgr24(BlockFromRgb32(PictureTurn::Apply(pixels, op)));
    return !out.Empty();
}

}  // namespace imaging
