#include "imaging/PartialPictureCache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "PictureFixtures.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;

namespace {

std::string WriteJpeg(const TempDir& dir, const std::string& name, int32_t w, int32_t h)
{
    const std::string path = dir.File(name);
    EXPECT_TRUE(EncodeJpegFile(BlockFromRgb32(PatternImage(w, h)), path, 90));
    return path;
}

std::vector<uint32_t> AllPixels(PartialPicture& p)
{
    return std::vector<uint32_t>(p.Pixels(), p.Pixels() + size_t(p.width()) * size_t(p.height()));
}

}  // namespace

// The worker completes the current picture, then decodes only the first
// part of each neighbour; the same picture is handed out while its file is
// unchanged and opened anew once it changed.
TEST(PartialPictureCache, CurrentIsCompletedAndNeighboursArePrepared)
{
    TempDir dir;
    const std::string a = WriteJpeg(dir, "A.JPG", 160, 120);
    const std::string b = WriteJpeg(dir, "B.JPG", 160, 120);
    const std::string c = WriteJpeg(dir, "C.JPG", 160, 120);
    PartialPictureCache cache(4);
    std::shared_ptr<PartialPicture> current = cache.Get(a);
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->Complete());
    cache.SetCurrent(current);
    cache.Preload({b, c}, [](PartialPicture& p) { p.EnsureRegion(0, 0, 40, 30); });
    cache.WaitIdle();
    ASSERT_TRUE(current->Complete());
    Rgb32Image full;
    ASSERT_TRUE(LoadPictureRgb32(a, full));
    EXPECT_EQ(AllPixels(*current), full.pixels);
    EXPECT_EQ(cache.OpenCount(), 3u);
    for (const std::string& path : {b, c}) {
        ASSERT_TRUE(cache.Holds(path));
        std::shared_ptr<PartialPicture> neighbour = cache.Get(path);
        ASSERT_TRUE(neighbour);
        EXPECT_FALSE(neighbour->Complete());  // only what a view shows first
        EXPECT_GT(neighbour->BytesDecoded(), 0u);
    }
    EXPECT_EQ(cache.Get(a), current);
    EXPECT_EQ(cache.OpenCount(), 3u);

    // A changed file is a new picture; a file that went is none.
    WriteJpeg(dir, "A.JPG", 80, 60);
    std::shared_ptr<PartialPicture> changed = cache.Get(a);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, current);
    EXPECT_EQ(changed->width(), 80);
    std::filesystem::remove(b);
    EXPECT_FALSE(cache.Holds(b));
    EXPECT_FALSE(cache.Get(b));
}

// A job asked for with RunFirst runs before the rest of the current
// picture is decoded; a job not yet started is replaced by a later one.
TEST(PartialPictureCache, RunFirstGoesBeforeTheCurrentPicture)
{
    TempDir dir;
    const std::string a = WriteJpeg(dir, "A.JPG", 320, 240);
    const std::string b = WriteJpeg(dir, "B.JPG", 160, 120);
    PartialPictureCache cache(4);
    std::shared_ptr<PartialPicture> current = cache.Get(a);
    std::shared_ptr<PartialPicture> other = cache.Get(b);
    ASSERT_TRUE(current && other);
    std::vector<std::string> ran;
    bool currentWasComplete = true;
    {
        // Held: the worker starts nothing until all is asked for.
        PartialPictureCache::Hold hold(cache);
        cache.SetCurrent(current);
        cache.RunFirst(other, [&](PartialPicture&) { ran.push_back("replaced"); });
        cache.RunFirst(other, [&](PartialPicture& p) {
            currentWasComplete = current->Complete();
            ran.push_back(p.Scaled(40, 30) ? "scaled" : "failed");
        });
    }
    cache.WaitIdle();
    EXPECT_EQ(ran, std::vector<std::string>{"scaled"});
    EXPECT_FALSE(currentWasComplete);
    EXPECT_TRUE(current->Complete());
    EXPECT_TRUE(other->ScaledIfDecoded(40, 30));
}

// Stepping on lets the picture stepped away from go: as a neighbour it is
// opened again with only its first view decoded.
TEST(PartialPictureCache, ThePictureSteppedAwayFromKeepsOnlyItsFirstView)
{
    TempDir dir;
    const std::string a = WriteJpeg(dir, "A.JPG", 320, 240);
    const std::string b = WriteJpeg(dir, "B.JPG", 320, 240);
    PartialPictureCache cache(4);
    std::shared_ptr<PartialPicture> first = cache.Get(a);
    cache.SetCurrent(first);
    cache.WaitIdle();
    ASSERT_TRUE(first->Complete());
    std::weak_ptr<PartialPicture> gone = first;
    first.reset();

    cache.SetCurrent(cache.Get(b));
    EXPECT_FALSE(cache.Holds(a));
    cache.Preload({a}, [](PartialPicture& p) { p.EnsureRegion(0, 0, 80, 60); });
    cache.WaitIdle();
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(cache.Holds(a));
    std::shared_ptr<PartialPicture> again = cache.Get(a);
    EXPECT_TRUE(again->HasRegion(0, 0, 80, 60));
    EXPECT_FALSE(again->Complete());
    EXPECT_EQ(cache.OpenCount(), 3u);
}

// A current picture shown at its fitted size is not decoded whole, until it
// is made current to be shown at a zoom.
TEST(PartialPictureCache, CurrentIsCompletedOnlyWhenAsked)
{
    TempDir dir;
    const std::string a = WriteJpeg(dir, "A.JPG", 320, 240);
    PartialPictureCache cache(4);
    std::shared_ptr<PartialPicture> current = cache.Get(a);
    ASSERT_TRUE(current && current->Scaled(40, 30));
    const size_t fitted = current->BytesDecoded();
    cache.SetCurrent(current, false);
    cache.WaitIdle();
    EXPECT_FALSE(current->Complete());
    EXPECT_EQ(current->BytesDecoded(), fitted);
    cache.SetCurrent(current, true);
    cache.WaitIdle();
    EXPECT_TRUE(current->Complete());
}

// Only the current picture and the neighbours asked for stay: a picture
// that is no longer next to the current one is let go.
TEST(PartialPictureCache, PicturesNoLongerNeighboursAreLetGo)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"})
        paths.push_back(WriteJpeg(dir, name, 64, 48));
    PartialPictureCache cache(4);
    const auto prepare = [](PartialPicture& p) { p.EnsureRegion(0, 0, 16, 16); };
    cache.SetCurrent(cache.Get(paths[0]));
    cache.Preload({paths[1], paths[3]}, prepare);
    cache.WaitIdle();
    std::weak_ptr<PartialPicture> far = cache.Get(paths[3]);
    ASSERT_FALSE(far.expired());
    // A step to B: its neighbours are C and A; D is no longer next to it.
    cache.SetCurrent(cache.Get(paths[1]));
    cache.Preload({paths[2], paths[0]}, prepare);
    cache.WaitIdle();
    EXPECT_TRUE(far.expired());
    EXPECT_FALSE(cache.Holds(paths[3]));
    for (const size_t i : {size_t(0), size_t(1), size_t(2)})
        EXPECT_TRUE(cache.Holds(paths[i])) << i;
}

TEST(PartialPictureCache, KeepsAtMostItsCapacity)
{
    TempDir dir;
    PartialPictureCache cache(2);
    const std::string a = WriteJpeg(dir, "A.JPG", 32, 32);
    const std::string b = WriteJpeg(dir, "B.JPG", 32, 32);
    const std::string c = WriteJpeg(dir, "C.JPG", 32, 32);
    ASSERT_TRUE(cache.Get(a));
    ASSERT_TRUE(cache.Get(b));
    ASSERT_TRUE(cache.Get(a));  // a is now the more recently used
    ASSERT_TRUE(cache.Get(c));
    EXPECT_TRUE(cache.Holds(a));
    EXPECT_FALSE(cache.Holds(b));
    EXPECT_TRUE(cache.Holds(c));
}
