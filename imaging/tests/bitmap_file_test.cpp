/*
 * Tests the bitmap file code on hand-built BMP files. Each depth and compression must decode to
 * the same colours, and saving then loading must give back every pixel. Files whose headers lie
 * must load without the block growing past the bytes on disk, yet fail the layout check and
 * conversion. MakeBmp writes the headers, masks, palette and rows. Decode mimics the loader by
 * adding one zero byte, then converts.
 */
#include "imaging/BitmapFile.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ByteOrder.h"
#include "imaging/PictureBlock.h"
#include "PictureFixtures.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;
using platform::GetU32;
using platform::PutI32;
using platform::PutU16;
using platform::PutU32;

namespace {

// Builds a bitmap file by hand: `rows` are given from the top, each already
// `stride` bytes long; `extra` bytes (masks) follow the information header.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, uint16_t bpp, uint32_t compression,
                             const std::vector<uint32_t>& palette, const std::vector<std::vector<uint8_t>>& rows,
                             bool topDown = false, const std::vector<uint32_t>& masks = {})
{
    // The header bytes start zeroed, so every field MakeBmp leaves unset reads as 0.
    std::vector<uint8_t> b(kFileHeaderSize + kInfoHeaderSize, 0);
    for (uint32_t m : masks) {
        b.resize(b.size() + 4);
        PutU32(&b[b.size() - 4], m);
    }
    // Palette entries are stored as blue, green, red, 0. For example, 0xFF0000 is written as 00 00
    // FF 00.
    for (uint32_t c : palette) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c >> 16));
        b.push_back(0);
    }
    // The bits begin right after the headers, masks and palette. This offset goes into the field
    // at byte 10.
    const uint32_t offset = uint32_t(b.size());
    if (topDown) {
        for (const auto& r : rows)
            b.insert(b.end(), r.begin(), r.end());
    } else {
        // A bottom-up file stores the bottom row first, so the rows given from the top are written
        // in reverse.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            b.insert(b.end(), it->begin(), it->end());
    }
    b[0] = 'B';
    b[1] = 'M';
    // The fields are the file size at 2, the bits offset at 10, the information header size (40)
    // at 14, width at 18, height at 22 (negative for top-down), planes at 26, bit depth at 28,
    // compression at 30 and colours used at 46.
    PutU32(&b[2], uint32_t(b.size()));
    PutU32(&b[10], offset);
    PutU32(&b[14], 40);
    PutI32(&b[18], w);
    PutI32(&b[22], topDown ? -h : h);
    PutU16(&b[26], 1);
    PutU16(&b[28], bpp);
    PutU32(&b[30], compression);
    PutU32(&b[46], uint32_t(palette.size()));
    return b;
}

bool Decode(const std::vector<uint8_t>& bytes, Rgb32Image& out)
{
    std::vector<uint8_t> copy = bytes;
    copy.push_back(0);  // the loader's extra zero byte
    return ConvertToRgb32(PictureBlock(std::move(copy)), out);
}

const uint32_t kRed = PackRgb(255, 0, 0), kGreen = PackRgb(0, 255, 0), kBlue = PackRgb(0, 0, 255),
               kWhite = PackRgb(255, 255, 255);

}  // namespace

TEST(BitmapFile, SavedPictureLoadsBackPixelForPixel)
{
    TempDir dir;
    // Widths 1 and 5 give rows of 3 and 15 bytes, which need padding to 4 and 16. A width of 64
    // gives 192 bytes, which is already aligned.
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {5, 7}, {64, 3}}) {
        Rgb32Image img = PatternImage(w, h);
        ASSERT_TRUE(SaveBitmapFile(dir.File("p.bmp"), BlockFromRgb32(img)));
        PictureBlock block;
        ASSERT_TRUE(LoadBitmapFile(dir.File("p.bmp"), block));
        BitmapLayout l;
        ASSERT_TRUE(block.Layout(l));
        EXPECT_EQ(l.stride % 4, 0u);
        // For w = 5: (15 + 3) / 4 * 4 = 16.
        EXPECT_EQ(l.stride, size_t((w * 3 + 3) / 4 * 4));
        // Read by the size field into a block one byte larger.
        EXPECT_EQ(block.Size(), GetU32(block.Data() + 2) + 1u);
        Rgb32Image back;
        ASSERT_TRUE(ConvertToRgb32(block, back));
        EXPECT_EQ(back.pixels, img.pixels) << w << "x" << h;
    }
}

TEST(BitmapFile, DepthsAndCompressionsDecodeToTheSameColours)
{
    // A 3x2 picture: top row red, green, blue; bottom row white, red, green.
    const std::vector<uint32_t> pal = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const std::vector<uint32_t> want = {kRed, kGreen, kBlue, kWhite, kRed, kGreen};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Each 24-bit pixel is written in blue, green, red order.
    auto px24 = [](uint32_t c) { return std::vector<uint8_t>{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}; };
    std::vector<uint8_t> top24, bottom24;
    for (uint32_t c : {kRed, kGreen, kBlue})
        for (uint8_t v : px24(c))
            top24.push_back(v);
    for (uint32_t c : {kWhite, kRed, kGreen})
        for (uint8_t v : px24(c))
            bottom24.push_back(v);
    // Three pixels take 9 bytes, padded to a 12-byte row.
    top24.resize(12);
    bottom24.resize(12);
    // Every file encodes the same picture. In 4 bit, 0x01 0x20 holds indices 0, 1, 2 with the high
    // nibble first. In 5-5-5, red is 0x7C00, written as 00 7C. The 5-6-5 masks put red at 0xF800.
    // In 32 bit, each pixel is blue, green, red, 0.
    const std::vector<Case> cases = {
        {"8 bit", MakeBmp(3, 2, 8, kBiRgb, pal, {{0, 1, 2, 0}, {3, 0, 1, 0}})},
        {"4 bit", MakeBmp(3, 2, 4, kBiRgb, pal, {{0x01, 0x20, 0, 0}, {0x30, 0x10, 0, 0}})},
        {"24 bit", MakeBmp(3, 2, 24, kBiRgb, {}, {top24, bottom24})},
        {"24 bit top-down", MakeBmp(3, 2, 24, kBiRgb, {}, {top24, bottom24}, true)},
        {"16 bit 5-5-5",
         MakeBmp(3, 2, 16, kBiRgb, {},
                 {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}, {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0, 0}})},
        {"16 bit 5-6-5 masks",
         MakeBmp(3, 2, 16, kBiBitfields, {},
                 {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}, {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0, 0}}, false,
                 {0xF800, 0x07E0, 0x001F})},
        {"32 bit",
         MakeBmp(3, 2, 32, kBiRgb, {},
                 {{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}, {255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0}})},
        {"RLE8",  // bottom row first: encoded run of white, then absolute red, green
         MakeBmp(3, 2, 8, kBiRle8, pal, {{1, 3, 0, 3, 0, 1, 0, 0, 0, 1}, {0, 0, 3, 0, 3, 0, 1, 2, 0, 0}}, true)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = c.file;
        if (std::string(c.name) == "RLE8") {
            // Run-length data is always bottom-up: fix the header written as top-down above.
            PutI32(&file[22], 2);
            // Bottom row: runs of white, red, green, end of line; top row: an
            // absolute run of red, green, blue padded to 16 bits, end of bitmap.
            std::vector<uint8_t> bits = {1, 3, 1, 0, 1, 1, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};
            // Cuts the file at the bits offset, dropping the placeholder rows MakeBmp wrote. The
            // run-length bits are then appended in their place.
            file.resize(GetU32(&file[10]));
            file.insert(file.end(), bits.begin(), bits.end());
            // The size field is updated because the loader reads by it.
            PutU32(&file[2], uint32_t(file.size()));
        }
        Rgb32Image img;
        ASSERT_TRUE(Decode(file, img)) << c.name;
        ASSERT_EQ(img.width, 3) << c.name;
        ASSERT_EQ(img.height, 2) << c.name;
        EXPECT_EQ(img.pixels, want) << c.name;
    }
}

TEST(BitmapFile, OneBitPictureUsesItsTwoColours)
{
    // Bits are read from the most significant end. 0b10100000 gives indices 1,0,1,0,0,0,0,0 and
    // 0b01000000 gives 0,1 for x = 8 and 9. The 2-byte row is padded to 4.
    auto file = MakeBmp(10, 1, 1, kBiRgb, {0x000000, 0xFFFFFF}, {{0b10100000, 0b01000000, 0, 0}});
    Rgb32Image img;
    ASSERT_TRUE(Decode(file, img));
    const uint32_t k = PackRgb(0, 0, 0);
    EXPECT_EQ(img.pixels, (std::vector<uint32_t>{kWhite, k, kWhite, k, k, k, k, k, k, kWhite}));
}

// Files whose headers lie: reading stops at the real end of the file and the
// layout check refuses what cannot be drawn.
TEST(BitmapFile, LyingHeadersAreRefusedWithoutReadingPastTheData)
{
    TempDir dir;
    // Four rows of 12 bytes after the 54 header bytes make a 102-byte file.
    const auto good = MakeBmp(4, 4, 24, kBiRgb, {}, std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(12, 7)));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        bool loads;     // the file can be read at all
        bool drawable;  // the block passes the layout check
    };
    // The cases are checked against the 102-byte file. A size field of 60 or a file cut to 80
    // bytes leaves too few bytes for the 48 bytes of bits, so the block loads but is not drawable.
    // Ten bytes are fewer than the 14-byte file header, so that file does not load. A size field
    // beyond the file, or of zero, still yields the whole picture.
    const std::vector<Case> cases = {
        {"intact", [](auto&) {}, true, true},
        {"size field far beyond the file", [](auto& b) { PutU32(&b[2], 0xFFFFFFF0u); }, true, true},
        {"size field zero", [](auto& b) { PutU32(&b[2], 0); }, true, true},
        {"size field cuts the bits", [](auto& b) { PutU32(&b[2], 60); }, true, false},
        {"truncated file", [](auto& b) { b.resize(80); }, true, false},
        {"only a file header", [](auto& b) { b.resize(14); }, true, false},
        {"shorter than a file header", [](auto& b) { b.resize(10); }, false, false},
        {"declared 60000x60000",
         [](auto& b) {
             PutI32(&b[18], 60000);
             PutI32(&b[22], 60000);
         },
         true, false},
        {"declared 30000x30000",
         [](auto& b) {
             PutI32(&b[18], 30000);
             PutI32(&b[22], 30000);
         },
         true, false},
        {"negative width", [](auto& b) { PutI32(&b[18], -4); }, true, false},
        {"height of INT_MIN", [](auto& b) { PutI32(&b[22], INT32_MIN); }, true, false},
        {"bits offset past the end", [](auto& b) { PutU32(&b[10], 0x7FFFFFFF); }, true, false},
        {"bits offset inside the header", [](auto& b) { PutU32(&b[10], 20); }, true, false},
        {"bit depth 7", [](auto& b) { PutU16(&b[28], 7); }, true, false},
        {"unknown compression", [](auto& b) { PutU32(&b[30], 9); }, true, false},
        {"information header size huge", [](auto& b) { PutU32(&b[14], 0x10000000); }, true, false},
        {"not BM", [](auto& b) { b[0] = 'X'; }, true, false},
        {"bit fields in a 44-byte header",
         [](auto& b) {
             PutU32(&b[14], 44);
             PutU16(&b[28], 32);
             PutU32(&b[30], 3);
             b.resize(60);
         },
         true, false},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        c.spoil(bytes);
        const std::string path = dir.Write("x.bmp", bytes);
        PictureBlock block;
        ASSERT_EQ(LoadBitmapFile(path, block), c.loads) << c.name;
        if (!c.loads)
            continue;
        // The block is never larger than the file plus the loader's zero byte. This shows that a
        // lying size field made nothing read past the file.
        EXPECT_LE(block.Size(), bytes.size() + 1) << c.name;
        BitmapLayout l;
        EXPECT_EQ(block.Layout(l), c.drawable) << c.name;
        Rgb32Image img;
        EXPECT_EQ(ConvertToRgb32(block, img), c.drawable) << c.name;
    }
}

TEST(BitmapFile, PaletteReachingPastTheEndIsRefused)
{
    // Two 8-bit pixels take a row of 4 bytes. Claiming 200 colours makes the palette run 800
    // bytes, far past the file's end.
    auto file = MakeBmp(2, 1, 8, kBiRgb, {0xFF0000, 0x00FF00}, {{0, 1, 0, 0}});
    // Claim 200 colours while the file holds two and four bytes of bits.
    PutU32(&file[46], 200);
    Rgb32Image img;
    EXPECT_FALSE(Decode(file, img));
}

TEST(BitmapFile, RunLengthDataThatRunsOffThePictureStaysInside)
{
    const std::vector<uint32_t> pal = {0x000000, 0xFFFFFF};
    auto file = MakeBmp(2, 2, 8, kBiRle8, pal, {}, false);
    // Runs far longer than the row, deltas beyond the picture, a cut-off absolute run.
    std::vector<uint8_t> bits = {255, 1, 0, 2, 200, 200, 255, 1, 0, 0, 0, 9, 1};
    file.insert(file.end(), bits.begin(), bits.end());
    PutU32(&file[2], uint32_t(file.size()));
    Rgb32Image img;
    ASSERT_TRUE(Decode(file, img));
    // Output rows run from the top, so index 2 is the left pixel of the bottom row, which is the
    // first one the bits fill.
    EXPECT_EQ(img.pixels[2], kWhite);  // bottom-left from the first run
}

TEST(BitmapFile, MissingFileAndFolderAreNotLoaded)
{
    TempDir dir;
    PictureBlock block;
    EXPECT_FALSE(LoadBitmapFile(dir.File("none.bmp"), block));
    // A folder's path fails just as a missing file does, and the block is left empty.
    EXPECT_FALSE(LoadBitmapFile(dir.path(), block));
    EXPECT_TRUE(block.Empty());
}

TEST(BitmapFile, BlockFieldsCanBeReadAndTheWidthChanged)
{
    PictureBlock b = PictureBlock::Create(641, 480, 24);
    EXPECT_EQ(b.WidthField(), 641);
    EXPECT_EQ(b.HeightField(), 480);
    EXPECT_EQ(b.BitsPerPixelField(), 24);
    EXPECT_EQ(b.CompressionField(), 0u);
    // 54 is the 14-byte file header plus the 40-byte information header; a 24-bit picture has no
    // palette.
    EXPECT_EQ(b.BitsOffsetField(), 54u);
    b.SetWidthField(640);
    EXPECT_EQ(b.WidthField(), 640);
    EXPECT_TRUE(PictureBlock::Create(0, 5, 24).Empty());
    // Create refuses a zero side and also a 60000x60000 picture, returning an empty block.
    EXPECT_TRUE(PictureBlock::Create(60000, 60000, 24).Empty());
}
