#include "imaging/JpegCodec.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdio>
#include <jpeglib.h>

#include "PictureFixtures.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;

namespace {

std::vector<uint8_t> EncodeQuarters(int32_t w, int32_t h, int quality = 90)
{
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(w, h)), quality, jpeg));
    return jpeg;
}

// The JPEG with `count` zero bytes put in front of its second marker
// segment, which the decoder skips with a warning ("extraneous bytes").
std::vector<uint8_t> WithBytesBeforeSecondSegment(const std::vector<uint8_t>& jpeg, size_t count)
{
    // SOI (2 bytes), then the first segment: FF xx length(2) payload.
    const size_t first = 2;
    const size_t length = (size_t(jpeg[first + 2]) << 8) | jpeg[first + 3];
    const size_t second = first + 2 + length;
    std::vector<uint8_t> b(jpeg.begin(), jpeg.begin() + long(second));
    b.insert(b.end(), count, 0x00);
    b.insert(b.end(), jpeg.begin() + long(second), jpeg.end());
    return b;
}

// Six 16x16 blocks of known colours in ink: red, green, blue, white, black,
// mid grey; each entry is C, M, Y, K as amounts of ink (255 is full ink).
struct InkPatch {
    uint8_t c, m, y, k;
    uint32_t rgb;
};
const InkPatch kPatches[] = {
    {0, 255, 255, 0, PackRgb(255, 0, 0)}, {255, 0, 255, 0, PackRgb(0, 255, 0)}, {255, 255, 0, 0, PackRgb(0, 0, 255)},
    {0, 0, 0, 0, PackRgb(255, 255, 255)}, {0, 0, 0, 255, PackRgb(0, 0, 0)},     {0, 0, 0, 128, PackRgb(127, 127, 127)},
};
constexpr int kPatchSide = 16;

// The patches side by side as CMYK pixels, inverted (255 - ink) when asked.
std::vector<uint8_t> InkPixels(bool inverted)
{
    const int w = kPatchSide * 6, h = kPatchSide;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const InkPatch& p = kPatches[x / kPatchSide];
            uint8_t* o = &px[(size_t(y) * w + x) * 4];
            const uint8_t v[4] = {p.c, p.m, p.y, p.k};
            for (int i = 0; i < 4; ++i)
                o[i] = inverted ? uint8_t(255 - v[i]) : v[i];
        }
    return px;
}

// A CMYK JPEG written by the library's own encoder, with or without the
// Adobe segment; the values are stored as Adobe's programs store them
// (inverted) when the segment is written, as plain ink otherwise.
std::vector<uint8_t> CmykJpeg(bool adobeMarker)
{
    const int w = kPatchSide * 6, h = kPatchSide;
    std::vector<uint8_t> px = InkPixels(adobeMarker);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_CMYK);
    jpeg_set_quality(&c, 95, TRUE);
    c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[size_t(c.next_scanline) * w * 4];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// A YCCK JPEG from TurboJPEG, which takes CMYK in the inverted form and
// writes the Adobe segment.
std::vector<uint8_t> YcckJpeg()
{
    const int w = kPatchSide * 6, h = kPatchSide;
    std::vector<uint8_t> px = InkPixels(true);
    tjhandle tj = tjInitCompress();
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    EXPECT_EQ(tjCompress2(tj, px.data(), w, w * 4, h, TJPF_CMYK, &mem, &memSize, TJSAMP_420, 95, 0), 0);
    std::vector<uint8_t> out(mem, mem + memSize);
    tjFree(mem);
    tjDestroy(tj);
    return out;
}

}  // namespace

TEST(JpegCodec, CmykAndYcckShowTheirColours)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> jpeg;
    };
    const Case cases[] = {{"CMYK, Adobe (inverted)", CmykJpeg(true)},
                          {"CMYK, no Adobe segment (plain)", CmykJpeg(false)},
                          {"YCCK", YcckJpeg()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.jpeg.size(), 100u);
        Rgb32Image img;
        ASSERT_TRUE(DecodeJpegRgb32(c.jpeg.data(), c.jpeg.size(), img));
        PictureBlock block;
        ASSERT_TRUE(DecodeJpeg(c.jpeg.data(), c.jpeg.size(), block));
        Rgb32Image fromBlock;
        ASSERT_TRUE(ConvertToRgb32(block, fromBlock));
        ASSERT_EQ(img.width, kPatchSide * 6);
        ASSERT_EQ(img.height, kPatchSide);
        EXPECT_EQ(fromBlock.pixels, img.pixels);  // both ways give the same picture, rows in order
        for (int i = 0; i < 6; ++i) {
            for (const auto& [x, y] : {std::pair{4, 4}, std::pair{11, 11}}) {
                const uint32_t got = img.Row(y)[i * kPatchSide + x];
                EXPECT_LE(ChannelDiff(got, kPatches[i].rgb), 8) << "patch " << i << " got " << std::hex << got;
            }
        }
    }
}

TEST(JpegCodec, HarmlessWarningStillGivesThePicture)
{
    const std::vector<uint8_t> good = EncodeQuarters(64, 48);
    Rgb32Image expected;
    ASSERT_TRUE(DecodeJpegRgb32(good.data(), good.size(), expected));

    const std::vector<uint8_t> padded = WithBytesBeforeSecondSegment(good, 5);
    Rgb32Image img;
    ASSERT_TRUE(DecodeJpegRgb32(padded.data(), padded.size(), img));
    EXPECT_EQ(img.pixels, expected.pixels);
    PictureBlock block;
    ASSERT_TRUE(DecodeJpeg(padded.data(), padded.size(), block));
    Rgb32Image fromBlock;
    ASSERT_TRUE(ConvertToRgb32(block, fromBlock));
    EXPECT_EQ(fromBlock.pixels, expected.pixels);

    // Bytes after the end marker are no reason to refuse it either.
    std::vector<uint8_t> trailing = padded;
    trailing.insert(trailing.end(), {0x12, 0x34, 0xFF, 0x00});
    EXPECT_TRUE(DecodeJpegRgb32(trailing.data(), trailing.size(), img));
}

TEST(JpegCodec, RoundTripKeepsSizeAndColours)
{
    TempDir dir;
    const Rgb32Image src = QuarterImage(64, 48);
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(src), dir.File("a.jpg"), 90));

    PictureBlock block;
    ASSERT_TRUE(DecodeJpegFile(dir.File("a.jpg"), block));
    BitmapLayout l;
    ASSERT_TRUE(block.Layout(l));
    EXPECT_EQ(l.width, 64);
    EXPECT_EQ(l.height, 48);
    EXPECT_EQ(l.bitsPerPixel, 24);
    EXPECT_FALSE(l.topDown);
    EXPECT_EQ(l.bitsOffset, 54u);

    Rgb32Image fromBlock, direct;
    ASSERT_TRUE(ConvertToRgb32(block, fromBlock));
    ASSERT_TRUE(DecodeJpegFileRgb32(dir.File("a.jpg"), direct));
    EXPECT_EQ(fromBlock.pixels, direct.pixels);  // both routes give the same picture
    // Away from the edges between the quarters the colours come back closely.
    for (auto [x, y] : {std::pair{8, 8}, {56, 8}, {8, 40}, {56, 40}}) {
        EXPECT_LE(ChannelDiff(direct.At(x, y), src.At(x, y)), 6) << x << "," << y;
    }
}

TEST(JpegCodec, LowerQualityGivesASmallerFile)
{
    const Rgb32Image img = PatternImage(200, 150);
    std::vector<uint8_t> high, low;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(img), 90, high));
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(img), 10, low));
    EXPECT_LT(low.size(), high.size());
}

TEST(JpegCodec, EightBitPictureIsEncodedThroughItsColourTable)
{
    PictureBlock grey = PictureBlock::Create(16, 16, 8);
    BitmapLayout l;
    ASSERT_TRUE(grey.Layout(l));
    for (int32_t y = 0; y < 16; ++y)
        std::fill_n(grey.RowFromTop(l, y), 16, uint8_t(200));
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpeg(grey, 90, jpeg));
    Rgb32Image back;
    ASSERT_TRUE(DecodeJpegRgb32(jpeg.data(), jpeg.size(), back));
    EXPECT_LE(ChannelDiff(back.At(8, 8), PackRgb(200, 200, 200)), 2);
}

TEST(JpegCodec, DamagedDataIsRefused)
{
    const std::vector<uint8_t> good = EncodeQuarters(64, 48);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"just the start marker", {0xFF, 0xD8}});
    cases.push_back({"not a JPEG", std::vector<uint8_t>(500, 'x')});
    cases.push_back({"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))});
    cases.push_back({"cut before the end marker", std::vector<uint8_t>(good.begin(), good.end() - 2)});
    {
        auto b = good;  // scribble over the entropy-coded data
        for (size_t i = b.size() / 2; i < b.size() / 2 + 40; ++i)
            b[i] = 0xFF;
        cases.push_back({"scribbled", b});
    }
    {
        // Extraneous bytes first (a mere warning), then cut off: still refused.
        auto b = WithBytesBeforeSecondSegment(good, 3);
        b.resize(b.size() * 2 / 3);
        cases.push_back({"padded and cut", b});
    }
    for (const Case& c : cases) {
        PictureBlock block;
        Rgb32Image img;
        EXPECT_FALSE(DecodeJpeg(c.bytes.data(), c.bytes.size(), block)) << c.name;
        EXPECT_FALSE(DecodeJpegRgb32(c.bytes.data(), c.bytes.size(), img)) << c.name;
        EXPECT_TRUE(block.Empty()) << c.name;
        EXPECT_TRUE(img.Empty()) << c.name;
    }
}

TEST(JpegCodec, HugeDeclaredSizeNeverAllocatesBeyondTheLimits)
{
    std::vector<uint8_t> b = EncodeQuarters(16, 16);
    // Patch the frame header (SOF0: FF C0 len(2) precision(1) height(2) width(2)).
    bool patched = false;
    for (size_t i = 2; i + 8 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = 40000 >> 8;
            b[i + 6] = 40000 & 0xFF;
            b[i + 7] = 40000 >> 8;
            b[i + 8] = 40000 & 0xFF;
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ReadJpegSize(b.data(), b.size(), w, h));
    EXPECT_EQ(w, 40000);
    // Whatever the decoder makes of the missing data, it is made at the
    // reduced size, never at the declared one.
    PictureBlock block;
    if (DecodeJpeg(b.data(), b.size(), block)) {
        EXPECT_EQ(block.WidthField(), 5000);
        EXPECT_EQ(block.HeightField(), 5000);
    }
    block.Clear();
    Rgb32Image img;
    if (DecodeJpegRgb32(b.data(), b.size(), img)) {
        EXPECT_EQ(img.width, 5000);
        EXPECT_EQ(img.height, 5000);
    }
}

TEST(JpegCodec, MissingFileAndInvalidBlockFail)
{
    TempDir dir;
    PictureBlock block;
    EXPECT_FALSE(DecodeJpegFile(dir.File("none.jpg"), block));
    std::vector<uint8_t> out;
    EXPECT_FALSE(EncodeJpeg(PictureBlock(), 90, out));
    EXPECT_FALSE(EncodeJpegFile(PictureBlock(), dir.File("x.jpg"), 90));
    EXPECT_FALSE(dir.Exists("x.jpg"));
}
