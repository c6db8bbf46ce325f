#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "imaging/PictureBlock.h"
#include "imaging/Rgb32Image.h"

namespace imaging {

// The two kinds of picture file, told by the first letter of the extension
// (the text after the last dot of the file name): "B"/"b" a bitmap file,
// "J"/"j" a JPEG file. Anything else, or no extension, cannot be shown.
enum class PictureKind { kNone, kBitmap, kJpeg };
PictureKind PictureKindOf(const std::string& path);

// Loads a picture into a block in bitmap-file layout. The file is looked up
// by its exact name, else without regard to letter case. A bitmap file is
// read by its size field (never past the real end of the file); a JPEG is
// decoded to 24 bits. False for a file that cannot be read, another kind of
// file, a JPEG the decoder rejects or that is cut off, or a bitmap whose
// headers do not describe pixels that lie inside it ("Broken Image File."
// for the viewers). A JPEG is set upright by its EXIF orientation.
bool LoadPicture(const std::string& path, PictureBlock& out);

// The same picture decoded for drawing (32-bit pixels). A JPEG is decoded
// straight into this form, without the detour through a block.
bool LoadPictureRgb32(const std::string& path, Rgb32Image& out);

// For a picture of width x height (upright) the size it will be shown at.
using ShownSize = std::function<void(int32_t width, int32_t height, int32_t& shownWidth, int32_t& shownHeight)>;

// The same for a picture that is shown at the size `shown` gives: a JPEG is
// decoded at the smallest DCT scale whose upright result is still at least
// that size (whole when nothing smaller reaches it); a bitmap file is read
// whole. `fullWidth` x `fullHeight` is the picture's own upright size, or
// for a JPEG beyond the limits its reduced size (JpegWholeSize), which is
// also what `shown` is given.
bool LoadPictureRgb32(const std::string& path, const ShownSize& shown, Rgb32Image& out, int32_t& fullWidth,
                      int32_t& fullHeight);

// A JPEG file decoded and set upright by its EXIF orientation (a phone
// photo stored on its side is turned as its camera meant). Both loaders
// above read JPEG files this way.
bool LoadJpegUpright(const std::string& path, Rgb32Image& out);
bool LoadJpegUpright(const std::string& path, PictureBlock& out);

}  // namespace imaging
