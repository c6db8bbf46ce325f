/*
 * Tests loading pictures by file name. PictureKindOf picks bitmap or JPEG from the first letter of
 * the last extension, whatever its case. LoadPicture and LoadPictureRgb32 read both kinds under
 * names of either case. Every broken, mislabelled, oversized or missing file is refused, and the
 * block is left empty.
 */
#include "imaging/PictureLoader.h"

#include <gtest/gtest.h>

#include "imaging/BitmapFile.h"
#include "platform/ByteOrder.h"
#include "imaging/JpegCodec.h"
#include "PictureFixtures.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;
using platform::PutI32;
using platform::PutU32;

TEST(PictureLoader, KindByTheFirstLetterOfTheExtension)
{
    // Only the part after the last dot of the last path element counts, so "x.tar.jpg" is a JPEG
    // and "/p.jpg/noext" has no extension. "a.b" is a bitmap because its extension starts with b.
    const std::vector<std::pair<std::string, PictureKind>> cases = {
        {"/p/A.BMP", PictureKind::kBitmap},   {"/p/a.bmp", PictureKind::kBitmap},
        {"/p/a.b", PictureKind::kBitmap},     {"/p/B.JPG", PictureKind::kJpeg},
        {"/p/b.jpeg", PictureKind::kJpeg},    {"/p/x.tar.jpg", PictureKind::kJpeg},
        {"/p/notes.txt", PictureKind::kNone}, {"/p/noext", PictureKind::kNone},
        {"/p.jpg/noext", PictureKind::kNone}, {"/p/trailingdot.", PictureKind::kNone},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(PictureKindOf(path), kind) << path;
}

TEST(PictureLoader, LoadsBothKindsInEitherForm)
{
    TempDir dir;
    const Rgb32Image img = QuarterImage(32, 16);
    ASSERT_TRUE(SaveBitmapFile(dir.File("A.BMP"), BlockFromRgb32(img)));
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(img), dir.File("B.JPG"), 90));
    // Only the upper-case names were written to disk, so the lower-case ones load only if the
    // loader finds the file in either case.
    for (const char* name : {"A.BMP", "B.JPG", "a.bmp", "b.jpg"}) {  // the case of the name does not matter
        PictureBlock block;
        ASSERT_TRUE(LoadPicture(dir.File(name), block)) << name;
        BitmapLayout l;
        ASSERT_TRUE(block.Layout(l));
        EXPECT_EQ(l.width, 32);
        EXPECT_EQ(l.height, 16);
        Rgb32Image rgb;
        ASSERT_TRUE(LoadPictureRgb32(dir.File(name), rgb)) << name;
        // Pixel (4, 4) lies well inside the top-left quarter, away from the colour edges, and the
        // tolerance of 6 covers JPEG loss at quality 90.
        EXPECT_LE(ChannelDiff(rgb.At(4, 4), img.At(4, 4)), 6) << name;
    }
}

TEST(PictureLoader, BrokenPicturesAreRefused)
{
    TempDir dir;
    const Rgb32Image img = QuarterImage(16, 16);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(img), 90, jpeg));
    dir.Write("notes.txt", std::string("text"));
    // Keeps the first third of a valid JPEG: a good header with the image data cut off.
    dir.Write("cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 3)));
    dir.Write("text.jpg", std::string("not a picture at all"));
    dir.Write("jpeg.bmp", jpeg);  // JPEG bytes under a bitmap name
    ASSERT_TRUE(SaveBitmapFile(dir.File("huge.bmp"), BlockFromRgb32(img)));
    {
        std::string b = dir.Read("huge.bmp");
        // In the BMP header, offsets 18 and 22 hold width and height and offset 2 the file size. A
        // 60000 by 60000 picture with a huge stated size must be refused rather than allocated.
        PutI32(reinterpret_cast<uint8_t*>(&b[18]), 60000);
        PutI32(reinterpret_cast<uint8_t*>(&b[22]), 60000);
        PutU32(reinterpret_cast<uint8_t*>(&b[2]), 0xFFFFFFFF);
        dir.Write("huge.bmp", b);
    }
    for (const char* name : {"notes.txt", "cut.jpg", "text.jpg", "jpeg.bmp", "huge.bmp", "missing.jpg"}) {
        PictureBlock block;
        Rgb32Image rgb;
        EXPECT_FALSE(LoadPicture(dir.File(name), block)) << name;
        EXPECT_FALSE(LoadPictureRgb32(dir.File(name), rgb)) << name;
        // A failed load leaves nothing half-filled in the block.
        EXPECT_TRUE(block.Empty());
    }
}
