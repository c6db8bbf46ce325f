/*
 * Loads a BMP or JPEG picture as the source image and writes it out again, either as a bitmap of a
 * chosen depth or as a JPEG, optionally resized. Load stores the source picture and its size and
 * resets the target size and path to match. Resize and each save first make a working copy of the
 * source when there is none and then work on that copy. A save clears the copy afterwards, so the
 * next step starts again from the source. Depths of 8, 4 and 1 bits are built here by matching
 * every pixel to a fixed palette and packing the indices into a bottom-up bitmap file.
 */
#include "orvane/title/CImageOpe.h"

#include <array>
#include <fstream>

#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"
#include "platform/ByteOrder.h"
#include "platform/FindData.h"
#include "imaging/Resampler.h"
#include "imaging/Rgb32Image.h"

namespace orvane {

namespace {

// The file type by its first bytes, as an image library tells it.
CImageOpe::Format SniffFormat(const std::string& path)
{
    // Three bytes are read; a file shorter than that fails the read and counts as unknown.
    std::ifstream in(path, std::ios::binary);
    unsigned char head[3] = {0, 0, 0};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return CImageOpe::kUnknown;
    // Bitmap files start with the letters BM, and JPEG files with the bytes FF D8 FF.
    if (head[0] == 'B' && head[1] == 'M')
        return CImageOpe::kBitmap;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return CImageOpe::kJpeg;
    return CImageOpe::kUnknown;
}

using Palette = std::vector<std::array<uint8_t, 3>>;  // r, g, b

Palette PaletteFor(int bits)
{
    Palette p;
    if (bits == 1) {
        p = {{0, 0, 0}, {255, 255, 255}};
    } else if (bits == 4) {
        p = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
             {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
             {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    } else {
        // A 6x6x6 colour cube and 40 greys.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
        // The 216 cube colours plus 40 greys make 256 entries, one per 8-bit index. Grey i is 3 +
        // i * 252 / 39, so i = 0 gives 3 and i = 39 gives 255.
        for (int i = 0; i < 40; ++i) {
            const uint8_t v = static_cast<uint8_t>(3 + i * 252 / 39);
            p.push_back({v, v, v});
        }
    }
    return p;
}

uint8_t Nearest(const Palette& p, uint8_t r, uint8_t g, uint8_t b)
{
    int best = 0;
    int bestDist = 1 << 30;
    for (size_t i = 0; i < p.size(); ++i) {
        const int dr = int(p[i][0]) - r, dg = int(p[i][1]) - g, db = int(p[i][2]) - b;
        // The distance weights green most and blue least: a miss of 10 costs 400 in green, 300 in
        // red and 200 in blue. A tie keeps the earlier entry, because only a strictly smaller
        // distance wins.
        const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDist) {
            bestDist = d;
            best = static_cast<int>(i);
        }
    }
    return static_cast<uint8_t>(best);
}

imaging::PictureBlock ToIndexed(const imaging::Rgb32Image& image, int bits)
{
    const Palette palette = PaletteFor(bits);
    // A zero stride means the width cannot be laid out, so an empty block is returned.
    const size_t stride = imaging::BitmapStride(image.width, bits);
    if (stride == 0)
        return {};
    // Each palette entry takes four bytes in the colour table.
    const size_t tableBytes = palette.size() * 4;
    const size_t offset = imaging::kFileHeaderSize + imaging::kInfoHeaderSize + tableBytes;
    const size_t bitsBytes = stride * size_t(image.height);
    std::vector<uint8_t> out(offset + bitsBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    // The standard bitmap header fields are written at their fixed offsets: file size, offset of
    // the pixel data, info header size, width, height, one plane, bit depth, pixel data size and
    // number of palette colours.
    platform::PutU32(&out[2], uint32_t(out.size()));
    platform::PutU32(&out[10], uint32_t(offset));
    platform::PutU32(&out[14], 40);
    platform::PutU32(&out[18], uint32_t(image.width));
    platform::PutU32(&out[22], uint32_t(image.height));
    out[26] = 1;
    out[28] = uint8_t(bits);
    platform::PutU32(&out[34], uint32_t(bitsBytes));
    platform::PutU32(&out[46], uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) {
        uint8_t* e = &out[imaging::kFileHeaderSize + imaging::kInfoHeaderSize + i * 4];
        // Table entries are stored as blue, green, red, with the fourth byte left at zero.
        e[0] = palette[i][2];
        e[1] = palette[i][1];
        e[2] = palette[i][0];
    }
    const int perByte = 8 / bits;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t* src = image.Row(y);
        // Bitmap rows run bottom-up, so source row y goes to file row height - 1 - y.
        uint8_t* row = &out[offset + stride * size_t(image.height - 1 - y)];
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t px = src[x];
            // The 32-bit pixel is read as red in bits 16-23, green in bits 8-15 and blue in bits
            // 0-7; the top byte is ignored.
            const uint8_t index = Nearest(palette, uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px));
            // Pixels fill each byte from its high bits. With 4 bits, x = 0 shifts by 4 and x = 1
            // by 0; with 1 bit, x = 0 shifts by 7 and x = 7 by 0.
            const int shift = 8 - bits * (1 + x % perByte);
            row[x / perByte] |= uint8_t(index << shift);
        }
    }
    return imaging::PictureBlock(std::move(out));
}

}  // namespace

imaging::PictureBlock CImageOpe::ConvertDepth(const imaging::PictureBlock& picture, int bits)
{
    // A depth of 24 uses the library conversion; only 8, 4 and 1 are built here from an RGB copy,
    // and any other depth gives an empty block.
    if (bits == 24)
        return imaging::ToBgr24(picture);
    if (bits != 8 && bits != 4 && bits != 1)
        return {};
    imaging::Rgb32Image rgb;
    if (!imaging::ConvertToRgb32(picture, rgb))
        return {};
    return ToIndexed(rgb, bits);
}

bool CImageOpe::Load(const std::string& path)
{
    // The file is opened at the path FindExistingPath finds, while sourcePath_ keeps the path as
    // the caller gave it.
    const std::string found = platform::FindExistingPath(path);
    const Format format = SniffFormat(found);
    imaging::PictureBlock picture;
    if (format == kBitmap) {
        if (!imaging::LoadBitmapFile(found, picture))
            return false;
    } else if (format == kJpeg) {
        if (!imaging::LoadJpegUpright(found, picture))
            return false;
    } else {
        return false;
    }
    imaging::BitmapLayout layout;
    if (!picture.Layout(layout))
        return false;
    sourceImage_ = std::move(picture);
    sourceFormat_ = format;
    sourceWidth_ = layout.width;
    sourceHeight_ = layout.height;
    // A JPEG source is recorded as 24 bits, whatever bit count its decoded layout reports.
    sourceBits_ = format == kJpeg ? 24 : layout.bitsPerPixel;
    sourcePath_ = path;
    // Target path and size start equal to the source's, so a save with an empty path writes over
    // the loaded file at the loaded size.
    targetPath_ = path;
    targetWidth_ = sourceWidth_;
    targetHeight_ = sourceHeight_;
    return true;
}

bool CImageOpe::MakeWorkCopy()
{
    if (sourceImage_.Empty())
        return false;
    workImage_ = sourceImage_.Clone();
    return !workImage_.Empty();
}

bool CImageOpe::EnsureWork()
{
    // A working copy left by an earlier Resize is reused; otherwise the source is cloned, which
    // fails when nothing is loaded.
    return !workImage_.Empty() || MakeWorkCopy();
}

bool CImageOpe::Resize(int width, int height)
{
    if (!EnsureWork())
        return false;
    // Zero keeps that side of the source: Resize(0, 75) on a 640x480 source asks for 640x75.
    // Asking for exactly the source size returns true without resampling.
    if (width == 0)
        width = sourceWidth_;
    if (height == 0)
        height = sourceHeight_;
    if (width == sourceWidth_ && height == sourceHeight_)
        return true;
    if (width < 0 || height < 0)
        return false;
    // The working copy is resampled, not the source, so a second Resize before a save starts from
    // the first result.
    imaging::PictureBlock resized = imaging::ResizePicture(workImage_, width, height);
    if (resized.Empty())
        return false;
    workImage_ = std::move(resized);
    targetWidth_ = width;
    targetHeight_ = height;
    return true;
}

void CImageOpe::TakeTarget(const std::string& path)
{
    if (!path.empty())
        targetPath_ = path;
    // With neither a given path nor a stored one, the name noname.jpg is used.
    if (targetPath_.empty())
        targetPath_ = "noname.jpg";
}

bool CImageOpe::SaveBmp(const std::string& path, int bits)
{
    if (!EnsureWork())
        return false;
    if (bits != 0) {
        const bool known = bits == 24 || bits == 8 || bits == 4 || bits == 1;
        // A depth outside 24, 8, 4 and 1 is accepted only when it equals the source depth, and the
        // copy is then saved without conversion.
        if (!known && bits != sourceBits_)
            return false;
        // Converted when the working copy is not already of that depth (a
        // resized copy is 24 bits whatever the source was).
        if (known && workImage_.BitsPerPixelField() != bits) {
            imaging::PictureBlock converted = ConvertDepth(workImage_, bits);
            if (converted.Empty())
                return false;
            workImage_ = std::move(converted);
        }
    }
    TakeTarget(path);
    // The working copy is cleared whether or not the write succeeded, so the next step starts from
    // the source again.
    const bool ok = imaging::SaveBitmapFile(targetPath_, workImage_);
    workImage_.Clear();
    return ok;
}

bool CImageOpe::SaveJpeg(const std::string& path, int quality)
{
    if (!EnsureWork())
        return false;
    // JPEG output needs 24 bits, so lower depths are widened first; 24 bits and more are passed on
    // unchanged.
    if (workImage_.BitsPerPixelField() < 24) {
        imaging::PictureBlock converted = ConvertDepth(workImage_, 24);
        if (converted.Empty())
            return false;
        workImage_ = std::move(converted);
    }
    TakeTarget(path);
    const bool ok = imaging::EncodeJpegFile(workImage_, targetPath_, quality);
    workImage_.Clear();
    return ok;
}

}  // namespace orvane
