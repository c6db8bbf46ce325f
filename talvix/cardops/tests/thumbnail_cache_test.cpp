// The disk cache of previews.
#include "TestSupport.h"
#include "talvix/cardops/ThumbnailCache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace talvix;
using cardtest::TempDir;

namespace {

Thumbnail Sample(Thumbnail::Kind kind, int orientation, size_t bytes)
{
    Thumbnail t;
    t.kind = kind;
    t.orientation = orientation;
    for (size_t i = 0; i < bytes; ++i)
        t.jpeg.push_back(uint8_t(i * 7 + 1));
    return t;
}

void SetTime(const std::string& path, time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace

// What was stored comes back for the same key only: another label, path,
// size, time or folder listing is a miss. Results without a preview are kept as well.
TEST(ThumbnailCache, GivesBackWhatWasStoredForTheSameKeyOnly)
{
    TempDir dir;
    ThumbnailCache cache(dir.path() + "/sub/thumbnails");
    const ThumbnailCache::Key key{"CAMERA", "\\DCIM\\100\\IMG_0001.JPG", 123456, 133000000000000000ull};
    const Thumbnail stored = Sample(Thumbnail::Kind::Exif, 6, 3000);
    Thumbnail t;
    EXPECT_FALSE(cache.Load(key, t));
    ASSERT_TRUE(cache.Store(key, stored));
    ASSERT_TRUE(cache.Load(key, t));
    EXPECT_EQ(t.kind, stored.kind);
    EXPECT_EQ(t.orientation, 6);
    EXPECT_EQ(t.jpeg, stored.jpeg);

    auto other = [&](int which) {
        ThumbnailCache::Key k = key;
        if (which == 0)
            k.label = "OTHER";
        if (which == 1)
            k.path = "\\DCIM\\100\\IMG_0002.JPG";
        if (which == 2)
            k.size += 1;
        if (which == 3)
            k.time += 1;
        if (which == 4)
            k.listing = 7;
        return k;
    };
    for (int which = 0; which < 5; ++which) {
        SCOPED_TRACE(which);
        EXPECT_FALSE(cache.Load(other(which), t));
    }

    const ThumbnailCache::Key none{"CAMERA", "\\BIG.JPG", 3000000, 1};
    ASSERT_TRUE(cache.Store(none, Thumbnail{}));
    ASSERT_TRUE(cache.Load(none, t));
    EXPECT_EQ(t.kind, Thumbnail::Kind::None);
    EXPECT_TRUE(t.jpeg.empty());

    // An entry's file holds its whole key: one put in another key's place is a miss.
    std::filesystem::copy_file(cache.FileFor(key), cache.FileFor(other(3)));
    EXPECT_FALSE(cache.Load(other(3), t));
}

// A damaged file (cut, a byte changed, garbage, empty) is a miss, and the
// next Store replaces it.
TEST(ThumbnailCache, ADamagedFileIsIgnoredAndReplaced)
{
    TempDir dir;
    ThumbnailCache cache(dir.path());
    const ThumbnailCache::Key key{"L", "\\A.JPG", 10, 20};
    const Thumbnail stored = Sample(Thumbnail::Kind::Reduced, 1, 500);
    ASSERT_TRUE(cache.Store(key, stored));
    const std::string path = cache.FileFor(key);
    const std::string whole = cardtest::ReadFile(path);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string flipped = whole;
    flipped[whole.size() / 2] ^= 0x01;
    std::string badOrientation = whole;
    badOrientation[6] = 9;
    const Case cases[] = {
        {"cut", whole.substr(0, whole.size() - 1)},
        {"byte changed", flipped},
        {"orientation out of range", badOrientation},
        {"garbage", std::string(600, 'x')},
        {"empty", ""},
        {"longer", whole + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cardtest::WriteFile(path, c.bytes);
        Thumbnail t;
        EXPECT_FALSE(cache.Load(key, t));
        ASSERT_TRUE(cache.Store(key, stored));
        ASSERT_TRUE(cache.Load(key, t));
        EXPECT_EQ(t.jpeg, stored.jpeg);
    }
    // No temporary files are left behind.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// Beyond the cap the least recently used entries go first; a hit counts as a use.
TEST(ThumbnailCache, TheLeastRecentlyUsedGoFirstBeyondTheCap)
{
    TempDir dir;
    const ThumbnailCache::Key keys[] = {
        {"L", "\\1.JPG", 1, 1}, {"L", "\\2.JPG", 1, 1}, {"L", "\\3.JPG", 1, 1}, {"L", "\\4.JPG", 1, 1}};
    uint64_t entrySize = 0;
    {
        ThumbnailCache probe(dir.path() + "/probe");
        ASSERT_TRUE(probe.Store(keys[0], Sample(Thumbnail::Kind::Exif, 1, 1000)));
        entrySize = std::filesystem::file_size(probe.FileFor(keys[0]));
    }
    // Room for three entries.
    ThumbnailCache cache(dir.path() + "/c", 3 * entrySize + entrySize / 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cache.Store(keys[i], Sample(Thumbnail::Kind::Exif, 1, 1000)));
        SetTime(cache.FileFor(keys[i]), 1000000 + i * 100);
    }
    // The oldest is used now; the second oldest is then the one to go.
    Thumbnail t;
    ASSERT_TRUE(cache.Load(keys[0], t));
    ASSERT_TRUE(cache.Store(keys[3], Sample(Thumbnail::Kind::Exif, 1, 1000)));
    EXPECT_TRUE(cache.Load(keys[0], t));
    EXPECT_FALSE(cache.Load(keys[1], t));
    EXPECT_TRUE(cache.Load(keys[2], t));
    EXPECT_TRUE(cache.Load(keys[3], t));
    // Files that are no entries are left alone.
    cardtest::WriteFile(dir.path() + "/c/notes.txt", std::string(10 * entrySize, 'n'));
    ASSERT_TRUE(cache.Store(keys[1], Sample(Thumbnail::Kind::Exif, 1, 1000)));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/c/notes.txt"));
}

// The folder follows XDG_CACHE_HOME when it is absolute, else ~/.cache.
TEST(ThumbnailCache, DefaultFolderFollowsTheXdgRules)
{
    {
        EnvGuard cache("XDG_CACHE_HOME", "/x/cache");
        EXPECT_EQ(ThumbnailCache::DefaultFolder(), "/x/cache/talvix/thumbnails");
    }
    EnvGuard home("HOME", "/home/someone");
    for (const char* value : {"relative/cache", "", static_cast<const char*>(nullptr)}) {
        EnvGuard cache("XDG_CACHE_HOME", value);
        EXPECT_EQ(ThumbnailCache::DefaultFolder(), "/home/someone/.cache/talvix/thumbnails");
    }
    // An empty folder turns the cache off.
    ThumbnailCache off("");
    Thumbnail t;
    EXPECT_FALSE(off.Store({"L", "\\A.JPG", 1, 1}, Sample(Thumbnail::Kind::Exif, 1, 10)));
    EXPECT_FALSE(off.Load({"L", "\\A.JPG", 1, 1}, t));
}
