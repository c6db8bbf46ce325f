#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ExifFixtures.h"
#include "PictureFixtures.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegRegionDecoder.h"
#include "imaging/PartialPicture.h"
#include "imaging/PictureLoader.h"
#include "imaging/PictureTurn.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;

namespace {

// The pattern picture encoded by TurboJPEG with the given chroma
// subsampling, as CMYK (YCCK) when `ink`, progressive when asked.
std::vector<uint8_t> EncodePattern(int32_t w, int32_t h, int subsamp, bool progressive, bool ink = false)
{
    const Rgb32Image img = PatternImage(w, h);
    tjhandle tj = tjInitCompress();
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    int rc = 0;
    if (ink) {
        std::vector<uint8_t> cmyk(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < img.pixels.size(); ++i) {
            const uint32_t p = img.pixels[i];
            cmyk[i * 4 + 0] = uint8_t(p >> 16);
            cmyk[i * 4 + 1] = uint8_t(p >> 8);
            cmyk[i * 4 + 2] = uint8_t(p);
            cmyk[i * 4 + 3] = uint8_t((p >> 3) & 0x7F);
        }
        rc = tjCompress2(tj, cmyk.data(), w, w * 4, h, TJPF_CMYK, &mem, &memSize, subsamp, 90, 0);
    } else {
        rc = tjCompress2(tj, reinterpret_cast<const unsigned char*>(img.pixels.data()), w, w * 4, h, TJPF_BGRA, &mem,
                         &memSize, subsamp, 90, progressive ? TJFLAG_PROGRESSIVE : 0);
    }
    EXPECT_EQ(rc, 0);
    std::vector<uint8_t> out(mem, mem + memSize);
    tjFree(mem);
    tjDestroy(tj);
    return out;
}

std::shared_ptr<const std::string> Shared(const std::vector<uint8_t>& bytes)
{
    return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

// Pixels x0..x1, y0..y1 of `whole` against `part`, which holds just them.
void ExpectSamePixels(const Rgb32Image& whole, const Rgb32Image& part, int32_t x0, int32_t y0)
{
    for (int32_t y = 0; y < part.height; ++y)
        for (int32_t x = 0; x < part.width; ++x)
            ASSERT_EQ(part.At(x, y), whole.At(x0 + x, y0 + y)) << "at " << x0 + x << "," << y0 + y;
}

struct Rect {
    int32_t x0, y0, x1, y1;
};

}  // namespace

// Any rectangle of the picture equals that part of a full decode, for every
// kind of chroma subsampling, grey, progressive and ink files, whether the
// decoder starts afresh or carries on down the picture.
TEST(JpegRegionDecoder, RegionsEqualTheFullDecode)
{
    constexpr int32_t w = 203, h = 157;
    struct Case {
        const char* name;
        std::vector<uint8_t> jpeg;
    };
    const Case cases[] = {
        {"4:2:0", EncodePattern(w, h, TJSAMP_420, false)},
        {"4:2:2", EncodePattern(w, h, TJSAMP_422, false)},
        {"4:4:4", EncodePattern(w, h, TJSAMP_444, false)},
        {"grey", EncodePattern(w, h, TJSAMP_GRAY, false)},
        {"progressive 4:2:0", EncodePattern(w, h, TJSAMP_420, true)},
        {"YCCK 4:2:0", EncodePattern(w, h, TJSAMP_420, false, true)},
    };
    const Rect fresh[] = {{0, 0, w, h},     {0, 0, 90, 50}, {37, 21, 150, 99},
                          {180, 140, w, h}, {1, 77, 2, 78}, {100, 0, w, 33}};
    const Rect onward[] = {{37, 0, 150, 40},  {37, 40, 150, 41}, {60, 41, 149, 60},
                           {37, 60, 160, 64}, {37, 100, 150, h}, {37, 10, 150, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgb32Image full;
        ASSERT_TRUE(DecodeJpegRgb32(c.jpeg.data(), c.jpeg.size(), full));
        for (const Rect& r : fresh) {
            JpegRegionDecoder decoder(Shared(c.jpeg));
            ASSERT_TRUE(decoder.Open());
            EXPECT_EQ(decoder.width(), w);
            EXPECT_EQ(decoder.height(), h);
            Rgb32Image part;
            ASSERT_TRUE(decoder.Decode(r.x0, r.y0, r.x1, r.y1, part));
            ASSERT_EQ(part.width, r.x1 - r.x0);
            ASSERT_EQ(part.height, r.y1 - r.y0);
            ExpectSamePixels(full, part, r.x0, r.y0);
        }
        JpegRegionDecoder decoder(Shared(c.jpeg));
        ASSERT_TRUE(decoder.Open());
        for (const Rect& r : onward) {
            Rgb32Image part;
            ASSERT_TRUE(decoder.Decode(r.x0, r.y0, r.x1, r.y1, part));
            ExpectSamePixels(full, part, r.x0, r.y0);
        }
    }
}

TEST(JpegRegionDecoder, RefusesWhatTheFullDecodeRefusesAndRectanglesOutside)
{
    const std::vector<uint8_t> jpeg = EncodePattern(64, 48, TJSAMP_420, false);
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3));
    std::vector<uint8_t> garbage(jpeg.size(), 0x5A);
    EXPECT_FALSE(JpegRegionDecoder(Shared(cut)).Open());
    EXPECT_FALSE(JpegRegionDecoder(Shared(garbage)).Open());
    EXPECT_FALSE(JpegRegionDecoder(nullptr).Open());

    JpegRegionDecoder decoder(Shared(jpeg));
    ASSERT_TRUE(decoder.Open());
    Rgb32Image part;
    for (const Rect& r : {Rect{0, 0, 65, 10}, Rect{0, 40, 10, 49}, Rect{-1, 0, 10, 10}, Rect{5, 5, 5, 10}}) {
        EXPECT_FALSE(decoder.Decode(r.x0, r.y0, r.x1, r.y1, part));
        EXPECT_TRUE(part.Empty());
    }
    EXPECT_TRUE(decoder.Decode(0, 0, 64, 48, part));  // the decoder is still good
}

// The smallest DCT scale that still gives at least the size asked for.
TEST(JpegCodec, ScaledDecodeTakesTheSmallestScaleThatIsLargeEnough)
{
    struct Case {
        int32_t w, h, minW, minH, wantW, wantH;
    };
    const Case cases[] = {
        {4000, 3000, 1920, 1080, 2000, 1500},  // 1/2: 3/8 would be 1500 wide
        {4000, 3000, 1000, 700, 1000, 750},    // 1/4
        {4000, 3000, 1001, 700, 1500, 1125},   // 3/8
        {4000, 3000, 0, 0, 500, 375},          // 1/8
        {4000, 3000, 3900, 10, 4000, 3000},    // only the full size is wide enough
        {4000, 3000, 4001, 1, 4000, 3000},     // nothing reaches it: the full size
        {203, 157, 26, 20, 26, 20},            // 1/8 rounds up
        {203, 157, 27, 20, 51, 40},            // 1/4
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        JpegScaledSize(c.w, c.h, c.minW, c.minH, w, h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " at least " << c.minW << "x" << c.minH;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " at least " << c.minW << "x" << c.minH;
    }

    const std::vector<uint8_t> jpeg = EncodePattern(203, 157, TJSAMP_420, false);
    for (const auto& [minW, minH] : {std::pair{0, 0}, std::pair{27, 20}, std::pair{100, 100}, std::pair{150, 1}}) {
        int32_t w = 0, h = 0;
        JpegScaledSize(203, 157, minW, minH, w, h);
        Rgb32Image scaled;
        ASSERT_TRUE(DecodeJpegScaledRgb32(jpeg.data(), jpeg.size(), minW, minH, scaled));
        EXPECT_EQ(scaled.width, w);
        EXPECT_EQ(scaled.height, h);
        EXPECT_GE(scaled.width, minW);
        EXPECT_GE(scaled.height, minH);
    }
    Rgb32Image full, same;
    ASSERT_TRUE(DecodeJpegRgb32(jpeg.data(), jpeg.size(), full));
    ASSERT_TRUE(DecodeJpegScaledRgb32(jpeg.data(), jpeg.size(), 203, 157, same));
    EXPECT_EQ(same.pixels, full.pixels);
}

// For each EXIF orientation the part shown first holds the upright
// picture's pixels there; the rest, decoded on another thread while more
// parts are asked for, completes the same picture as a full load; the
// scaled picture is upright too.
// A reduced picture decoded in two parts at once equals the one-piece
// decode at that scale, for every coding and scale; regions of a decoder
// made for a scale are regions of that reduced picture. Progressive files
// are left to the one-piece decode.
TEST(JpegRegionDecoder, ScaledDecodeInTwoPartsEqualsTheOnePieceDecode)
{
    struct Coding {
        const char* name;
        int subsamp;
        bool ink;
    };
    const Coding codings[] = {
        {"4:2:0", TJSAMP_420, false}, {"4:2:2", TJSAMP_422, false}, {"4:4:4", TJSAMP_444, false},
        {"grey", TJSAMP_GRAY, false}, {"YCCK", TJSAMP_420, true},
    };
    constexpr int32_t w = 333, h = 251;
    for (const Coding& c : codings) {
        const std::vector<uint8_t> jpeg = EncodePattern(w, h, c.subsamp, false, c.ink);
        for (const int32_t minWidth : {300, 200, 160, 120, 80, 40, 1}) {
            SCOPED_TRACE(std::string(c.name) + " at least " + std::to_string(minWidth));
            Rgb32Image onePiece, twoParts;
            ASSERT_TRUE(DecodeJpegScaledRgb32(jpeg.data(), jpeg.size(), minWidth, 1, onePiece));
            ASSERT_TRUE(JpegRegionDecoder::DecodeScaledInTwo(jpeg.data(), jpeg.size(), minWidth, 1, twoParts));
            ASSERT_EQ(twoParts.width, onePiece.width);
            ASSERT_EQ(twoParts.height, onePiece.height);
            EXPECT_EQ(twoParts.pixels, onePiece.pixels);
            if (onePiece.width == w)
                continue;
            // A region of the reduced picture by a decoder made for its scale.
            int count = 0;
            const tjscalingfactor* factors = tjGetScalingFactors(&count);
            for (int i = 0; i < count; ++i) {
                if (int32_t(TJSCALED(w, factors[i])) != onePiece.width ||
                    int32_t(TJSCALED(h, factors[i])) != onePiece.height || factors[i].num > factors[i].denom)
                    continue;
                JpegRegionDecoder decoder(jpeg.data(), jpeg.size(), factors[i].num, factors[i].denom);
                ASSERT_TRUE(decoder.Open());
                EXPECT_EQ(decoder.width(), onePiece.width);
                const int32_t x0 = onePiece.width / 3, y0 = onePiece.height / 2;
                Rgb32Image part;
                ASSERT_TRUE(decoder.Decode(x0, y0, onePiece.width, onePiece.height, part));
                ExpectSamePixels(onePiece, part, x0, y0);
                break;
            }
        }
    }
    const std::vector<uint8_t> progressive = EncodePattern(w, h, TJSAMP_420, true);
    Rgb32Image out;
    EXPECT_FALSE(JpegRegionDecoder::DecodeScaledInTwo(progressive.data(), progressive.size(), 100, 1, out));
    EXPECT_TRUE(DecodeJpegScaledRgb32(progressive.data(), progressive.size(), 100, 1, out));
}

// A part held aside for a picture not shown yet is the upright picture's
// pixels at the part's own size; the whole picture's memory is taken only
// when the pixels are asked for, and then holds the part, counted as
// decoded, so that the rest completes the picture.
TEST(PartialPicture, HeldPartIsMovedIntoThePictureWhenItsPixelsAreAskedFor)
{
    TempDir dir;
    constexpr int32_t w = 90, h = 70;
    const std::vector<uint8_t> plain = EncodePattern(w, h, TJSAMP_420, false);
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string path =
            dir.Write("h" + std::to_string(orientation) + ".jpg",
                      WithSegments(plain, {{0xE1, ExifPayload(orientation % 2 == 0, orientation, w, h)}}));
        Rgb32Image upright;
        ASSERT_TRUE(LoadPictureRgb32(path, upright));
        std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
        ASSERT_TRUE(picture);
        const Rect first{0, 0, upright.width / 2 + 3, upright.height / 2 - 5};
        ASSERT_TRUE(picture->HoldRegion(first.x0, first.y0, first.x1, first.y1));
        EXPECT_FALSE(picture->PixelsMade());
        EXPECT_TRUE(picture->HasRegion(first.x0, first.y0, first.x1, first.y1));
        EXPECT_FALSE(picture->HasRegion(0, 0, upright.width, upright.height));
        int32_t hx = -1, hy = -1;
        std::shared_ptr<const Rgb32Image> held = picture->HeldPart(hx, hy);
        ASSERT_TRUE(held);
        // Whole bands of stored rows around the part, never the whole picture.
        EXPECT_LT(held->pixels.size(), upright.pixels.size());
        ASSERT_LE(hx, first.x0);
        ASSERT_LE(hy, first.y0);
        ASSERT_GE(hx + held->width, first.x1);
        ASSERT_GE(hy + held->height, first.y1);
        for (int32_t y = 0; y < held->height; ++y)
            for (int32_t x = 0; x < held->width; ++x)
                ASSERT_EQ(held->At(x, y), upright.At(hx + x, hy + y)) << x << "," << y;
        // A part inside the held one decodes nothing more.
        EXPECT_TRUE(picture->HoldRegion(first.x0 + 1, first.y0, first.x1 - 1, first.y1));
        EXPECT_EQ(picture->HeldPart(hx, hy), held);

        const uint32_t* pixels = picture->Pixels();
        EXPECT_TRUE(picture->PixelsMade());
        EXPECT_FALSE(picture->HeldPart(hx, hy));
        EXPECT_TRUE(picture->HasRegion(first.x0, first.y0, first.x1, first.y1));
        for (int32_t y = first.y0; y < first.y1; ++y)
            for (int32_t x = first.x0; x < first.x1; ++x)
                ASSERT_EQ(pixels[y * picture->width() + x], upright.At(x, y)) << x << "," << y;
        while (picture->DecodeNextBand()) {
        }
        ASSERT_TRUE(picture->Complete());
        EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + upright.pixels.size()), upright.pixels);
    }
}

// Held aside, then the pixels asked for while the part is being decoded:
// the part goes into the picture's memory, and a view waiting for it gets it.
TEST(PartialPicture, PixelsAskedForWhileAPartIsHeldAsideGetThePart)
{
    TempDir dir;
    constexpr int32_t w = 640, h = 480;
    const std::string path = dir.Write("big.jpg", EncodePattern(w, h, TJSAMP_420, false));
    Rgb32Image whole;
    ASSERT_TRUE(LoadPictureRgb32(path, whole));
    for (int round = 0; round < 8; ++round) {
        std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
        ASSERT_TRUE(picture);
        std::thread worker([&] { EXPECT_TRUE(picture->HoldRegion(0, 0, 300, 200)); });
        const uint32_t* pixels = picture->Pixels();
        ASSERT_TRUE(picture->EnsureRegion(0, 0, 300, 200));
        worker.join();
        for (int32_t y = 0; y < 200; y += 3)
            for (int32_t x = 0; x < 300; x += 7)
                ASSERT_EQ(pixels[y * w + x], whole.At(x, y)) << x << "," << y;
        int32_t hx = 0, hy = 0;
        EXPECT_FALSE(picture->HeldPart(hx, hy));
        while (picture->DecodeNextBand()) {
        }
        EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + whole.pixels.size()), whole.pixels);
    }
}

TEST(PartialPicture, PartsInEveryOrientationMakeTheUprightPicture)
{
    TempDir dir;
    constexpr int32_t w = 90, h = 70;
    const std::vector<uint8_t> plain = EncodePattern(w, h, TJSAMP_420, false);
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string path =
            dir.Write("o" + std::to_string(orientation) + ".jpg",
                      WithSegments(plain, {{0xE1, ExifPayload(orientation % 2 == 0, orientation, w, h)}}));
        Rgb32Image upright;
        ASSERT_TRUE(LoadPictureRgb32(path, upright));
        std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width(), upright.width);
        ASSERT_EQ(picture->height(), upright.height);
        EXPECT_FALSE(picture->Complete());

        const Rect first{5, 3, upright.width / 2 + 7, upright.height / 2 + 1};
        EXPECT_FALSE(picture->HasRegion(first.x0, first.y0, first.x1, first.y1));
        ASSERT_TRUE(picture->EnsureRegion(first.x0, first.y0, first.x1, first.y1));
        EXPECT_TRUE(picture->HasRegion(first.x0, first.y0, first.x1, first.y1));
        EXPECT_FALSE(picture->HasRegion(0, 0, upright.width, upright.height));
        for (int32_t y = first.y0; y < first.y1; ++y)
            for (int32_t x = first.x0; x < first.x1; ++x)
                ASSERT_EQ(picture->Pixels()[y * picture->width() + x], upright.At(x, y)) << x << "," << y;

        std::thread worker([&] {
            while (picture->DecodeNextBand()) {
            }
        });
        bool ok = true;
        for (int32_t y = 0; y < upright.height; y += 9)
            ok = picture->EnsureRegion(upright.width - 20, y, upright.width, y + 9) && ok;
        worker.join();
        EXPECT_TRUE(ok);
        ASSERT_TRUE(picture->Complete());
        EXPECT_TRUE(picture->HasRegion(0, 0, upright.width, upright.height));
        const std::vector<uint32_t> all(picture->Pixels(), picture->Pixels() + upright.pixels.size());
        EXPECT_EQ(all, upright.pixels);

        std::shared_ptr<const Rgb32Image> scaled = picture->Scaled(upright.width / 3, upright.height / 3);
        ASSERT_TRUE(scaled);
        Rgb32Image stored;
        const bool swap = PictureTurn::SwapsSides(PictureTurn::FromExifOrientation(orientation));
        const int32_t storedMinW = swap ? upright.height / 3 : upright.width / 3;
        const int32_t storedMinH = swap ? upright.width / 3 : upright.height / 3;
        ASSERT_TRUE(DecodeJpegScaledRgb32(plain.data(), plain.size(), storedMinW, storedMinH, stored));
        const Rgb32Image expected = PictureTurn::Apply(stored, PictureTurn::FromExifOrientation(orientation));
        EXPECT_EQ(scaled->width, expected.width);
        EXPECT_EQ(scaled->height, expected.height);
        EXPECT_EQ(scaled->pixels, expected.pixels);
        EXPECT_EQ(picture->Scaled(upright.width / 3, upright.height / 3), scaled);  // kept
    }
}

// Several callers asking for parts at once (a paint while the worker
// prepares the first view) each get their part whole and right: a caller
// that finds the view's decoder busy waits for the bands it needs.
TEST(PartialPicture, CallersAskingAtOnceEachGetTheirPart)
{
    TempDir dir;
    constexpr int32_t w = 200, h = 900;
    const std::vector<uint8_t> plain = EncodePattern(w, h, TJSAMP_420, false);
    const std::string path = dir.Write("tall.jpg", plain);
    Rgb32Image whole;
    ASSERT_TRUE(DecodeJpegRgb32(plain.data(), plain.size(), whole));
    for (int round = 0; round < 5; ++round) {
        std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
        ASSERT_TRUE(picture);
        const Rect parts[] = {{0, 0, w, h}, {0, 0, w, 40}, {50, 100, 150, 300}, {0, 600, 80, 900}};
        std::vector<std::thread> callers;
        std::vector<int> ok(std::size(parts), 0);
        for (size_t i = 0; i < std::size(parts); ++i) {
            callers.emplace_back([&, i] {
                const Rect& r = parts[i];
                ok[i] = picture->EnsureRegion(r.x0, r.y0, r.x1, r.y1) && picture->HasRegion(r.x0, r.y0, r.x1, r.y1);
            });
        }
        for (std::thread& t : callers)
            t.join();
        EXPECT_EQ(ok, std::vector<int>(std::size(parts), 1));
        const std::vector<uint32_t> all(picture->Pixels(), picture->Pixels() + whole.pixels.size());
        EXPECT_EQ(all, whole.pixels);
    }
}

// The camera's EXIF thumbnail stands in for the picture only when it is in
// the picture's proportion, and is set upright like the picture.
TEST(PartialPicture, PreviewIsTheUprightThumbnailInProportion)
{
    TempDir dir;
    constexpr int32_t w = 96, h = 72;
    const std::vector<uint8_t> plain = EncodePattern(w, h, TJSAMP_420, false);
    std::vector<uint8_t> junk = {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A};
    struct Case {
        const char* name;
        uint16_t orientation;
        int32_t tw, th;  // 0: no thumbnail, -1: bytes that do not decode
        bool shown;
    };
    const Case cases[] = {
        {"in proportion", 1, 16, 12, true},
        {"on its side", 6, 16, 12, true},
        {"upside down", 3, 20, 15, true},
        {"a pixel off by rounding", 1, 21, 16, true},
        {"with bands", 1, 16, 9, false},
        {"turned, left from before", 1, 12, 16, false},
        {"no thumbnail", 1, 0, 0, false},
        {"not decodable", 1, -1, -1, false},
        {"as large as the picture", 1, w, h, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> thumb;
        if (c.tw > 0)
            ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(c.tw, c.th)), 90, thumb));
        else if (c.tw < 0)
            thumb = junk;
        const std::string path = dir.Write(
            "p.jpg", WithSegments(plain, {{0xE1, ExifPayload(false, c.orientation, uint32_t(w), uint16_t(h), thumb)}}));
        std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
        ASSERT_TRUE(picture);
        std::shared_ptr<const Rgb32Image> preview = picture->Preview();
        ASSERT_EQ(preview != nullptr, c.shown);
        if (c.shown) {
            Rgb32Image decoded;
            ASSERT_TRUE(DecodeJpegRgb32(thumb.data(), thumb.size(), decoded));
            const Rgb32Image expected = PictureTurn::Apply(decoded, PictureTurn::FromExifOrientation(c.orientation));
            EXPECT_EQ(preview->width, expected.width);
            EXPECT_EQ(preview->height, expected.height);
            EXPECT_EQ(preview->pixels, expected.pixels);
            EXPECT_EQ(picture->Preview(), preview);  // decoded once
        }
        // The preview is no scaled picture: none is decoded until asked for.
        EXPECT_FALSE(picture->ScaledIfDecoded(w / 2, h / 2));
        std::shared_ptr<const Rgb32Image> scaled = picture->Scaled(w / 2, h / 2);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(picture->ScaledIfDecoded(w / 2, h / 2), scaled);
        EXPECT_FALSE(picture->ScaledIfDecoded(w, h));  // another scale
    }
}

TEST(PartialPicture, BitmapsOpenWholeAndBrokenFilesNotAtAll)
{
    TempDir dir;
    const Rgb32Image pattern = PatternImage(21, 13);
    const std::string bmp = dir.File("p.bmp");
    ASSERT_TRUE(SaveBitmapFile(bmp, BlockFromRgb32(pattern)));
    std::shared_ptr<PartialPicture> picture = PartialPicture::Open(bmp);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->Complete());
    EXPECT_TRUE(picture->EnsureRegion(0, 0, 21, 13));
    EXPECT_EQ(std::vector<uint32_t>(picture->Pixels(), picture->Pixels() + pattern.pixels.size()), pattern.pixels);

    const std::vector<uint8_t> jpeg = EncodePattern(64, 48, TJSAMP_420, false);
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    EXPECT_FALSE(PartialPicture::Open(dir.Write("cut.jpg", cut)));
    EXPECT_FALSE(PartialPicture::Open(dir.Write("text.jpg", std::string("not a picture"))));
    EXPECT_FALSE(PartialPicture::Open(dir.File("missing.jpg")));
    EXPECT_FALSE(PartialPicture::Open(dir.Write("p.txt", jpeg)));
}

// The file's bytes, let go of at any stage, are read again when a decode
// needs them, and every way of decoding gives the pixels it gave with them.
TEST(PartialPicture, FileBytesLetGoAreReadAgainForTheSamePixels)
{
    TempDir dir;
    constexpr int32_t w = 96, h = 72;
    const std::vector<uint8_t> plain = EncodePattern(w, h, TJSAMP_420, false);
    std::vector<uint8_t> thumb;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(16, 12)), 90, thumb));
    for (uint16_t orientation : {1, 6}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::vector<uint8_t> file =
            WithSegments(plain, {{0xE1, ExifPayload(false, orientation, uint32_t(w), uint16_t(h), thumb)}});
        const std::string path = dir.Write("p" + std::to_string(orientation) + ".jpg", file);
        Rgb32Image upright;
        ASSERT_TRUE(LoadPictureRgb32(path, upright));
        std::shared_ptr<PartialPicture> kept = PartialPicture::Open(path);
        ASSERT_TRUE(kept);
        std::shared_ptr<const Rgb32Image> keptPreview = kept->Preview();
        std::shared_ptr<const Rgb32Image> keptScaled = kept->Scaled(w / 2, h / 2);
        ASSERT_TRUE(keptPreview && keptScaled);

        std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
        ASSERT_TRUE(picture);
        ASSERT_TRUE(picture->HoldRegion(0, 0, upright.width / 2, upright.height / 2));
        const size_t withBytes = picture->BytesDecoded();
        picture->LetGoOfFile();
        EXPECT_EQ(picture->BytesDecoded(), withBytes - file.size());

        std::shared_ptr<const Rgb32Image> preview = picture->Preview();
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->pixels, keptPreview->pixels);
        picture->LetGoOfFile();
        std::shared_ptr<const Rgb32Image> scaled = picture->Scaled(w / 2, h / 2);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->pixels, keptScaled->pixels);
        picture->LetGoOfFile();

        // A part beyond the held one, then the rest, with the bytes let go
        // again between bands.
        const uint32_t* pixels = picture->Pixels();
        ASSERT_TRUE(picture->EnsureRegion(upright.width / 2, upright.height / 2, upright.width, upright.height));
        picture->LetGoOfFile();
        for (int bands = 0; picture->DecodeNextBand(); ++bands) {
            if (bands % 2 == 0)
                picture->LetGoOfFile();
        }
        ASSERT_TRUE(picture->Complete());
        EXPECT_FALSE(picture->Broken());
        EXPECT_FALSE(picture->FileChanged());
        EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + upright.pixels.size()), upright.pixels);
        // Whole, it holds its pixels and no bytes of the file.
        EXPECT_EQ(picture->BytesDecoded(),
                  (upright.pixels.size() + preview->pixels.size() + scaled->pixels.size()) * 4);
    }
}

// A file changed after its bytes were let go is another picture: the decodes
// that would need the old bytes fail, but the picture is not broken, and it
// tells that its file changed, so that the viewer opens the file anew.
TEST(PartialPicture, FileChangedAfterItsBytesWereLetGoIsNoBrokenPicture)
{
    TempDir dir;
    constexpr int32_t w = 96, h = 72;
    const std::vector<uint8_t> before = EncodePattern(w, h, TJSAMP_420, false);
    const std::vector<uint8_t> after = EncodePattern(w + 16, h, TJSAMP_444, false);
    enum class Change { kRewritten, kRenamedOver, kRemoved };
    for (Change change : {Change::kRewritten, Change::kRenamedOver, Change::kRemoved}) {
        SCOPED_TRACE(int(change));
        const std::string path = dir.Write("p.jpg", before);
        std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
        ASSERT_TRUE(picture);
        ASSERT_TRUE(picture->HoldRegion(0, 0, w / 2, h / 2));
        picture->LetGoOfFile();
        if (change == Change::kRewritten) {
            dir.Write("p.jpg", after);
        } else if (change == Change::kRenamedOver) {
            std::filesystem::rename(dir.Write("new.jpg", after), path);
        } else {
            std::filesystem::remove(path);
        }
        // The part held aside stays.
        int32_t hx = 0, hy = 0;
        EXPECT_TRUE(picture->HeldPart(hx, hy));
        EXPECT_TRUE(picture->HasRegion(0, 0, w / 2, h / 2));
        EXPECT_FALSE(picture->Scaled(w / 2, h / 2));
        EXPECT_FALSE(picture->Preview());
        picture->Pixels();
        EXPECT_FALSE(picture->EnsureRegion(0, h / 2, w, h));
        EXPECT_FALSE(picture->DecodeNextBand());
        EXPECT_FALSE(picture->Complete());
        EXPECT_FALSE(picture->Broken());
        EXPECT_TRUE(picture->FileChanged());
    }
}
