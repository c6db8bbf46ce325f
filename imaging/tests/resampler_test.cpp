#include "imaging/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PictureFixtures.h"

using namespace imaging;

TEST(Resampler, FlatColourStaysFlatAtAnySize)
{
    Rgb32Image flat;
    flat.width = 37;
    flat.height = 23;
    flat.pixels.assign(37 * 23, PackRgb(10, 120, 250));
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {37, 23}, {100, 80}, {640, 480}}) {
        Rgb32Image out = ResizeRgb32(flat, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        for (uint32_t p : out.pixels)
            ASSERT_EQ(p, PackRgb(10, 120, 250)) << w << "x" << h;
    }
}

TEST(Resampler, SameSizeIsACopyAndShrinkingAverages)
{
    Rgb32Image img = PatternImage(9, 7);
    EXPECT_EQ(ResizeRgb32(img, 9, 7).pixels, img.pixels);

    // A fine black-and-white stripe pattern shrunk to a quarter turns grey.
    Rgb32Image stripes;
    stripes.width = 64;
    stripes.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            stripes.pixels.push_back(x % 2 ? PackRgb(255, 255, 255) : PackRgb(0, 0, 0));
    Rgb32Image small = ResizeRgb32(stripes, 16, 1);
    for (uint32_t p : small.pixels)
        EXPECT_LE(ChannelDiff(p, PackRgb(128, 128, 128)), 20);
}

TEST(Resampler, QuartersKeepTheirPlacesWhenEnlarged)
{
    Rgb32Image out = ResizeRgb32(QuarterImage(20, 10), 200, 150);
    EXPECT_EQ(out.At(10, 10), PackRgb(220, 30, 30));
    EXPECT_EQ(out.At(190, 10), PackRgb(30, 220, 30));
    EXPECT_EQ(out.At(10, 140), PackRgb(30, 30, 220));
    EXPECT_EQ(out.At(190, 140), PackRgb(230, 230, 230));
}

TEST(Resampler, BadSizesGiveNothing)
{
    Rgb32Image img = PatternImage(4, 4);
    EXPECT_TRUE(ResizeRgb32(img, 0, 5).Empty());
    EXPECT_TRUE(ResizeRgb32(img, 5, -1).Empty());
    EXPECT_TRUE(ResizeRgb32(img, 60000, 60000).Empty());
    EXPECT_TRUE(ResizeRgb32(Rgb32Image{}, 5, 5).Empty());
    EXPECT_TRUE(ResizePicture(PictureBlock(), 5, 5).Empty());
    PictureBlock block = ResizePicture(BlockFromRgb32(img), 8, 2);
    BitmapLayout l;
    ASSERT_TRUE(block.Layout(l));
    EXPECT_EQ(l.width, 8);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(l.bitsPerPixel, 24);
}

// Ramps stay ramps: a picture whose red rises with x and green with y is
// resampled, at sizes large enough to be done in slices on several threads,
// into the ramp's values at each output pixel's centre (away from the
// edges, where the filter is cut off).
TEST(Resampler, LargePicturesGiveTheRampAtEveryPixel)
{
    Rgb32Image ramp;
    ramp.width = 1600;
    ramp.height = 1200;
    for (int32_t y = 0; y < ramp.height; ++y)
        for (int32_t x = 0; x < ramp.width; ++x)
            ramp.pixels.push_back(PackRgb(uint8_t(x / 8), uint8_t(y * 200 / 1200), 77));
    for (auto [w, h] : {std::pair{1440, 1080}, {1000, 750}, {2000, 1500}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Rgb32Image out = ResizeRgb32(ramp, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        const double sx = double(w) / ramp.width, sy = double(h) / ramp.height;
        int worst = 0;
        for (int32_t y = 8; y < h - 8; ++y) {
            const double cy = (y + 0.5) / sy - 0.5;
            for (int32_t x = 8; x < w - 8; ++x) {
                const double cx = (x + 0.5) / sx - 0.5;
                // floor(s / 8) averaged around cx is about (cx - 3.5) / 8, and floor(s / 6) (cy - 2.5) / 6.
                const uint32_t want =
                    PackRgb(uint8_t(std::lround((cx - 3.5) / 8.0)), uint8_t(std::lround((cy - 2.5) / 6.0)), 77);
                worst = std::max(worst, ChannelDiff(out.At(x, y), want));
            }
        }
        EXPECT_LE(worst, 1);
    }
}
