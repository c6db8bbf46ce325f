/*
 * Drives a real SlideShowWindow against files in a temporary folder and checks what it paints. It
 * covers filling the primary screen, fitted and actual-size placement on black, stepping through
 * the index with wraparound, entries that cannot be shown, a missing index, and a taken list that
 * is removed. It also covers the timer, a closing click and the program's exit status for lines it
 * cannot use. Steps are taken by calling OnTimer1 directly; the default interval of 100000 ms
 * keeps the timer itself out of the way.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "imaging/BitmapFile.h"
#include "imaging/IndexFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/tests/LargeJpegFixture.h"
#include "imaging/tests/PictureFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApp.h"
#include "rolla/ui/SlideShowWindow.h"

using suite_test::TempDir;

using namespace rolla;
using namespace imaging;
using suite_test::App;

namespace {

// A picture of w by h pixels, every one set to colour.
Rgb32Image Flat(int32_t w, int32_t h, uint32_t colour)
{
    Rgb32Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * size_t(h), colour);
    return img;
}

// Builds the arguments through the real parser from the folder, mode and interval; EXPECT_TRUE
// flags a line it rejects.
SlideShowArgs Args(const TempDir& dir, int16_t mode, int32_t interval = 100000)
{
    SlideShowArgs a;
    EXPECT_TRUE(ParseRollaCommandLine(
        "/index.TMP/" + dir.path() + "/" + std::to_string(mode) + "/" + std::to_string(interval), a));
    return a;
}

QImage Grab(QWidget& w)
{
    // Pending events are handled first so that the grab sees the latest paint.
    QCoreApplication::processEvents();
    // RGB32 so that pixel() can be compared with PackRgb values.
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(RollaWindow, CoversTheScreenAndShowsEntriesInTurn)
{
    App();
    TempDir dir;
    const uint32_t colours[] = {PackRgb(255, 0, 0), PackRgb(0, 255, 0), PackRgb(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(
            SaveBitmapFile(dir.File("P" + std::to_string(i) + ".BMP"), BlockFromRgb32(Flat(64, 32, colours[i]))));
    }
    dir.Write("Index.TMP", std::string("P0.BMP\r\nP1.BMP\r\nP2.BMP\r\n"));  // found as "index.TMP" too
    SlideShowWindow w(Args(dir, kFitToScreen));
    w.Create();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w.geometry(), screen);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.windowTitle().isEmpty());
    ASSERT_EQ(w.pictureList().size(), 3u);
    EXPECT_EQ(w.pictureList()[0], dir.path() + "/P0.BMP");

    // Four steps from index 0 over three entries go to 1, 2, back to 0, then 1.
    std::vector<int> order = {w.currentIndex()};
    QImage shot = Grab(w);
    EXPECT_EQ(shot.pixel(screen.width() / 2, screen.height() / 2), colours[0]);
    // Fitted to the screen with the placement's black bands around it.
    const Placement place = PlacePicture(kFitToScreen, 64, 32, screen.width(), screen.height());
    EXPECT_EQ(shot.pixel(place.x + 1, place.y + 1), colours[0]);
    EXPECT_EQ(shot.pixel(place.x + place.width - 2, place.y + place.height - 2), colours[0]);
    ASSERT_TRUE(place.x > 0 || place.y > 0);  // the test pictures are 2:1, the screen is not
    // Whichever side has the band, the pixel just outside the picture must be black.
    if (place.y > 0) {
        EXPECT_EQ(shot.pixel(screen.width() / 2, place.y - 1), PackRgb(0, 0, 0));
    } else {
        EXPECT_EQ(shot.pixel(place.x - 1, screen.height() / 2), PackRgb(0, 0, 0));
    }
    for (int i = 0; i < 4; ++i) {
        w.OnTimer1();
        order.push_back(w.currentIndex());
        shot = Grab(w);
        EXPECT_EQ(shot.pixel(screen.width() / 2, screen.height() / 2), colours[order.back()]);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1}));
}

TEST(RollaWindow, ActualSizeIsCentredOnBlack)
{
    App();
    TempDir dir;
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(Flat(64, 32, PackRgb(250, 250, 250))), dir.File("W.JPG"), 95));
    dir.Write("index.TMP", std::string("W.JPG\r\n"));
    SlideShowWindow w(Args(dir, kActualSize));
    w.Create();
    const QSize s = w.size();
    QImage shot = Grab(w);
    // At actual size the 64x32 picture is centred; the checks take one pixel inside opposite
    // corners and points left of and below the picture.
    const int x0 = (s.width() - 64) / 2, y0 = (s.height() - 32) / 2;
    EXPECT_LE(ChannelDiff(shot.pixel(x0 + 1, y0 + 1), PackRgb(250, 250, 250)), 4);
    EXPECT_LE(ChannelDiff(shot.pixel(x0 + 62, y0 + 30), PackRgb(250, 250, 250)), 4);
    EXPECT_EQ(shot.pixel(x0 - 1, y0 + 10), PackRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(x0 + 10, y0 + 33), PackRgb(0, 0, 0));
}

// A 100 MP camera photo is shown reduced in both modes, not as a black turn.
TEST(RollaWindow, HundredMegapixelPictureIsShownReduced)
{
    App();
    TempDir dir;
    ASSERT_TRUE(WriteFlatJpeg(dir.File("BIG.JPG"), 11648, 8736, 40, 120, 200));
    dir.Write("index.TMP", std::string("BIG.JPG\r\n"));
    // Both modes must show the picture's colour at the screen's centre, so a picture this large
    // may not end up as an empty black slide.
    for (const int16_t mode : {kFitToScreen, kActualSize}) {
        SlideShowWindow w(Args(dir, mode));
        w.Create();
        const QImage shot = Grab(w);
        EXPECT_LE(ChannelDiff(shot.pixel(shot.width() / 2, shot.height() / 2), PackRgb(40, 120, 200)), 8) << mode;
        if (mode == kFitToScreen) {
            const Placement place = PlacePicture(mode, 11648, 8736, shot.width(), shot.height());
            EXPECT_LE(ChannelDiff(shot.pixel(place.x + 1, place.y + 1), PackRgb(40, 120, 200)), 8);
        }
    }
}

TEST(RollaWindow, BrokenEntriesAndOtherModesStayBlack)
{
    App();
    TempDir dir;
    ASSERT_TRUE(SaveBitmapFile(dir.File("A.BMP"), BlockFromRgb32(Flat(64, 48, PackRgb(255, 0, 0)))));
    dir.Write("notes.txt", std::string("text"));
    // An empty line, a text file, a missing picture and blanks dropped from "A .BMP".
    dir.Write("index.TMP", std::string("\r\nnotes.txt\r\nmissing.JPG\r\nA .BMP\r\n"));
    SlideShowWindow w(Args(dir, kFitToScreen));
    w.Create();
    // The empty line counts as an entry, so the list holds four; the first three stay black and
    // the fourth, A.BMP, shows red after three steps.
    ASSERT_EQ(w.pictureList().size(), 4u);
    for (int i = 0; i < 3; ++i) {
        QImage shot = Grab(w);
        EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() / 2), PackRgb(0, 0, 0)) << i;
        w.OnTimer1();
    }
    EXPECT_EQ(Grab(w).pixel(w.width() / 2, w.height() / 2), PackRgb(255, 0, 0));

    // Mode 3 places nothing, so every step stays black.
    SlideShowWindow other(Args(dir, 3));
    other.Create();
    for (int i = 0; i < 3; ++i)
        other.OnTimer1();
    EXPECT_EQ(Grab(other).pixel(other.width() / 2, other.height() / 2), PackRgb(0, 0, 0));
}

TEST(RollaWindow, MissingIndexIsCreatedEmpty)
{
    App();
    TempDir dir;
    SlideShowWindow w(Args(dir, kFitToScreen));
    w.Create();
    EXPECT_TRUE(w.pictureList().empty());
    EXPECT_TRUE(dir.Exists("index.TMP"));
    // With no entries a step takes index 1, finds it past the end of the empty list and goes back
    // to 0.
    w.OnTimer1();
    EXPECT_EQ(w.currentIndex(), 0);
    EXPECT_EQ(Grab(w).pixel(5, 5), PackRgb(0, 0, 0));
}

// The viewer's private list: the names as they stand, read once and removed;
// nothing is written into the picture folder.
TEST(RollaWindow, ATakenListIsShownAndRemoved)
{
    App();
    TempDir dir, run;
    ASSERT_TRUE(SaveBitmapFile(dir.File("P 0.BMP"), BlockFromRgb32(Flat(8, 8, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(SaveBitmapFile(dir.File("P1.BMP"), BlockFromRgb32(Flat(8, 8, PackRgb(0, 255, 0)))));
    std::string error;
    const std::string list = WritePictureList({"P 0.BMP", "P1.BMP"}, run.path(), error);
    ASSERT_FALSE(list.empty()) << error;
    SlideShowArgs a = Args(dir, kFitToScreen);
    a.takenList = list;
    SlideShowWindow w(a);
    w.Create();
    EXPECT_EQ(w.pictureList(), (std::vector<std::string>{dir.path() + "/P 0.BMP", dir.path() + "/P1.BMP"}));
    // The list file is checked by its name relative to the run folder; neither spelling of the
    // index file may appear in the picture folder.
    EXPECT_FALSE(run.Exists(list.substr(run.path().size() + 1)));
    EXPECT_FALSE(dir.Exists("index.TMP"));
    EXPECT_FALSE(dir.Exists("Index.TMP"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(Grab(w).pixel(screen.width() / 2, screen.height() / 2), PackRgb(255, 0, 0));
}

TEST(RollaWindow, TimerMovesOnByItselfAndAClickCloses)
{
    App();
    TempDir dir;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            SaveBitmapFile(dir.File("P" + std::to_string(i) + ".BMP"), BlockFromRgb32(Flat(8, 8, 0xFF000000u))));
    dir.Write("index.TMP", std::string("P0.BMP\r\nP1.BMP\r\n"));
    SlideShowWindow w(Args(dir, kFitToScreen, 50));
    w.Create();
    // With an interval of 50 ms the timer alone must reach the second entry within five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.currentIndex() == 1; }, 5000));
    EXPECT_TRUE(w.isVisible());
    QTest::mouseClick(&w, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // Closing stops the timer and empties the list.
    EXPECT_TRUE(w.pictureList().empty());
}

// The program itself: nothing to do without a command line.
TEST(RollaProgram, EmptyCommandLineEndsAtOnceWithZero)
{
    const std::string program = std::string(SUITE_BIN_DIR) + "/rolla.mod";
    // The program runs once with no line at all and once with a 5000-character folder, which the
    // parser rejects.
    const std::vector<std::string> commands = {"'" + program + "'",
                                               "'" + program + "' '/index.TMP/" + std::string(5000, 'x') + "/0/1'"};
    for (const std::string& cmd : commands) {
        // The offscreen platform needs no display, and timeout ends a program that would wait for
        // a click, which then does not exit with 0.
        int status = std::system(("QT_QPA_PLATFORM=offscreen timeout 20 " + cmd).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
