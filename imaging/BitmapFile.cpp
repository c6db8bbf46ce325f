/*
 * Reads, writes and converts Windows bitmaps held in a PictureBlock. LoadBitmapFile takes the size
 * field of the file header only within the real file size, and reads that many bytes into a
 * zero-filled block. SaveBitmapFile trims uncompressed bits to their rows and replaces the file
 * atomically. ConvertToRgb32 turns any layout the block parses (palette, bit fields, 24-bit or
 * RLE) into packed rows from the top. BlockFromRgb32 and ToBgr24 go back to a 24-bit block.
 */
#include "imaging/BitmapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/UniqueFd.h"
#include "platform/AtomicFile.h"

namespace imaging {

using platform::GetU16;
using platform::GetU32;
using platform::PutU32;

namespace {

// The largest single read() request; ReadFully loops in pieces of this size.
constexpr size_t kReadPiece = 32768;

// Retries on EINTR. It returns false only on a read error, and returns true with got < want when
// the file ends early, so callers must check got themselves.
bool ReadFully(int fd, uint8_t* dst, size_t want, size_t& got)
{
    got = 0;
    while (got < want) {
        size_t piece = std::min(kReadPiece, want - got);
        ssize_t n = ::read(fd, dst + got, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return true;
}

// Expands a mask like 0x7C00 to an 8-bit channel value.
struct MaskChannel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // shift is the lowest set bit, and bits is the run of set bits above it. For 0x7C00, shift is
    // 10 and bits is 5.
    explicit MaskChannel(uint32_t m) : mask(m)
    {
        if (m == 0)
            return;
        while (((m >> shift) & 1u) == 0)
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1u) != 0)
            ++bits;
    }
    uint8_t Get(uint32_t v) const
    {
        if (bits == 0)
            return 0;
        uint32_t c = (v & mask) >> shift;
        // With eight or more bits, only the top eight are kept.
        if (bits >= 8)
            return uint8_t(c >> (bits - 8));
        // Spread the few bits over 0..255.
        uint32_t maxv = (1u << bits) - 1;
        // This is rounded scaling: with 5 bits, maxv is 31, so c = 31 gives (7905 + 15) / 31 =
        // 255, and c = 16 gives (4080 + 15) / 31 = 132.
        return uint8_t((c * 255 + maxv / 2) / maxv);
    }
};

struct Palette {
    uint32_t colours[256];
    uint32_t count = 0;
};

void ReadPalette(const PictureBlock& pic, const BitmapLayout& l, Palette& pal)
{
    pal.count = l.paletteCount;
    // Every one of the 256 entries starts black, so any index at or past paletteCount reads as
    // black.
    for (uint32_t i = 0; i < 256; ++i)
        pal.colours[i] = PackRgb(0, 0, 0);
    const uint8_t* p = pic.Data() + l.paletteOffset;
    for (uint32_t i = 0; i < l.paletteCount && i < 256; ++i) {
        const uint8_t* e = p + i * l.paletteEntrySize;
        // Entries are stored blue, green, red, and paletteEntrySize is the step from one entry to
        // the next.
        pal.colours[i] = PackRgb(e[2], e[1], e[0]);
    }
}

// Run-length bits: the rows are drawn bottom-up into `out`; pixels the data
// never reaches stay at colour 0 of the table, as the system draws them.
void DecodeRle(const PictureBlock& pic, const BitmapLayout& l, const Palette& pal, Rgb32Image& out)
{
    const uint8_t* p = pic.Data() + l.bitsOffset;
    const size_t n = l.bitsSize;
    const bool four = l.compression == kBiRle4;
    int64_t x = 0;
    int64_t y = 0;  // from the bottom
    // put writes only inside the picture but always advances x. Pixels past the right edge or
    // above the top are dropped, and the position still counts them.
    auto put = [&](uint8_t index) {
        if (x < l.width && y < l.height) {
            out.Row(int32_t(l.height - 1 - y))[x] = pal.colours[index];
        }
        ++x;
    };
    size_t i = 0;
    // Each step reads a count byte and a value byte. A count of zero makes the value an escape
    // code.
    while (i + 1 < n && y < l.height) {
        uint8_t count = p[i];
        uint8_t value = p[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k) {
                // In RLE4 the value byte holds two indices, high nibble first, alternating over
                // the run: a count of 5 with 0x12 gives 1, 2, 1, 2, 1.
                put(four ? uint8_t((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (i + 1 >= n)
                break;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            // Absolute data takes value bytes in RLE8 and half that, rounded up, in RLE4. It is
            // padded to an even length, so 3 RLE8 pixels use 3 bytes plus 1 pad byte.
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (i + bytes > n)
                break;
            for (int k = 0; k < value; ++k) {
                uint8_t b = p[i + (four ? size_t(k / 2) : size_t(k))];
                put(four ? uint8_t((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            i += bytes + (bytes & 1);
        }
    }
}

}  // namespace

bool LoadBitmapFile(const std::string& path, PictureBlock& out)
{
    out.Clear();
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t realSize = uint64_t(st.st_size);
    // Only regular files whose size lies between the file header size and kMaxBitmapFileBytes are
    // read.
    if (realSize < kFileHeaderSize || realSize > kMaxBitmapFileBytes)
        return false;

    uint8_t header[kFileHeaderSize];
    size_t got = 0;
    if (!ReadFully(fd.get(), header, sizeof header, got) || got != sizeof header)
        return false;
    // The size field at offset 2 is used when it covers at least both headers; otherwise the real
    // size is used. It is never allowed past the real size.
    uint64_t want = GetU32(header + 2);
    if (want < kFileHeaderSize + kCoreHeaderSize)
        want = realSize;
    want = std::min(want, realSize);

    // The vector is zero-filled and one byte longer than want.
    std::vector<uint8_t> bytes(size_t(want) + 1, 0);
    std::memcpy(bytes.data(), header, sizeof header);
    if (!ReadFully(fd.get(), bytes.data() + kFileHeaderSize, size_t(want) - kFileHeaderSize, got))
        return false;
    // A file that shrank while we read keeps the zeros of the block.
    out = PictureBlock(std::move(bytes));
    return true;
}

bool SaveBitmapFile(const std::string& path, const PictureBlock& picture)
{
    BitmapLayout l;
    if (!picture.Layout(l))
        return false;
    size_t size = picture.Size();
    if (l.compression == kBiRgb || l.compression == kBiBitfields) {
        // Uncompressed and bit-field data is cut after its last row, dropping any trailing bytes.
        // Other compressions keep the block's whole size.
        size = std::min(size, l.bitsOffset + l.stride * size_t(l.height));
    }
    std::vector<uint8_t> bytes(picture.Data(), picture.Data() + size);
    // The header's size field is rewritten to match the number of bytes written.
    PutU32(bytes.data() + 2, uint32_t(size));
    return platform::AtomicFile::Replace(path, bytes.data(), bytes.size());
}

bool ConvertToRgb32(const PictureBlock& pic, Rgb32Image& out)
{
    out = Rgb32Image{};
    BitmapLayout l;
    if (!pic.Layout(l))
        return false;
    Palette pal;
    ReadPalette(pic, l, pal);
    out.width = l.width;
    out.height = l.height;
    // Every pixel starts at palette colour 0, or black without a palette. That is what RLE leaves
    // wherever its data never reaches.
    out.pixels.assign(size_t(l.width) * size_t(l.height), pal.count > 0 ? pal.colours[0] : PackRgb(0, 0, 0));
    if (l.compression == kBiRle8 || l.compression == kBiRle4) {
        DecodeRle(pic, l, pal, out);
        return true;
    }
    const MaskChannel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
    for (int32_t y = 0; y < l.height; ++y) {
        const uint8_t* src = pic.RowFromTop(l, y);
        uint32_t* dst = out.Row(y);
        switch (l.bitsPerPixel) {
        case 1:
            for (int32_t x = 0; x < l.width; ++x)
                dst[x] = pal.colours[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int32_t x = 0; x < l.width; ++x) {
                uint8_t b = src[x >> 1];
                dst[x] = pal.colours[(x & 1) ? (b & 0x0F) : (b >> 4)];
            }
            break;
        case 8:
            for (int32_t x = 0; x < l.width; ++x)
                dst[x] = pal.colours[src[x]];
            break;
        case 16:
            for (int32_t x = 0; x < l.width; ++x) {
                uint32_t v = GetU16(src + 2 * x);
                dst[x] = PackRgb(red.Get(v), green.Get(v), blue.Get(v));
            }
            break;
        case 24:
            for (int32_t x = 0; x < l.width; ++x) {
                const uint8_t* s = src + 3 * x;
                dst[x] = PackRgb(s[2], s[1], s[0]);
            }
            break;
        case 32:
            for (int32_t x = 0; x < l.width; ++x) {
                uint32_t v = GetU32(src + 4 * x);
                dst[x] = PackRgb(red.Get(v), green.Get(v), blue.Get(v));
            }
            break;
        // Any other depth fails on the first row, leaving out sized but filled with the starting
        // colour.
        default:
            return false;
        }
    }
    return true;
}

PictureBlock BlockFromRgb32(const Rgb32Image& image)
{
    PictureBlock block = PictureBlock::Create(image.width, image.height, 24);
    // Create yields an empty block for sizes it cannot make, and that empty block is returned as
    // it is.
    if (block.Empty())
        return block;
    BitmapLayout l;
    block.Layout(l);
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* dst = block.RowFromTop(l, y);
        const uint32_t* src = image.Row(y);
        for (int32_t x = 0; x < image.width; ++x) {
            // The low byte of each pixel goes first, where a 24-bit row keeps blue. This mirrors
            // the PackRgb(s[2], s[1], s[0]) read in ConvertToRgb32.
            dst[3 * x + 0] = uint8_t(src[x]);
            dst[3 * x + 1] = uint8_t(src[x] >> 8);
            dst[3 * x + 2] = uint8_t(src[x] >> 16);
        }
    }
    return block;
}

PictureBlock ToBgr24(const PictureBlock& picture)
{
    BitmapLayout l;
    if (!picture.Layout(l))
        return {};
    // An uncompressed, bottom-up 24-bit block is already in this form and is copied as it is;
    // anything else goes through an RGB32 image.
    if (l.bitsPerPixel == 24 && l.compression == kBiRgb && !l.topDown)
        return picture.Clone();
    Rgb32Image rgb;
    if (!ConvertToRgb32(picture, rgb))
        return {};
    return BlockFromRgb32(rgb);
}

}  // namespace imaging
