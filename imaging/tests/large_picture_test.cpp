// Pictures larger than the viewers hold whole: they are decoded reduced,
// at the largest DCT scale within the limits, never refused for their size.
#include <gtest/gtest.h>

#include "LargeJpegFixture.h"
#include "PictureFixtures.h"
#include "imaging/JpegCodec.h"
#include "imaging/PartialPicture.h"
#include "imaging/PictureLoader.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;

TEST(LargePicture, WholeSizeIsTheLargestScaleWithinTheLimits)
{
    struct Case {
        int32_t w, h, wantW, wantH;
    };
    const Case cases[] = {
        {4000, 3000, 4000, 3000},    // within the limits: as it is
        {8192, 8192, 8192, 8192},    // exactly 2^26 pixels
        {8200, 8200, 7175, 7175},    // just beyond: 7/8
        {11648, 8736, 8736, 6552},   // a 100 MP camera: 3/4
        {16000, 12000, 8000, 6000},  // 192 MP: 1/2
        {40000, 1000, 30000, 750},   // a side beyond 32768: 3/4
        {65500, 65500, 8188, 8188},  // the largest JPEG there is: 1/8
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        JpegWholeSize(c.w, c.h, w, h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
        EXPECT_LE(uint64_t(w) * uint64_t(h), kMaxPixels);
        // A reduction asked for is never larger than the whole size.
        JpegScaledSize(c.w, c.h, c.w, c.h, w, h);
        EXPECT_EQ(w, c.wantW);
        JpegScaledSize(c.w, c.h, 1000, 1000, w, h);
        EXPECT_LE(w, c.wantW);
        EXPECT_GE(std::min(w, h), std::min({1000, c.wantW, c.wantH}));
    }
}

TEST(LargePicture, HundredMegapixelJpegDecodesReduced)
{
    TempDir dir;
    const std::string path = dir.File("BIG.JPG");
    ASSERT_TRUE(WriteFlatJpeg(path, 11648, 8736, 40, 120, 200));
    const uint32_t colour = PackRgb(40, 120, 200);

    Rgb32Image img;
    ASSERT_TRUE(LoadPictureRgb32(path, img));
    EXPECT_EQ(img.width, 8736);
    EXPECT_EQ(img.height, 6552);
    EXPECT_LE(ChannelDiff(img.Row(img.height - 1)[img.width - 1], colour), 6);
    img = Rgb32Image{};

    // Reduced further for a shown size, reporting its whole size.
    int32_t fullW = 0, fullH = 0;
    const ShownSize fit = [](int32_t, int32_t, int32_t& w, int32_t& h) {
        w = 1456;
        h = 1092;
    };
    ASSERT_TRUE(LoadPictureRgb32(path, fit, img, fullW, fullH));
    EXPECT_EQ(img.width, 1456);
    EXPECT_EQ(img.height, 1092);
    EXPECT_EQ(fullW, 8736);
    EXPECT_EQ(fullH, 6552);

    // In parts, as the viewer decodes it: the reduced picture's sizes and pixels.
    std::shared_ptr<PartialPicture> p = PartialPicture::Open(path);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width(), 8736);
    EXPECT_EQ(p->height(), 6552);
    ASSERT_TRUE(p->EnsureRegion(8000, 6000, 8736, 6552));
    EXPECT_LE(ChannelDiff(p->Pixels()[size_t(6551) * 8736 + 8735], colour), 6);
    std::shared_ptr<const Rgb32Image> scaled = p->Scaled(1400, 1000);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width, 1456);
    EXPECT_EQ(p->ScaledIfDecoded(1400, 1000), scaled);
    EXPECT_FALSE(p->Broken());
}

TEST(LargePicture, LongSideBeyondTheLimitDecodesReducedAsABlock)
{
    TempDir dir;
    const std::string path = dir.File("LONG.JPG");
    ASSERT_TRUE(WriteFlatJpeg(path, 40000, 1000, 200, 60, 20));
    PictureBlock block;
    ASSERT_TRUE(LoadPicture(path, block));
    EXPECT_EQ(block.WidthField(), 30000);
    EXPECT_EQ(block.HeightField(), 750);
}
