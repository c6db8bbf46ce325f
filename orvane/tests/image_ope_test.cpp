/*
 * Tests CImageOpe against pictures written into a temporary folder of each test's own. Each test
 * writes a gradient bitmap with a red corner. It then runs CImageOpe through Load, an optional
 * Resize and a save. Finally it reads the result back through the imaging library to check size,
 * bit depth or pixels. A save ends the working copy, so the tests load again before saving from
 * the original a second time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "orvane/title/CImageOpe.h"

namespace fs = std::filesystem;
using orvane::CImageOpe;

namespace {

class ImageOpeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent processes and tests apart; removing first
        // clears leftovers of an earlier crashed run.
        dir_ = fs::temp_directory_path() / ("orvane_img_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    // A picture with a colour gradient and a red square in the top-left corner.
    static imaging::Rgb32Image Gradient(int w, int h)
    {
        imaging::Rgb32Image img;
        img.width = w;
        img.height = h;
        img.pixels.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.Row(y)[x] = (x < w / 4 && y < h / 4)
                                    ? imaging::PackRgb(255, 0, 0)
                                    : imaging::PackRgb(uint8_t(x * 255 / w), uint8_t(y * 255 / h), 128);
        return img;
    }
    void WriteBmp(const std::string& name, int w, int h)
    {
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(imaging::SaveBitmapFile(P(name), imaging::BlockFromRgb32(Gradient(w, h))));
    }
    static imaging::BitmapLayout LayoutOf(const std::string& path)
    {
        imaging::PictureBlock block;
        imaging::BitmapLayout layout;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(imaging::LoadBitmapFile(path, block));
        EXPECT_TRUE(block.Layout(layout));
        return layout;
    }

    fs::path dir_;
};

TEST_F(ImageOpeTest, LoadRecordsFormatSizeDepthAndPaths)
{
    WriteBmp("a.bmp", 64, 48);
    CImageOpe ope;
    ASSERT_TRUE(ope.Load(P("a.bmp")));
    EXPECT_EQ(ope.sourceFormat(), CImageOpe::kBitmap);
    EXPECT_EQ(ope.sourceWidth(), 64);
    EXPECT_EQ(ope.sourceHeight(), 48);
    EXPECT_EQ(ope.sourceBits(), 24);
    EXPECT_EQ(ope.sourcePath(), P("a.bmp"));
    // Straight after Load, the target path and size are those of the source.
    EXPECT_EQ(ope.targetPath(), P("a.bmp"));
    EXPECT_EQ(ope.targetWidth(), 64);

    ASSERT_TRUE(ope.SaveJpeg(P("a.jpg"), 90));
    // The file was written as a.jpg, so this upper-case name does not match it exactly on a
    // case-sensitive file system.
    ASSERT_TRUE(ope.Load(P("A.JPG")));  // found in another letter case
    EXPECT_EQ(ope.sourceFormat(), CImageOpe::kJpeg);
    EXPECT_EQ(ope.sourceBits(), 24);
    EXPECT_EQ(ope.sourceWidth(), 64);
}

TEST_F(ImageOpeTest, LoadFailsOnMissingBrokenAndForeignFiles)
{
    CImageOpe ope;
    EXPECT_FALSE(ope.Load(P("missing.bmp")));
    std::ofstream(P("text.bmp")) << "this is not a picture";
    EXPECT_FALSE(ope.Load(P("text.bmp")));
    // A file with a .jpg name holding only a few header bytes and no picture.
    std::ofstream(P("cut.jpg"), std::ios::binary) << "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    EXPECT_FALSE(ope.Load(P("cut.jpg")));
    // After three failed loads nothing is held, so every later call returns false and no output
    // file appears.
    EXPECT_FALSE(ope.HasSource());
    EXPECT_FALSE(ope.MakeWorkCopy());
    EXPECT_FALSE(ope.Resize(10, 10));
    EXPECT_FALSE(ope.SaveBmp(P("out.bmp"), 24));
    EXPECT_FALSE(fs::exists(P("out.bmp")));
}

TEST_F(ImageOpeTest, A800x600WorkingBitmapGivesAFullSizeJpegAndA100x75Thumbnail)
{
    WriteBmp("TitleBase.bmp", 800, 600);
    CImageOpe ope;
    ASSERT_TRUE(ope.Load(P("TitleBase.bmp")));
    ASSERT_TRUE(ope.SaveJpeg(P("FRAME002.jpg"), 100));
    EXPECT_FALSE(ope.HasWork());  // each save ends the working copy
    // 100x75 keeps the 4:3 ratio of the 800x600 source.
    ASSERT_TRUE(ope.Resize(100, 75));
    EXPECT_EQ(ope.targetWidth(), 100);
    ASSERT_TRUE(ope.SaveBmp(P("FRAME002.tbm"), 24));

    std::ifstream in(P("FRAME002.jpg"), std::ios::binary);
    std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32_t w = 0, h = 0;
    ASSERT_TRUE(imaging::ReadJpegSize(jpeg.data(), jpeg.size(), w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    const imaging::BitmapLayout thumb = LayoutOf(P("FRAME002.tbm"));
    EXPECT_EQ(thumb.width, 100);
    EXPECT_EQ(thumb.height, 75);
    EXPECT_EQ(thumb.bitsPerPixel, 24);
    // The red corner survives the scaling.
    imaging::PictureBlock block;
    ASSERT_TRUE(imaging::LoadBitmapFile(P("FRAME002.tbm"), block));
    imaging::Rgb32Image rgb;
    ASSERT_TRUE(imaging::ConvertToRgb32(block, rgb));
    // The red corner covered x < 200 and y < 150 in the source, which is about 25x18 pixels at
    // 100x75, so (5, 5) lies well inside it.
    const uint32_t px = rgb.At(5, 5);
    // Red sits in bits 16..23 and green in bits 8..15; the loose bounds allow for blending by the
    // scaler.
    EXPECT_GT((px >> 16) & 0xFF, 200u);
    EXPECT_LT((px >> 8) & 0xFF, 60u);
}

TEST_F(ImageOpeTest, ResizeToTheSourceSizeOrZerosChangesNothing)
{
    WriteBmp("a.bmp", 40, 30);
    CImageOpe ope;
    ASSERT_TRUE(ope.Load(P("a.bmp")));
    // Zero for both sides keeps the source size.
    ASSERT_TRUE(ope.Resize(0, 0));
    // A zero keeps that side at the source size rather than scaling it in proportion: (0, 15)
    // gives 40x15, not 20x15.
    ASSERT_TRUE(ope.Resize(40, 0));
    EXPECT_EQ(ope.targetWidth(), 40);
    ASSERT_TRUE(ope.Resize(0, 15));
    EXPECT_EQ(ope.targetWidth(), 40);
    EXPECT_EQ(ope.targetHeight(), 15);
    // Depth 0 writes 24 bits for this source, as the depth cases below also show.
    ASSERT_TRUE(ope.SaveBmp(P("b.bmp"), 0));
    EXPECT_EQ(LayoutOf(P("b.bmp")).height, 15);
}

TEST_F(ImageOpeTest, SaveBmpConvertsToTheAskedDepth)
{
    WriteBmp("a.bmp", 33, 21);
    struct Case {
        int bits;
        bool ok;
        int stored;
    };
    // Each case gives the asked depth, whether the save succeeds, and the depth found in the file.
    // 24, 8, 4 and 1 are stored as asked, 0 gives 24, and 16 and 7 are refused without writing a
    // file.
    const Case cases[] = {{24, true, 24}, {8, true, 8},   {4, true, 4}, {1, true, 1},
                          {0, true, 24},  {16, false, 0}, {7, false, 0}};
    for (const Case& c : cases) {
        // A fresh object per case, so no earlier save's state carries into the next one.
        CImageOpe ope;
        ASSERT_TRUE(ope.Load(P("a.bmp")));
        const std::string out = P("out" + std::to_string(c.bits) + ".bmp");
        EXPECT_EQ(ope.SaveBmp(out, c.bits), c.ok) << c.bits;
        if (c.ok) {
            const imaging::BitmapLayout l = LayoutOf(out);
            EXPECT_EQ(l.bitsPerPixel, c.stored) << c.bits;
            EXPECT_EQ(l.width, 33);
        } else {
            EXPECT_FALSE(fs::exists(out)) << c.bits;
        }
    }
    // An 8-bit source converts to 24 bits and to JPEG.
    CImageOpe ope;
    // This reads the file written by the 8-bit case of the loop, so that case must have succeeded.
    ASSERT_TRUE(ope.Load(P("out8.bmp")));
    EXPECT_EQ(ope.sourceBits(), 8);
    ASSERT_TRUE(ope.SaveBmp(P("back24.bmp"), 24));
    EXPECT_EQ(LayoutOf(P("back24.bmp")).bitsPerPixel, 24);
    // Loaded again because the save just above ended the working copy.
    ASSERT_TRUE(ope.Load(P("out8.bmp")));
    ASSERT_TRUE(ope.SaveJpeg(P("from8.jpg"), 80));
}

TEST_F(ImageOpeTest, AnEmptyPathSavesOverTheLoadedFile)
{
    WriteBmp("a.bmp", 20, 10);
    CImageOpe ope;
    ASSERT_TRUE(ope.Load(P("a.bmp")));
    ASSERT_TRUE(ope.Resize(10, 5));
    // An empty path writes to the target path, which Load set to the loaded file itself.
    ASSERT_TRUE(ope.SaveBmp("", 0));
    EXPECT_EQ(LayoutOf(P("a.bmp")).width, 10);
    EXPECT_EQ(ope.targetPath(), P("a.bmp"));
    // A save into a missing folder fails and says so.
    ASSERT_TRUE(ope.Load(P("a.bmp")));
    EXPECT_FALSE(ope.SaveJpeg(P("no/such/dir/x.jpg"), 100));
}

}  // namespace
