/*
 * Holds the bytes of a BMP file and reads and writes its headers. Create builds a new file with
 * zeroed pixels. The Field accessors read the fields from either the core header or the longer
 * info header, depending on the header size stored after the file header. Layout checks the
 * headers against the byte count and works out where the colour table and rows lie. RowFromTop
 * takes that layout and returns a row counted from the top, whichever order the file stores rows
 * in.
 */
#include "imaging/PictureBlock.h"

#include "platform/ByteOrder.h"

namespace imaging {

using platform::GetI32;
using platform::GetU16;
using platform::GetU32;
using platform::PutI32;
using platform::PutU16;
using platform::PutU32;

// Rows are padded to a multiple of 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes. A return of 0 means the width or depth is unusable, and Layout treats it as
// failure.
size_t BitmapStride(int64_t width, int bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0 || width > kMaxSide)
        return 0;
    uint64_t bits = uint64_t(width) * uint64_t(bitsPerPixel);
    return size_t(((bits + 31) / 32) * 4);
}

PictureBlock PictureBlock::Create(int32_t width, int32_t height, uint16_t bitsPerPixel)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return {};
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        return {};
    // Only these three depths can be created, with no compression.
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return {};
    // An 8-bit picture gets a 256-entry colour table of 4 bytes each, placed between the headers
    // and the bits.
    const size_t paletteBytes = bitsPerPixel == 8 ? 256 * 4 : 0;
    const size_t stride = BitmapStride(width, bitsPerPixel);
    const size_t offset = kFileHeaderSize + kInfoHeaderSize + paletteBytes;
    const size_t imageSize = stride * size_t(height);
    // Zero-filled, so the pixels start as zero and every header field not set below stays 0.
    std::vector<uint8_t> bytes(offset + imageSize, 0);
    uint8_t* p = bytes.data();
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, uint32_t(bytes.size()));
    PutU32(p + 10, uint32_t(offset));
    uint8_t* info = p + kFileHeaderSize;
    PutU32(info + 0, kInfoHeaderSize);
    PutI32(info + 4, width);
    PutI32(info + 8, height);
    PutU16(info + 12, 1);
    PutU16(info + 14, bitsPerPixel);
    PutU32(info + 16, kBiRgb);
    PutU32(info + 20, uint32_t(imageSize));
    PutU32(info + 24, 2835);  // 72 dots per inch
    PutU32(info + 28, 2835);
    // The colours-used field is 256 for the 8-bit table; 0 otherwise, where no table is stored.
    PutU32(info + 32, bitsPerPixel == 8 ? 256 : 0);
    if (bitsPerPixel == 8) {
        uint8_t* pal = info + kInfoHeaderSize;
        for (int i = 0; i < 256; ++i) {
            // A grey ramp: entry i has all three colour bytes equal to i, and the fourth byte
            // stays 0.
            pal[i * 4 + 0] = pal[i * 4 + 1] = pal[i * 4 + 2] = uint8_t(i);
        }
    }
    return PictureBlock(std::move(bytes));
}

uint32_t PictureBlock::BitsOffsetField() const
{
    // Gives 0 when the bytes are too short to hold the offset field.
    return bytes_.size() >= 14 ? GetU32(bytes_.data() + 10) : 0;
}

int32_t PictureBlock::WidthField() const
{
    if (bytes_.size() < kFileHeaderSize + 4)
        return 0;
    // A core header stores the sides as unsigned 16-bit values at offsets 4 and 6. Other headers
    // store signed 32-bit values at 4 and 8.
    if (GetU32(bytes_.data() + kFileHeaderSize) == kCoreHeaderSize) {
        return bytes_.size() >= kFileHeaderSize + 6 ? GetU16(bytes_.data() + kFileHeaderSize + 4) : 0;
    }
    return bytes_.size() >= kFileHeaderSize + 8 ? GetI32(bytes_.data() + kFileHeaderSize + 4) : 0;
}

int32_t PictureBlock::HeightField() const
{
    if (bytes_.size() < kFileHeaderSize + 4)
        return 0;
    if (GetU32(bytes_.data() + kFileHeaderSize) == kCoreHeaderSize) {
        return bytes_.size() >= kFileHeaderSize + 8 ? GetU16(bytes_.data() + kFileHeaderSize + 6) : 0;
    }
    // The raw field is returned, so a top-down file gives a negative height here; Layout is what
    // takes its magnitude.
    return bytes_.size() >= kFileHeaderSize + 12 ? GetI32(bytes_.data() + kFileHeaderSize + 8) : 0;
}

uint16_t PictureBlock::BitsPerPixelField() const
{
    if (bytes_.size() < kFileHeaderSize + 4)
        return 0;
    if (GetU32(bytes_.data() + kFileHeaderSize) == kCoreHeaderSize) {
        return bytes_.size() >= kFileHeaderSize + 12 ? GetU16(bytes_.data() + kFileHeaderSize + 10) : 0;
    }
    return bytes_.size() >= kFileHeaderSize + 16 ? GetU16(bytes_.data() + kFileHeaderSize + 14) : 0;
}

uint32_t PictureBlock::CompressionField() const
{
    if (bytes_.size() < kFileHeaderSize + 20)
        return 0;
    // A core header has no compression field, so it always reads as uncompressed.
    if (GetU32(bytes_.data() + kFileHeaderSize) == kCoreHeaderSize)
        return kBiRgb;
    return GetU32(bytes_.data() + kFileHeaderSize + 16);
}

void PictureBlock::SetWidthField(int32_t width)
{
    // With a core header, only the low 16 bits of the width are written.
    if (bytes_.size() < kFileHeaderSize + 8)
        return;
    if (GetU32(bytes_.data() + kFileHeaderSize) == kCoreHeaderSize) {
        PutU16(bytes_.data() + kFileHeaderSize + 4, uint16_t(width));
    } else {
        PutI32(bytes_.data() + kFileHeaderSize + 4, width);
    }
}

bool PictureBlock::Layout(BitmapLayout& out) const
{
    // Reset first, so a false return leaves a default layout behind.
    out = BitmapLayout{};
    const size_t size = bytes_.size();
    const uint8_t* p = bytes_.data();
    if (size < kFileHeaderSize + kCoreHeaderSize)
        return false;
    if (p[0] != 'B' || p[1] != 'M')
        return false;
    const uint8_t* info = p + kFileHeaderSize;
    const uint32_t infoSize = GetU32(info);
    int64_t width = 0;
    int64_t height = 0;
    if (infoSize == kCoreHeaderSize) {
        width = GetU16(info + 4);
        height = GetU16(info + 6);
        out.bitsPerPixel = GetU16(info + 10);
        out.compression = kBiRgb;
        out.paletteEntrySize = 3;
    } else if (infoSize >= kInfoHeaderSize && infoSize <= 1024) {
        if (size < kFileHeaderSize + infoSize)
            return false;
        width = GetI32(info + 4);
        height = GetI32(info + 8);
        out.bitsPerPixel = GetU16(info + 14);
        out.compression = GetU32(info + 16);
        out.paletteEntrySize = 4;
    } else {
        return false;
    }
    out.infoSize = infoSize;
    // A negative height marks rows stored from the top down.
    if (height < 0) {
        out.topDown = true;
        height = -height;
    }
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        return false;
    out.width = int32_t(width);
    out.height = int32_t(height);

    const uint16_t bpp = out.bitsPerPixel;
    switch (out.compression) {
    case kBiRgb:
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
            return false;
        break;
    case kBiRle8:
        // Run-length bits are accepted only bottom-up.
        if (bpp != 8 || out.topDown)
            return false;
        break;
    case kBiRle4:
        if (bpp != 4 || out.topDown)
            return false;
        break;
    case kBiBitfields:
        if (bpp != 16 && bpp != 32)
            return false;
        break;
    default:
        return false;
    }

    size_t pos = kFileHeaderSize + infoSize;
    if (out.compression == kBiBitfields) {
        // The three masks follow a 40-byte header; longer headers hold them.
        const uint8_t* m = info + 40;
        // The masks are read at offset 40 of the header whatever its length, so those 12 bytes
        // must exist.
        if (size < kFileHeaderSize + kInfoHeaderSize + 12)
            return false;
        // With a 40-byte header the masks sit after it, so the colour table and default bits move
        // 12 bytes on. A header of at least 52 bytes already holds them.
        if (infoSize < kInfoHeaderSize + 12) {
            // The masks follow the header (a header of 40 bytes, or an odd
            // one too short to hold them).
            if (infoSize != kInfoHeaderSize)
                return false;
            pos += 12;
        }
        out.masks[0] = GetU32(m);
        out.masks[1] = GetU32(m + 4);
        out.masks[2] = GetU32(m + 8);
    } else if (bpp == 16) {
        out.masks[0] = 0x7C00;
        out.masks[1] = 0x03E0;
        out.masks[2] = 0x001F;
    } else if (bpp == 32) {
        out.masks[0] = 0x00FF0000;
        out.masks[1] = 0x0000FF00;
        out.masks[2] = 0x000000FF;
    }

    out.paletteOffset = pos;
    if (bpp <= 8) {
        // At most 8 bits per pixel there is a colour table of 1 << bpp entries, cut to the
        // colours-used field when that is smaller: 8 bits with 16 used gives 16 entries.
        uint32_t count = 1u << bpp;
        if (infoSize >= kInfoHeaderSize) {
            uint32_t used = GetU32(info + 32);
            if (used != 0 && used < count)
                count = used;
        }
        out.paletteCount = count;
        if (size < pos + size_t(count) * out.paletteEntrySize)
            return false;
    }

    const uint32_t offset = GetU32(p + 10);
    // The bits may not overlap the headers; some writers leave the offset 0,
    // then the bits follow the colour table.
    size_t bitsOffset = offset;
    const size_t paletteEnd = pos + size_t(out.paletteCount) * out.paletteEntrySize;
    if (offset == 0)
        bitsOffset = paletteEnd;
    // The bits must start after the headers and no later than the end of the bytes.
    if (bitsOffset < kFileHeaderSize + infoSize || bitsOffset > size)
        return false;
    out.bitsOffset = bitsOffset;
    out.stride = BitmapStride(width, bpp);
    if (out.stride == 0)
        return false;
    out.bitsSize = size - bitsOffset;
    if (out.compression == kBiRgb || out.compression == kBiBitfields) {
        // Uncompressed bits must hold every row: stride 12 and height 10 need at least 120 bytes.
        // Run-length bits are not measured here.
        if (out.bitsSize / out.stride < size_t(height))
            return false;
    }
    return true;
}

const uint8_t* PictureBlock::RowFromTop(const BitmapLayout& l, int32_t y) const
{
    if (y < 0 || y >= l.height || l.stride == 0)
        return nullptr;
    if (l.compression != kBiRgb && l.compression != kBiBitfields)
        return nullptr;
    // For bottom-up files the top row is the last one stored.
    const size_t row = l.topDown ? size_t(y) : size_t(l.height - 1 - y);
    const size_t at = l.bitsOffset + row * l.stride;
    if (at + l.stride > bytes_.size())
        return nullptr;
    return bytes_.data() + at;
}

uint8_t* PictureBlock::RowFromTop(const BitmapLayout& l, int32_t y)
{
    // The writable overload reuses the const checks through a cast.
    return const_cast<uint8_t*>(static_cast<const PictureBlock&>(*this).RowFromTop(l, y));
}

}  // namespace imaging
