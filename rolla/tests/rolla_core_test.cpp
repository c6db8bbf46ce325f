/*
 * Checks the slide show's logic without a window. It covers how ReadRollaArguments and
 * ParseRollaCommandLine split a line into index path, picture folder, mode and interval, and where
 * PlacePicture puts a picture in each mode. It also covers how SlidePreparer reuses, remakes and
 * sizes slides, including JPEGs decoded at a reduced DCT scale. Each test walks a table of cases
 * and streams enough of the case to tell a failure apart.
 */
#include <gtest/gtest.h>

#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/tests/PictureFixtures.h"
#include "tests/support/TempDir.h"
#include "rolla/core/RollaCommandLine.h"
#include "rolla/core/SlidePlacement.h"
#include "rolla/core/SlidePreparer.h"

using suite_test::TempDir;

using namespace rolla;

// The slide show's line comes as one argument, or (from older callers) split
// at blanks into several that are joined again with one blank each.
TEST(RollaCommandLine, OneArgumentKeepsEveryBlankAndPiecesAreJoined)
{
    struct Case {
        std::vector<const char*> argv;
        std::string folder;
    };
    // In each line the first piece names the index file and the last two give mode and interval;
    // everything between, blanks included, is the folder, and the index path is that folder
    // followed by the index name.
    const std::vector<Case> cases = {
        {{"rolla.mod", "/index.TMP//a/two  blanks /1/3000"}, "/a/two  blanks /"},
        {{"rolla.mod", "/index.TMP//a/with", "space/1/3000"}, "/a/with space/"},
        {{"rolla.mod", "/index.TMP//a/b/1/3000"}, "/a/b/"},
    };
    for (const Case& c : cases) {
        SlideShowArgs args;
        ASSERT_TRUE(ReadRollaArguments(int(c.argv.size()), c.argv.data(), args)) << c.folder;
        EXPECT_EQ(args.pictureFolder, c.folder);
        EXPECT_EQ(args.indexPath, c.folder + "index.TMP");
        EXPECT_EQ(args.showMode, 1);
        EXPECT_EQ(args.interval, 3000);
    }
}

TEST(RollaCommandLine, ATakenListGoesBeforeTheLine)
{
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        std::string list, folder;
    };
    // takenList starts as "old" to show that every case overwrites it: with the list's name, with
    // nothing when no option is given, and with nothing when the option lacks a value or no slide
    // show line follows it.
    const std::vector<Case> cases = {
        {{"rolla.mod", "--take-list", "/run/l.lst", "/index.TMP//a/b c/1/3000"}, true, "/run/l.lst", "/a/b c/"},
        {{"rolla.mod", "--take-list=/run/l.lst", "/index.TMP//a/b", "c/1/3000"}, true, "/run/l.lst", "/a/b c/"},
        {{"rolla.mod", "/index.TMP//a/b c/1/3000"}, true, "", "/a/b c/"},
        {{"rolla.mod", "--take-list"}, false, "", ""},
        {{"rolla.mod", "--take-list", ""}, false, "", ""},
        {{"rolla.mod", "--take-list="}, false, "", ""},
        {{"rolla.mod", "--take-list", "/run/l.lst"}, false, "", ""},
    };
    for (const Case& c : cases) {
        SlideShowArgs args;
        args.takenList = "old";
        ASSERT_EQ(ReadRollaArguments(int(c.argv.size()), c.argv.data(), args), c.ok) << c.argv.size();
        EXPECT_EQ(args.takenList, c.list);
        EXPECT_EQ(args.pictureFolder, c.folder);
        if (c.ok) {
            EXPECT_EQ(args.showMode, 1);
            EXPECT_EQ(args.interval, 3000);
        }
    }
}

TEST(RollaCommandLine, IndexFolderModeAndInterval)
{
    struct Case {
        std::string line;
        bool ok;
        std::string index, folder;
        int16_t mode;
        int32_t interval;
    };
    // A doubled slash before the mode still leaves one slash at the end of the folder, a relative
    // folder such as pics gives pics/index.TMP, and an empty folder leaves the index name alone.
    const std::vector<Case> cases = {
        {"/index.TMP//home/me/Pict/1/3000", true, "/home/me/Pict/index.TMP", "/home/me/Pict/", 1, 3000},
        {"/index.TMP//home/me/Pict//0/1000", true, "/home/me/Pict/index.TMP", "/home/me/Pict/", 0, 1000},
        {"/index.TMP//home/me/My Pictures/0/500", true, "/home/me/My Pictures/index.TMP", "/home/me/My Pictures/", 0,
         500},
        {"/index.TMP/pics/7/20", true, "pics/index.TMP", "pics/", 7, 20},
        {"/index.TMP//0/1000", true, "index.TMP", "", 0, 1000},
        // Mode and interval missing: the last pieces are folder, the defaults stay.
        {"/index.TMP//home/me/Pict", true, "/home/me/Pict/index.TMP", "/home/me/Pict/", 0, 1000},
        {"/index.TMP/pics", true, "pics/index.TMP", "pics/", 0, 1000},
        {"/index.TMP", true, "index.TMP", "", 0, 1000},
        // Numbers as they are read: 16-bit mode, a minimum interval, a
        // negative interval read unsigned as the longest one.
        {"/i/p/65537/0", true, "p/i", "p/", 1, 10},
        {"/i/p/-1/9", true, "p/i", "p/", -1, 10},
        {"/i/p/-1/-5", true, "p/i", "p/", -1, INT32_MAX},
        {"/i/p/0/99999999999", true, "p/i", "p/", 0, INT32_MAX},
        {"", false, "", "", 0, 1000},
        {"/", false, "", "", 0, 1000},
        {"//home/x/0/1", false, "", "", 0, 1000},
        {"/index.TMP/" + std::string(3000, 'd') + "/0/1000", false, "", "", 0, 1000},
    };
    // The failing lines are an empty one, a lone slash, one with an empty index name and one with
    // a 3000-character folder; in the 65537 case the 16-bit mode wraps to 1, an interval of 0 or 9
    // is raised to 10, and one beyond 32 bits is held at INT32_MAX.
    for (const Case& c : cases) {
        SlideShowArgs a;
        // Only the first 50 characters are streamed, so the 3000-character case stays readable.
        ASSERT_EQ(ParseRollaCommandLine(c.line, a), c.ok) << c.line.substr(0, 50);
        if (!c.ok)
            continue;
        EXPECT_EQ(a.indexPath, c.index) << c.line;
        EXPECT_EQ(a.pictureFolder, c.folder) << c.line;
        EXPECT_EQ(a.showMode, c.mode) << c.line;
        EXPECT_EQ(a.interval, c.interval) << c.line;
    }
}

TEST(RollaPlacement, ModesOnTheScreen)
{
    struct Case {
        int16_t mode;
        int32_t w, h, cw, ch;
        bool draw;
        int32_t x, y, pw, ph;
    };
    // Fit mode scales by the tighter ratio and centres: 800x400 on 1024x768 scales by 1024/800 to
    // 1024x512, leaving (768 - 512) / 2 = 128 above. Mode 0 keeps the size and centres, so 641x481
    // sits at (1024 - 641) / 2 = 191 and (768 - 481) / 2 = 143, and a picture larger than the
    // screen gets negative offsets.
    const std::vector<Case> cases = {
        {1, 640, 480, 1024, 768, true, 0, 0, 1024, 768},    // equal ratios: the whole screen
        {1, 800, 400, 1024, 768, true, 0, 128, 1024, 512},  // the width limits
        {1, 300, 600, 1024, 768, true, 320, 0, 384, 768},   // the height limits
        {1, 3, 2, 1024, 768, true, 0, 42, 1024, 683},       // 682.67 rounds to 683; 85 / 2 rounds toward zero
        {0, 2048, 1536, 1024, 768, true, -512, -384, 2048, 1536},
        {0, 641, 481, 1024, 768, true, 191, 143, 641, 481},
        {0, 1025, 769, 1024, 768, true, 0, 0, 1025, 769},  // -1/2 rounds toward zero
        {2, 640, 480, 1024, 768, false, 0, 0, 0, 0},
        {-1, 640, 480, 1024, 768, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Placement p = PlacePicture(c.mode, c.w, c.h, c.cw, c.ch);
        EXPECT_EQ(p.draw, c.draw) << c.w << "x" << c.h;
        // Modes 2 and -1 draw nothing, so only draw is checked for them.
        if (!c.draw)
            continue;
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
    }
}

TEST(RollaSlides, ScaledOnceAndMadeAgainWhenTheFileChanges)
{
    TempDir dir;
    const std::string a = dir.File("A.BMP"), b = dir.File("B.BMP");
    ASSERT_TRUE(imaging::SaveBitmapFile(a, imaging::BlockFromRgb32(QuarterImage(80, 40))));
    ASSERT_TRUE(imaging::SaveBitmapFile(b, imaging::BlockFromRgb32(QuarterImage(40, 40))));
    // A at 80x40 on 160x120 fits by width to 160x80; B at 40x40 fits by height to 120x120 at x =
    // (160 - 120) / 2 = 20.
    SlidePreparer prep(kFitToScreen, 160, 120);
    auto first = prep.Get(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->placement.width, 160);
    EXPECT_EQ(first->placement.height, 80);
    EXPECT_EQ(first->pixels->width, 160);
    EXPECT_EQ(prep.Get(a), first);  // repaints reuse the slide

    prep.PrepareAhead(b);
    auto second = prep.Get(b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pixels->width, 120);
    EXPECT_EQ(second->placement.x, 20);

    // Prepared ahead, then changed on disk before its turn: made again.
    prep.PrepareAhead(a);
    // Rewriting A while its slide is prepared ahead makes the cache hand out a new picture, so Get
    // makes the slide again: 40x80 fits by height to 60x120.
    ASSERT_TRUE(imaging::SaveBitmapFile(a, imaging::BlockFromRgb32(QuarterImage(40, 80))));
    auto changed = prep.Get(a);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->placement.height, 120);
    EXPECT_EQ(changed->placement.width, 60);

    // A file that is no picture and a mode the preparer cannot place both give nullptr instead of
    // a slide.
    dir.Write("C.JPG", std::string("broken"));
    EXPECT_EQ(prep.Get(dir.File("C.JPG")), nullptr);
    SlidePreparer other(5, 160, 120);
    EXPECT_EQ(other.Get(a), nullptr);  // a mode that draws nothing
}

// A JPEG is decoded at the smallest DCT scale that still covers its place
// on the screen and resampled from there: the placement is the one of its
// own size, the pixels are close to those resampled from the full picture,
// and at actual size nothing is scaled.
TEST(RollaSlides, JpegIsDecodedAtTheSmallestScaleThatCoversItsPlace)
{
    TempDir dir;
    const std::string path = dir.File("Q.JPG");
    ASSERT_TRUE(imaging::EncodeJpegFile(imaging::BlockFromRgb32(QuarterImage(641, 480)), path, 92));
    struct Case {
        int16_t mode;
        int32_t screenWidth, screenHeight, sourceWidth;
    };
    // 641x480 fitted into 160x120 becomes 160x120, so 1/4 scale, 161 wide, is the smallest that
    // covers it; fitted into 300x300 it becomes 300 wide, which needs 1/2 scale.
    const Case cases[] = {
        {kFitToScreen, 160, 120, 161},   // 1/4 of 641 rounds up to 161, at least 160
        {kFitToScreen, 300, 300, 321},   // 1/2: 3/8 would give 241
        {kFitToScreen, 1000, 800, 641},  // enlarged: the whole picture
        {kActualSize, 160, 120, 641},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenWidth);
        SlidePreparer prep(c.mode, c.screenWidth, c.screenHeight);
        std::shared_ptr<const Slide> slide = prep.Get(path);
        ASSERT_NE(slide, nullptr);
        EXPECT_EQ(slide->source->width, c.sourceWidth);
        // The wanted placement comes from the full 641x480 size, not from the width the JPEG was
        // decoded at.
        const Placement want = PlacePicture(c.mode, 641, 480, c.screenWidth, c.screenHeight);
        EXPECT_EQ(slide->placement.x, want.x);
        EXPECT_EQ(slide->placement.y, want.y);
        EXPECT_EQ(slide->placement.width, want.width);
        EXPECT_EQ(slide->placement.height, want.height);
        ASSERT_EQ(slide->pixels->width, want.width);
        ASSERT_EQ(slide->pixels->height, want.height);
        const int32_t w = want.width, h = want.height;
        // Colours are checked at a quarter and at three quarters of each side, allowing 12 per
        // channel for JPEG loss and resampling.
        EXPECT_LE(ChannelDiff(slide->pixels->At(w / 4, h / 4), imaging::PackRgb(220, 30, 30)), 12);
        EXPECT_LE(ChannelDiff(slide->pixels->At(3 * w / 4, 3 * h / 4), imaging::PackRgb(230, 230, 230)), 12);
    }
}
