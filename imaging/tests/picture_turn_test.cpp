/*
 * Checks PictureTurn's turns and mirrors. Apply carries an operation out on an image, and Then
 * combines two operations into one. FromExifOrientation gives the operation that sets a picture
 * with that EXIF orientation upright.
 */
#include "imaging/PictureTurn.h"

#include <gtest/gtest.h>

#include "PictureFixtures.h"

using namespace imaging;

// Two operations one after the other give the same picture as their
// combination, for every pair.
TEST(PictureTurn, CombinationsMatchTheStepsOneAfterTheOther)
{
    // A 5x3 picture is not square, so any swap of width and height, or any mirroring, shows in the
    // sizes and corners.
    const Rgb32Image src = PatternImage(5, 3);
    for (int a = PictureTurn::kNone; a <= PictureTurn::kTurn270; ++a) {
        for (int b = PictureTurn::kNone; b <= PictureTurn::kTurn270; ++b) {
            const auto first = PictureTurn::Op(a), second = PictureTurn::Op(b);
            const Rgb32Image steps = PictureTurn::Apply(PictureTurn::Apply(src, first), second);
            const Rgb32Image once = PictureTurn::Apply(src, PictureTurn::Then(first, second));
            // Width plus the whole pixel vector also pins the height.
            EXPECT_EQ(once.width, steps.width) << a << " then " << b;
            EXPECT_EQ(once.pixels, steps.pixels) << a << " then " << b;
        }
    }
}

// Where the corners of a 5x3 picture go under each EXIF orientation's fix.
TEST(PictureTurn, ExifOrientationsSetThePictureUpright)
{
    const Rgb32Image src = PatternImage(5, 3);
    const uint32_t tl = src.At(0, 0), tr = src.At(4, 0), bl = src.At(0, 2);
    struct Case {
        int orientation;
        int w, h;
        uint32_t topLeft, topRight;  // of the upright picture
    };
    // Each row gives the EXIF orientation, the upright size, and which source corners end up
    // top-left and top-right. For 6, the bottom-left corner comes to the top-left and the old
    // top-left to the top-right, a clockwise quarter turn giving 3x5. Orientations 0 and 9 lie
    // outside EXIF's 1 to 8 and leave the picture unchanged.
    const Case cases[] = {
        {1, 5, 3, tl, tr}, {2, 5, 3, tr, tl}, {3, 5, 3, src.At(4, 2), bl}, {4, 5, 3, bl, src.At(4, 2)},
        {5, 3, 5, tl, bl}, {6, 3, 5, bl, tl}, {7, 3, 5, src.At(4, 2), tr}, {8, 3, 5, tr, src.At(4, 2)},
        {0, 5, 3, tl, tr}, {9, 5, 3, tl, tr},
    };
    for (const Case& c : cases) {
        const Rgb32Image up = PictureTurn::Apply(src, PictureTurn::FromExifOrientation(c.orientation));
        ASSERT_EQ(up.width, c.w) << c.orientation;
        ASSERT_EQ(up.height, c.h) << c.orientation;
        EXPECT_EQ(up.At(0, 0), c.topLeft) << c.orientation;
        EXPECT_EQ(up.At(c.w - 1, 0), c.topRight) << c.orientation;
    }
}
