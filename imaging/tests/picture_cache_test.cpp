/*
 * Checks PictureCache from the outside. A picture is decoded once and the same handle comes back
 * while its file is unchanged, and a changed or deleted file is looked at again. Preload fills the
 * cache in the background until WaitIdle returns. Pictures leave in least-recently-used order
 * under both a count limit and a byte limit, with DecodeCount and Holds as the probes.
 */
#include "imaging/PictureCache.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "imaging/BitmapFile.h"
#include "imaging/FileRotation.h"
#include "imaging/JpegCodec.h"
#include "PictureFixtures.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;

TEST(PictureCache, DecodesOnceWhileTheFileStaysTheSame)
{
    TempDir dir;
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(QuarterImage(64, 32)), dir.File("a.jpg"), 90));
    PictureCache cache;
    auto first = cache.Get(dir.File("a.jpg"));
    ASSERT_NE(first, nullptr);
    auto again = cache.Get(dir.File("a.jpg"));
    // These are equal handles, not just equal pixels, so the second Get served the stored decode.
    EXPECT_EQ(first, again);
    EXPECT_EQ(cache.DecodeCount(), 1u);
}

TEST(PictureCache, AChangedFileIsDecodedAgain)
{
    TempDir dir;
    const std::string path = dir.File("a.jpg");
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(QuarterImage(64, 32)), path, 90));
    PictureCache cache;
    auto before = cache.Get(path);
    ASSERT_NE(before, nullptr);
    // Rotating in place turns the 64x32 file into a 32x64 one, so the next Get reports 32 wide
    // only if it noticed the change and decoded again.
    ASSERT_NE(FileRotation(path, path, kRotateClockwise), 0);
    auto after = cache.Get(path);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->width, 32);
    EXPECT_EQ(after->height, 64);
    EXPECT_EQ(before->width, 64);  // a copy handed out earlier stays whole

    // A file that disappears is broken at the next look.
    std::filesystem::remove(path);
    EXPECT_EQ(cache.Get(path), nullptr);
}

TEST(PictureCache, PreloadedNeighboursAreReadyWithoutDecoding)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir.File("p" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(PatternImage(40 + i, 30)), paths.back(), 90));
    }
    dir.Write("broken.jpg", std::string("x"));
    PictureCache cache(4);
    cache.Get(paths[0]);
    // broken.jpg is one byte of text, and it goes through the preload too, so its failure is
    // already known when Get asks for it below.
    cache.Preload({paths[1], paths[2], dir.File("broken.jpg")});
    // Preload works in the background, so without waiting here Holds could run before the decodes
    // finish.
    cache.WaitIdle();
    EXPECT_TRUE(cache.Holds(paths[1]));
    EXPECT_TRUE(cache.Holds(paths[2]));
    const uint64_t decodes = cache.DecodeCount();
    auto p1 = cache.Get(paths[1]);
    ASSERT_NE(p1, nullptr);
    // paths[1] was made 40 + 1 pixels wide.
    EXPECT_EQ(p1->width, 41);
    EXPECT_EQ(cache.Get(dir.File("broken.jpg")), nullptr);
    // Neither the preloaded picture nor the broken file cost a decode in Get, so failed decodes
    // are remembered as well.
    EXPECT_EQ(cache.DecodeCount(), decodes);
}

TEST(PictureCache, LeastRecentlyUsedPicturesAreDropped)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.File("p" + std::to_string(i) + ".bmp"));
        ASSERT_TRUE(SaveBitmapFile(paths.back(), BlockFromRgb32(PatternImage(8, 8))));
    }
    PictureCache cache(2);
    cache.Get(paths[0]);
    cache.Get(paths[1]);
    cache.Get(paths[0]);
    // After 0, 1, 0 the use order from oldest is 1 then 0, so with room for two the oldest goes.
    cache.Get(paths[2]);  // drops paths[1]
    EXPECT_TRUE(cache.Holds(paths[0]));
    EXPECT_FALSE(cache.Holds(paths[1]));
    EXPECT_TRUE(cache.Holds(paths[2]));
}

TEST(PictureCache, ByteBudgetKeepsOnlyWhatFits)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir.File("p" + std::to_string(i) + ".bmp"));
        ASSERT_TRUE(SaveBitmapFile(paths.back(), BlockFromRgb32(PatternImage(100, 100))));
    }
    // Each 100x100 picture counts 100*100*4 = 40000 bytes, so 80000 holds two, and the third Get
    // pushes out paths[0], the oldest.
    PictureCache cache(8, 2 * 100 * 100 * 4);  // room for two pictures
    for (const auto& p : paths)
        ASSERT_NE(cache.Get(p), nullptr);
    EXPECT_FALSE(cache.Holds(paths[0]));
    EXPECT_TRUE(cache.Holds(paths[1]));
    EXPECT_TRUE(cache.Holds(paths[2]));
    PictureCache tiny(8, 1);  // the picture just stored stays even when it alone is too large
    ASSERT_NE(tiny.Get(paths[0]), nullptr);
    EXPECT_TRUE(tiny.Holds(paths[0]));
}
