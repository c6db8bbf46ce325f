#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <future>
#include <fstream>
#include <optional>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <turbojpeg.h>

#include "tests/support/TestApp.h"
#include "glimra/core/CommandIds.h"
#include "glimra/ui/CGlimraApp.h"
#include "glimra/ui/CGlimraView.h"
#include "glimra/ui/CMainFrame.h"
#include "imaging/BitmapFile.h"
#include "imaging/IndexFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"
#include "imaging/PictureTurn.h"
#include "imaging/tests/ExifFixtures.h"
#include "imaging/tests/LargeJpegFixture.h"
#include "imaging/tests/PictureFixtures.h"
#include "tests/support/TempDir.h"
#include "platform/Registry.h"

using suite_test::TempDir;

using namespace glimra;
using namespace imaging;

namespace {

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro";

Rgb32Image Flat(int32_t w, int32_t h, uint32_t colour)
{
    Rgb32Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * size_t(h), colour);
    return img;
}

// Sets an environment variable for the life of the object, then puts the
// process's own value back.
class EnvValue {
public:
    EnvValue(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = ::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvValue()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A viewer on a folder made by the test, with its hand-offs recorded.
struct Viewer {
    TempDir dir;
    std::vector<std::vector<std::string>> started;
    struct Message {
        QWidget* owner;
        QString caption, text;
        QMessageBox::Icon icon;
    };
    std::vector<Message> messages;
    struct Sent {
        int32_t portClass;
        std::string file, name, contents;
    };
    std::vector<Sent> sent;
    int sendResult = kSendFinished;
    std::unique_ptr<CGlimraApp> app;

    Viewer() { suite_test::App(); }

    std::string Registry() const { return dir.File("machine.reg"); }

    // Opens `file` in `folder` (the test's folder when empty).
    bool Start(const std::string& file, const std::string& folder = {})
    {
        ViewServices s;
        s.settings = ViewerSettings(Registry());
        s.startProgram = [this](const std::vector<std::string>& args) { started.push_back(args); };
        s.showMessage = [this](QWidget* o, const QString& c, const QString& t, QMessageBox::Icon i) {
            messages.push_back({o, c, t, i});
        };
        s.sendPicture = [this](int32_t cls, const std::string& f, const std::string& n) {
            sent.push_back({cls, f, n, TestDirRead(f)});
            return sendResult;
        };
        app = std::make_unique<CGlimraApp>(std::move(s));
        if (!app->InitInstance("/" + file + "/" + (folder.empty() ? dir.path() : folder)))
            return false;
        frame()->move(0, 0);
        QCoreApplication::processEvents();
        return true;
    }
    static std::string TestDirRead(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    CMainFrame* frame() const { return app->frame(); }
    CGlimraView* view() const { return frame()->view(); }
    ViewerState& state() { return app->state(); }
    QImage Grab()
    {
        QCoreApplication::processEvents();
        return view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The picture's part of the view: a picture narrower than the view sits in its middle.
    QImage GrabPicture()
    {
        const QImage shot = Grab();
        const int left = std::max(0, (shot.width() - int(state().displayWidth)) / 2);
        const int top = std::max(0, (shot.height() - int(state().displayHeight)) / 2);
        return shot.copy(left, top, shot.width() - 2 * left, shot.height() - 2 * top);
    }
    // Makes the frame the active window, so that its keys work.
    void Activate()
    {
        frame()->activateWindow();
        QApplication::setActiveWindow(frame());
        QCoreApplication::processEvents();
    }
    void Command(int id)
    {
        view()->OnCommand(id);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(GlimraWindow, NextAndPreviousWalkTheIndexAndSetTheCaption)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(40, 30, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(Flat(40, 30, PackRgb(0, 0, 255))), v.dir.File("B.JPG"), 90));
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(Flat(40, 30, PackRgb(0, 255, 0))), v.dir.File("C.JPG"), 90));
    v.dir.Write("Index.TMP", std::string("A.BMP\r\nB.JPG\r\nC.JPG\r\n"));
    ASSERT_TRUE(v.Start("A.BMP"));
    EXPECT_EQ(v.frame()->windowTitle(), QStringLiteral("Glimra - ( A.BMP )"));
    EXPECT_EQ(v.state().pictureNames.size(), 3u);

    const std::vector<std::pair<int, std::string>> steps = {{kCmdNextPicture, "B.JPG"},
                                                            {kCmdNextPicture, "C.JPG"},
                                                            {kCmdNextPicture, "A.BMP"},
                                                            {kCmdPreviousPicture, "C.JPG"},
                                                            {kCmdPreviousPicture, "B.JPG"}};
    for (const auto& [cmd, want] : steps) {
        v.Command(cmd);
        EXPECT_EQ(v.state().currentFile, want);
        EXPECT_EQ(v.frame()->windowTitle(), QString::fromStdString("Glimra - ( " + want + " )"));
    }
    // What is drawn is the current picture: B.JPG is blue.
    QImage shot = v.GrabPicture();
    EXPECT_LE(ChannelDiff(shot.pixel(10, 10), PackRgb(0, 0, 255)), 6);
}

TEST(GlimraWindow, KeysStepThroughThePictures)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("B.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(0, 255, 0)))));
    v.dir.Write("index.tmp", std::string("A.BMP\nB.BMP\n"));  // the index name in another case is found too
    ASSERT_TRUE(v.Start("A.BMP"));
    QAction* next = v.frame()->commandAction(kCmdNextPicture);
    QAction* prev = v.frame()->commandAction(kCmdPreviousPicture);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(prev, nullptr);
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(prev->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    next->trigger();
    EXPECT_EQ(v.state().currentFile, "B.BMP");
    prev->trigger();
    EXPECT_EQ(v.state().currentFile, "A.BMP");
}

// The keys people step with in other viewers, pressed as keys: each steps,
// goes to the first or last picture, or turns Fit on and off.
TEST(GlimraWindow, KeysOfOtherViewersStepGoToTheEndsAndToggleFit)
{
    Viewer v;
    const char* names[] = {"A.BMP", "B.BMP", "C.BMP", "D.BMP"};
    for (const char* name : names)
        ASSERT_TRUE(SaveBitmapFile(v.dir.File(name), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    v.dir.Write("Index.TMP", std::string("A.BMP\r\nB.BMP\r\nC.BMP\r\nD.BMP\r\n"));
    ASSERT_TRUE(v.Start("B.BMP"));
    v.Activate();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string want;
    };
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, "C.BMP"},    {Qt::Key_Left, Qt::NoModifier, "B.BMP"},
        {Qt::Key_Space, Qt::NoModifier, "C.BMP"},    {Qt::Key_Backspace, Qt::NoModifier, "B.BMP"},
        {Qt::Key_PageDown, Qt::NoModifier, "C.BMP"}, {Qt::Key_PageUp, Qt::NoModifier, "B.BMP"},
        {Qt::Key_N, Qt::ControlModifier, "C.BMP"},   {Qt::Key_B, Qt::ControlModifier, "B.BMP"},
        {Qt::Key_End, Qt::NoModifier, "D.BMP"},      {Qt::Key_Home, Qt::NoModifier, "A.BMP"},
        {Qt::Key_Left, Qt::NoModifier, "D.BMP"},     {Qt::Key_End, Qt::NoModifier, "D.BMP"},
    };
    for (const Case& c : cases) {
        QTest::keyClick(v.view(), c.key, c.modifiers);
        EXPECT_EQ(v.state().currentFile, c.want) << QKeySequence(c.key | c.modifiers).toString().toStdString();
        EXPECT_EQ(v.frame()->windowTitle(), QString::fromStdString("Glimra - ( " + c.want + " )"));
    }
    // F and F11 turn Fit on and back off to the zoom it had.
    v.Command(kCmdZoom200);
    for (const Qt::Key key : {Qt::Key_F, Qt::Key_F11}) {
        QTest::keyClick(v.view(), key);
        EXPECT_TRUE(v.state().fitToWindow) << key;
        QTest::keyClick(v.view(), key);
        EXPECT_FALSE(v.state().fitToWindow) << key;
        EXPECT_EQ(v.state().zoomFactor, 2);
        EXPECT_EQ(v.state().displayWidth, 40);
    }
    // The keys are listed where the commands are shown.
    for (int id : {kCmdFirstPicture, kCmdLastPicture, kCmdToggleFit})
        ASSERT_NE(v.frame()->commandAction(id), nullptr) << id;
    EXPECT_TRUE(v.frame()->commandAction(kCmdToggleFit)->text().contains(QStringLiteral("F11")));
}

// A step given while a turn rewrites the file is taken once the turn is done.
TEST(GlimraWindow, StepDuringATurnIsTakenAfterIt)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(QuarterImage(60, 40))));
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("B.BMP"), BlockFromRgb32(Flat(30, 20, PackRgb(0, 255, 0)))));
    v.dir.Write("Index.TMP", std::string("A.BMP\r\nB.BMP\r\n"));
    ASSERT_TRUE(v.Start("A.BMP"));
    v.Activate();
    for (const bool byKey : {true, false}) {
        // The turn waits on its worker until the window has been given the step.
        v.app->services().turnFile = [&v, byKey](const std::string& s, const std::string& d, int mode) {
            std::promise<void> given;
            QMetaObject::invokeMethod(
                v.frame(),
                [&v, &given, byKey] {
                    if (byKey)
                        QTest::keyClick(v.view(), Qt::Key_N, Qt::ControlModifier);
                    else
                        QTest::mouseClick(
                            v.frame()->toolBar()->widgetForAction(v.frame()->commandAction(kCmdNextPicture)),
                            Qt::LeftButton);
                    given.set_value();
                },
                Qt::QueuedConnection);
            given.get_future().wait();
            return FileRotation(s, d, mode);
        };
        const std::string before = v.state().currentFile;
        v.Command(before == "A.BMP" ? kCmdRotateClockwise : kCmdRotateCounterClockwise);
        EXPECT_NE(v.state().currentFile, before) << byKey;
        EXPECT_TRUE(QTest::qWaitFor([&] { return v.view()->rotateLock() == 0; }, 5000));
    }
    PictureBlock b;
    ASSERT_TRUE(LoadBitmapFile(v.dir.File("A.BMP"), b));
    EXPECT_EQ(b.WidthField(), 40);  // turned once
    ASSERT_TRUE(LoadBitmapFile(v.dir.File("B.BMP"), b));
    EXPECT_EQ(b.WidthField(), 20);  // turned once
}

// What the window system shows of the frame now, without letting the event
// loop run: the frame's window as its backing store holds it.
QImage OnScreen(QWidget* frame)
{
    return frame->screen()->grabWindow(frame->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the picture lies in the frame's window: in the middle of the view
// when it is smaller than the view.
QRect PictureOnFrame(Viewer& v)
{
    const int w = int(v.state().displayWidth), h = int(v.state().displayHeight);
    const QPoint view = v.view()->mapTo(v.frame(), QPoint(0, 0));
    return QRect(view.x() + std::max(0, (v.view()->width() - w) / 2),
                 view.y() + std::max(0, (v.view()->height() - h) / 2), std::min(w, v.view()->width()),
                 std::min(h, v.view()->height()));
}

// Stepping between a landscape and a portrait picture changes the frame's
// shape: the new picture is already painted when it does (at 100 % and at
// Fit), never the old one cut to the new shape or a bare band.
TEST(GlimraWindow, StepPaintsTheNewPictureWithTheNewShape)
{
    for (const bool fit : {false, true}) {
        Viewer v;
        ASSERT_TRUE(SaveBitmapFile(v.dir.File("L.BMP"), BlockFromRgb32(Flat(300, 200, PackRgb(250, 0, 0)))));
        ASSERT_TRUE(SaveBitmapFile(v.dir.File("P.BMP"), BlockFromRgb32(Flat(200, 300, PackRgb(0, 0, 250)))));
        v.dir.Write("Index.TMP", std::string("L.BMP\r\nP.BMP\r\n"));
        ViewerSettings(v.Registry()).WriteZoomFit(fit);
        ASSERT_TRUE(v.Start("L.BMP"));
        v.Grab();
        for (const uint32_t colour : {PackRgb(0, 0, 250), PackRgb(250, 0, 0)}) {
            const QSize before = v.frame()->size();
            v.view()->OnCommand(kCmdNextPicture);  // no event is handled after it
            ASSERT_NE(v.frame()->size(), before) << fit;
            const QImage shown = OnScreen(v.frame());
            const QRect picture = PictureOnFrame(v);
            ASSERT_TRUE(shown.rect().contains(picture)) << fit;
            for (const QPoint& at : {picture.topLeft(), picture.center(), picture.bottomRight()}) {
                EXPECT_LE(ChannelDiff(shown.pixel(at), colour), 8)
                    << fit << " " << at.x() << "," << at.y() << " of " << picture.width() << "x" << picture.height();
            }
        }
    }
}

// At launch the frame appears with the picture's shape and the picture in
// it: nothing is shown before the picture is.
TEST(GlimraWindow, FrameAppearsWithThePictureInIt)
{
    for (const bool fit : {false, true}) {
        Viewer v;
        ASSERT_TRUE(SaveBitmapFile(v.dir.File("P.BMP"), BlockFromRgb32(Flat(480, 360, PackRgb(0, 0, 250)))));
        ViewerSettings(v.Registry()).WriteZoomFit(fit);
        ViewServices s;
        s.settings = ViewerSettings(v.Registry());
        v.app = std::make_unique<CGlimraApp>(std::move(s));
        ASSERT_TRUE(v.app->InitInstance("/P.BMP/" + v.dir.path()));
        // No event handled yet: the frame already has the picture's shape.
        EXPECT_EQ(v.view()->width(), v.state().displayWidth) << fit;
        EXPECT_EQ(v.view()->height(), v.state().displayHeight) << fit;
        EXPECT_GT(v.state().displayWidth, 0);
        QCoreApplication::processEvents();
        EXPECT_LE(ChannelDiff(OnScreen(v.frame()).pixel(PictureOnFrame(v).center()), PackRgb(0, 0, 250)), 8) << fit;
    }
}

TEST(GlimraWindow, EmptyOrMissingIndexKeepsThePicture)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(v.Start("A.BMP"));
    v.Command(kCmdNextPicture);
    EXPECT_EQ(v.state().currentFile, "A.BMP");
    v.Command(kCmdPreviousPicture);
    EXPECT_EQ(v.state().currentFile, "A.BMP");
}

TEST(GlimraWindow, ToolbarButtonsTooltipsAndFrameStyle)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(v.Start("A.BMP"));
    QToolBar* bar = v.frame()->toolBar();
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    std::vector<int> ids;
    for (QAction* a : bar->actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{32777, 32778, 0, 32779, 32780, 0, 202, 200, 201}));
    EXPECT_EQ(v.frame()->commandAction(200)->toolTip(), QStringLiteral("Slide show"));
    EXPECT_EQ(v.frame()->commandAction(200)->statusTip(), QString::fromUtf8("スライドショウを実行する。"));
    EXPECT_EQ(v.frame()->commandAction(201)->toolTip(),
              QStringLiteral("Next picture (Ctrl+N, Right, Space, Page Down)"));
    EXPECT_EQ(v.frame()->commandAction(202)->toolTip(),
              QStringLiteral("Previous picture (Ctrl+B, Left, Backspace, Page Up)"));
    EXPECT_EQ(v.frame()->commandAction(32777)->toolTip(), QStringLiteral("Edit"));
    EXPECT_EQ(v.frame()->commandAction(32778)->toolTip(), QStringLiteral("Transfer"));
    for (int id : {32777, 32778, 32779, 32780, 202, 200, 201}) {
        EXPECT_FALSE(v.frame()->commandAction(id)->icon().pixmap(32, 32).isNull()) << id;
    }
    // The two turning arrows are mirror images of each other.
    QImage cw = v.frame()->commandAction(32779)->icon().pixmap(32, 32).toImage();
    QImage ccw = v.frame()->commandAction(32780)->icon().pixmap(32, 32).toImage();
    EXPECT_EQ(cw.mirrored(true, false), ccw);
    const Qt::WindowFlags flags = v.frame()->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
}

TEST(GlimraWindow, ZoomFitsTheViewToThePicture)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("P.BMP"), BlockFromRgb32(QuarterImage(300, 200))));
    ASSERT_TRUE(v.Start("P.BMP"));
    v.Command(kCmdZoom200);
    EXPECT_EQ(v.state().displayWidth, 600);
    EXPECT_EQ(v.state().displayHeight, 400);
    EXPECT_EQ(v.view()->size(), QSize(600, 400));
    EXPECT_FALSE(v.frame()->scrollBar(Qt::Horizontal)->isVisible());
    EXPECT_FALSE(v.frame()->scrollBar(Qt::Vertical)->isVisible());
    // Every picture pixel is drawn 2x2.
    QImage shot = v.Grab();
    EXPECT_EQ(shot.pixel(10, 10), PackRgb(220, 30, 30));
    EXPECT_EQ(shot.pixel(590, 10), PackRgb(30, 220, 30));
    EXPECT_EQ(shot.pixel(10, 390), PackRgb(30, 30, 220));
    EXPECT_EQ(shot.pixel(299, 199), PackRgb(220, 30, 30));
    EXPECT_EQ(shot.pixel(300, 200), PackRgb(230, 230, 230));

    // At 400 % the picture is larger than the desktop: both bars show.
    v.Command(kCmdZoom400);
    EXPECT_EQ(v.state().displayWidth, 1200);
    EXPECT_TRUE(v.frame()->scrollBar(Qt::Horizontal)->isVisible());
    EXPECT_TRUE(v.frame()->scrollBar(Qt::Vertical)->isVisible());
    EXPECT_LT(v.view()->width(), 1200);

    // The pop-up menu checks the current zoom.
    QMenu* menu = v.view()->CreateZoomMenu();
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("100%"));
    EXPECT_EQ(menu->actions()[4]->text(), QStringLiteral("Fit to window"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(menu->actions()[i]->isChecked(), i == 3) << i;
    menu->actions()[0]->trigger();
    EXPECT_EQ(v.state().zoomFactor, 1);
    delete menu;
}

// After bars were shown, the frame fits the picture again as at its first
// show: back from 400 % to 100 %, and stepping from a large picture to a small one.
TEST(GlimraWindow, FrameFitsThePictureAgainAfterBarsWereShown)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(QuarterImage(400, 300))));
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(PatternImage(2400, 1800)), v.dir.File("B.JPG"), 80));
    v.dir.Write("Index.TMP", std::string("A.BMP\r\nB.JPG\r\n"));
    ASSERT_TRUE(v.Start("A.BMP"));
    QCoreApplication::processEvents();
    const QSize firstFrame = v.frame()->size();
    ASSERT_EQ(v.view()->size(), QSize(400, 300));
    const auto expectFitted = [&](const char* step) {
        QCoreApplication::processEvents();
        EXPECT_EQ(v.view()->size(), QSize(400, 300)) << step;
        EXPECT_EQ(v.frame()->size(), firstFrame) << step;
        EXPECT_FALSE(v.frame()->scrollBar(Qt::Horizontal)->isVisible()) << step;
        EXPECT_FALSE(v.frame()->scrollBar(Qt::Vertical)->isVisible()) << step;
        const QImage shot = v.Grab();
        EXPECT_EQ(shot.pixel(399, 299), PackRgb(230, 230, 230)) << step;  // the picture's last pixel
    };

    v.Command(kCmdZoom400);
    ASSERT_TRUE(v.frame()->scrollBar(Qt::Horizontal)->isVisible());
    ASSERT_TRUE(v.frame()->scrollBar(Qt::Vertical)->isVisible());
    v.Command(kCmdZoom100);
    expectFitted("400 % to 100 %");

    v.Command(kCmdNextPicture);
    ASSERT_EQ(v.state().currentFile, "B.JPG");
    ASSERT_TRUE(v.frame()->scrollBar(Qt::Horizontal)->isVisible());
    v.Command(kCmdPreviousPicture);
    expectFitted("large picture to small");
}

// A picture narrower than the toolbar keeps every button on the toolbar and
// sits centred on the frame's background.
TEST(GlimraWindow, SmallPictureKeepsTheWholeToolbar)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("S.BMP"), BlockFromRgb32(Flat(120, 90, PackRgb(200, 0, 0)))));
    ASSERT_TRUE(v.Start("S.BMP"));
    QCoreApplication::processEvents();
    QToolBar* bar = v.frame()->toolBar();
    EXPECT_GE(v.frame()->width(), bar->sizeHint().width());
    EXPECT_GE(v.view()->width(), 120);
    EXPECT_EQ(v.view()->height(), 90);
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        QWidget* button = bar->widgetForAction(a);
        ASSERT_NE(button, nullptr) << a->data().toInt();
        EXPECT_TRUE(button->isVisible()) << a->data().toInt();  // not moved into the overflow menu
    }
    const QImage shot = v.Grab();
    const int left = (v.view()->width() - 120) / 2;
    const QRgb background = v.view()->palette().color(QPalette::Window).rgb() | 0xff000000u;
    EXPECT_EQ(shot.pixel(left, 0), PackRgb(200, 0, 0));
    EXPECT_EQ(shot.pixel(left + 119, 89), PackRgb(200, 0, 0));
    if (left > 0) {
        EXPECT_EQ(shot.pixel(left - 1, 45), background);
        EXPECT_EQ(shot.pixel(left + 120, 45), background);
    }
    EXPECT_GT(left, 0);
}

// "Fit to window" shows the whole of a large picture within the screen's
// work area, and the choice is remembered for the next start.
TEST(GlimraWindow, FitToWindowShowsTheWholePictureAndIsRemembered)
{
    Viewer v;
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(QuarterImage(2400, 1800)), v.dir.File("L.JPG"), 85));
    ASSERT_TRUE(v.Start("L.JPG"));
    EXPECT_EQ(v.state().displayWidth, 2400);  // 100 % stays the default
    v.Command(kCmdZoomFit);
    QCoreApplication::processEvents();
    const QRect area = v.frame()->screen()->availableGeometry();
    const int dw = v.state().displayWidth, dh = v.state().displayHeight;
    EXPECT_LT(dw, 2400);
    EXPECT_NEAR(double(dw) / dh, 2400.0 / 1800.0, 0.01);
    EXPECT_TRUE(area.contains(v.frame()->frameGeometry())) << v.frame()->frameGeometry().width();
    EXPECT_FALSE(v.frame()->scrollBar(Qt::Horizontal)->isVisible());
    EXPECT_FALSE(v.frame()->scrollBar(Qt::Vertical)->isVisible());
    EXPECT_EQ(v.view()->height(), dh);
    // The four quarters, each in its place.
    const QImage shot = v.GrabPicture();
    EXPECT_LE(ChannelDiff(shot.pixel(dw / 4, dh / 4), PackRgb(220, 30, 30)), 8);
    EXPECT_LE(ChannelDiff(shot.pixel(3 * dw / 4, dh / 4), PackRgb(30, 220, 30)), 8);
    EXPECT_LE(ChannelDiff(shot.pixel(dw / 4, 3 * dh / 4), PackRgb(30, 30, 220)), 8);
    EXPECT_LE(ChannelDiff(shot.pixel(3 * dw / 4, 3 * dh / 4), PackRgb(230, 230, 230)), 8);
    QMenu* menu = v.view()->CreateZoomMenu();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(menu->actions()[i]->isChecked(), i == 4) << i;
    delete menu;
    EXPECT_TRUE(ViewerSettings(v.Registry()).ReadZoomFit());

    // The next start fits at once; a percentage zoom is remembered as well.
    v.app.reset();
    ASSERT_TRUE(v.Start("L.JPG"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.state().fitToWindow);
    EXPECT_EQ(v.state().displayWidth, dw);
    v.Command(kCmdZoom100);
    EXPECT_EQ(v.state().displayWidth, 2400);
    EXPECT_FALSE(ViewerSettings(v.Registry()).ReadZoomFit());
}

// At "Fit to window" a camera photo's EXIF thumbnail shows at once while the
// picture itself is decoded on the worker; the view then repaints by itself
// with the picture.
TEST(GlimraWindow, FitShowsTheCameraThumbnailUntilThePictureIsDecoded)
{
    Viewer v;
    std::vector<uint8_t> plain, thumb;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(2400, 1800)), 85, plain));
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(Flat(160, 120, PackRgb(200, 0, 200))), 90, thumb));
    const std::vector<uint8_t> file = WithSegments(plain, {{0xE1, ExifPayload(false, 1, 2400, 1800, thumb)}});
    std::ofstream(v.dir.File("C.JPG"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_TRUE(v.Start("C.JPG"));
    imaging::PartialPictureCache& cache = *v.app->services().cache;
    {
        // Held: the worker cannot decode the fitted picture yet.
        imaging::PartialPictureCache::Hold hold(cache);
        v.Command(kCmdZoomFit);
        const QImage shot = v.GrabPicture();
        EXPECT_TRUE(v.view()->previewShown());
        const int dw = v.state().displayWidth, dh = v.state().displayHeight;
        EXPECT_LE(ChannelDiff(shot.pixel(dw / 4, dh / 4), PackRgb(200, 0, 200)), 8);
        EXPECT_LE(ChannelDiff(shot.pixel(3 * dw / 4, 3 * dh / 4), PackRgb(200, 0, 200)), 8);
    }
    const uint64_t paints = v.view()->paintCount();
    ASSERT_TRUE(suite_test::WaitFor([&] { return !v.view()->previewShown() && v.view()->paintCount() > paints; }));
    const int dw = v.state().displayWidth, dh = v.state().displayHeight;
    const QImage shot = v.GrabPicture();
    EXPECT_LE(ChannelDiff(shot.pixel(dw / 4, dh / 4), PackRgb(220, 30, 30)), 8);
    EXPECT_LE(ChannelDiff(shot.pixel(3 * dw / 4, 3 * dh / 4), PackRgb(230, 230, 230)), 8);
}

// A neighbour is held at the size it is first shown, never whole: at a zoom
// its first view aside from the whole picture's memory, at Fit the picture
// at the fitted scale. Stepped to, it shows sharp at once (the pixels of a
// direct decode at that size), and at a zoom the rest is decoded after.
TEST(GlimraWindow, NeighbourIsHeldAtTheSizeShownAndSharpWhenSteppedTo)
{
    struct Case {
        bool fit;
        uint16_t orientation;
    };
    for (const Case c : {Case{false, 1}, Case{false, 6}, Case{true, 1}, Case{true, 6}}) {
        SCOPED_TRACE(std::string(c.fit ? "Fit" : "100 %") + ", orientation " + std::to_string(c.orientation));
        Viewer v;
        ASSERT_TRUE(ViewerSettings(v.Registry()).WriteZoomFit(c.fit));
        std::vector<uint8_t> first, second;
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(2400, 1800)), 90, first));
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(2400, 1800)), 90, second));
        v.dir.Write("A.JPG", first);
        const std::string next =
            v.dir.Write("B.JPG", WithSegments(second, {{0xE1, ExifPayload(false, c.orientation, 2400, 1800)}}));
        v.dir.Write("Index.TMP", std::string("A.JPG\r\nB.JPG\r\n"));
        Rgb32Image upright;
        ASSERT_TRUE(LoadPictureRgb32(next, upright));
        ASSERT_TRUE(v.Start("A.JPG"));
        imaging::PartialPictureCache& cache = *v.app->services().cache;
        ASSERT_TRUE(suite_test::WaitFor([&] { return cache.Holds(next); }));
        cache.WaitIdle();

        std::shared_ptr<PartialPicture> neighbour = cache.Get(next);
        ASSERT_TRUE(neighbour);
        EXPECT_FALSE(neighbour->PixelsMade());  // the whole picture's memory is not taken
        int32_t hx = -1, hy = -1;
        std::shared_ptr<const Rgb32Image> held = neighbour->HeldPart(hx, hy);
        const QRect area = v.frame()->screen()->availableGeometry();
        if (c.fit) {
            EXPECT_FALSE(held);
        } else {
            // The top-left part the view can show, rounded out to whole
            // bands of the file's rows.
            ASSERT_TRUE(held);
            EXPECT_EQ(hx, 0);
            EXPECT_EQ(hy, 0);
            EXPECT_LE(held->width, area.width() + 15);
            EXPECT_LE(held->height, area.height() + 15);
            EXPECT_LT(held->pixels.size(), upright.pixels.size() / 2);
            // Its first view made, it holds no bytes of its file.
            EXPECT_EQ(neighbour->BytesDecoded(), held->pixels.size() * 4);
        }
        held.reset();
        neighbour.reset();

        v.Command(kCmdNextPicture);
        ASSERT_EQ(v.state().currentFile, "B.JPG");
        EXPECT_FALSE(v.view()->previewShown());
        const int dw = v.state().displayWidth, dh = v.state().displayHeight;
        if (c.fit) {
            ASSERT_LT(dw, upright.width);
            // The fitted picture: the smallest DCT scale at least the
            // display size, drawn smoothly at that size.
            const bool swap = c.orientation == 6;
            Rgb32Image stored;
            ASSERT_TRUE(DecodeJpegScaledRgb32(second.data(), second.size(), swap ? dh : dw, swap ? dw : dh, stored));
            // Neither as a neighbour nor shown did it need its file's bytes again.
            EXPECT_EQ(cache.Get(next)->BytesDecoded(), stored.pixels.size() * 4);
            const Rgb32Image scaled = PictureTurn::Apply(stored, PictureTurn::FromExifOrientation(c.orientation));
            const QImage direct(reinterpret_cast<const uchar*>(scaled.pixels.data()), scaled.width, scaled.height,
                                scaled.width * 4, QImage::Format_RGB32);
            QImage expected(dw, dh, QImage::Format_RGB32);
            QPainter p(&expected);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRect(0, 0, dw, dh), direct);
            p.end();
            const QImage shot = v.GrabPicture();
            ASSERT_EQ(shot.size(), expected.size());
            for (int y = 0; y < dh; y += 3)
                for (int x = 0; x < dw; x += 3)
                    ASSERT_LE(ChannelDiff(shot.pixel(x, y), expected.pixel(x, y)), 2) << x << "," << y;
        } else {
            const QImage shot = v.Grab();
            ASSERT_LT(shot.width(), upright.width);
            for (int y = 0; y < shot.height(); y += 3)
                for (int x = 0; x < shot.width(); x += 3)
                    ASSERT_EQ(shot.pixel(x, y), upright.At(x, y)) << x << "," << y;
            // Then the view draws from the whole picture, which is completed.
            std::shared_ptr<PartialPicture> shown = cache.Get(next);
            ASSERT_TRUE(suite_test::WaitFor([&] { return shown->Complete(); }));
            EXPECT_FALSE(shown->HeldPart(hx, hy));
            EXPECT_EQ(std::vector<uint32_t>(shown->Pixels(), shown->Pixels() + upright.pixels.size()), upright.pixels);
            // The rest was decoded from the file read again, let go once whole.
            cache.WaitIdle();
            EXPECT_EQ(shown->BytesDecoded(), upright.pixels.size() * 4);
        }
    }
}

// A neighbour's file replaced after its first view was made (and its bytes
// let go), before the step or after it while the rest is not decoded yet,
// is the new picture when shown: never "broken", and its thumbnail stays.
TEST(GlimraWindow, NeighbourReplacedAfterItsFirstViewShowsTheNewPicture)
{
    struct Case {
        bool fit;
        bool afterStep;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.fit ? "Fit" : "100 %") + (c.afterStep ? ", after the step" : ", before the step"));
        Viewer v;
        ASSERT_TRUE(ViewerSettings(v.Registry()).WriteZoomFit(c.fit));
        std::vector<uint8_t> first, second, replaced;
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(2400, 1800)), 90, first));
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(2400, 1800)), 90, second));
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(2416, 1808)), 90, replaced));
        v.dir.Write("A.JPG", first);
        const std::string next = v.dir.Write("B.JPG", second);
        v.dir.Write("B.TBM", std::string("thumb"));
        v.dir.Write("Index.TMP", std::string("A.JPG\r\nB.JPG\r\n"));
        Rgb32Image expected;
        ASSERT_TRUE(DecodeJpegRgb32(replaced.data(), replaced.size(), expected));
        ASSERT_TRUE(v.Start("A.JPG"));
        imaging::PartialPictureCache& cache = *v.app->services().cache;
        ASSERT_TRUE(suite_test::WaitFor([&] { return cache.Holds(next); }));
        cache.WaitIdle();

        const auto replace = [&] { std::filesystem::rename(v.dir.Write("B.NEW", replaced), next); };
        if (c.afterStep) {
            // The worker is held, so that the rest is decoded only after the file is replaced.
            imaging::PartialPictureCache::Hold hold(cache);
            v.Command(kCmdNextPicture);
            replace();
        } else {
            replace();
            v.Command(kCmdNextPicture);
        }
        ASSERT_EQ(v.state().currentFile, "B.JPG");
        cache.WaitIdle();
        const QImage shot = v.Grab();
        cache.WaitIdle();
        EXPECT_FALSE(v.view()->brokenShown());
        EXPECT_TRUE(v.dir.Exists("B.TBM"));
        std::shared_ptr<PartialPicture> shown = cache.Get(next);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->Broken());
        EXPECT_EQ(shown->width(), 2416);
        EXPECT_EQ(shown->height(), 1808);
        if (!c.fit) {
            const QImage now = v.Grab();
            for (int y = 0; y < now.height(); y += 7)
                for (int x = 0; x < now.width(); x += 7)
                    ASSERT_EQ(now.pixel(x, y), expected.At(x, y)) << x << "," << y;
        }
    }
}

TEST(GlimraWindow, ScrollingMovesThePictureByLinesPagesAndThumb)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("P.BMP"), BlockFromRgb32(PatternImage(300, 300))));
    ASSERT_TRUE(v.Start("P.BMP"));
    v.Command(kCmdZoom400);
    const int32_t maxY = v.state().displayHeight - v.view()->height();
    ASSERT_GT(maxY, 100);

    v.view()->OnScroll(Qt::Vertical, ScrollCode::kLineDown, 0);
    EXPECT_EQ(v.state().scrollY, 5);
    EXPECT_EQ(v.frame()->ScrollBox(Qt::Vertical), 5);
    v.view()->OnScroll(Qt::Vertical, ScrollCode::kPageDown, 0);
    EXPECT_EQ(v.state().scrollY, 55);
    v.view()->OnScroll(Qt::Vertical, ScrollCode::kPageUp, 0);
    EXPECT_EQ(v.state().scrollY, 5);
    v.view()->OnScroll(Qt::Vertical, ScrollCode::kThumbPosition, 1 << 30);
    EXPECT_EQ(v.state().scrollY, maxY);
    v.view()->OnScroll(Qt::Horizontal, ScrollCode::kThumbPosition, 8);
    EXPECT_EQ(v.state().scrollX, 8);

    // The drawing follows: display pixel (8, maxY) is at the top-left corner.
    QImage shot = v.Grab();
    EXPECT_EQ(shot.pixel(0, 0), PatternColour(8 / 4, maxY / 4));
    EXPECT_EQ(shot.pixel(40, 20), PatternColour((8 + 40) / 4, (maxY + 20) / 4));

    // The real scroll bar's arrow goes through the same rules.
    QScrollBar* vBar = v.frame()->scrollBar(Qt::Vertical);
    vBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(v.state().scrollY, maxY - 5);
    // "Top" of the bar's menu is no scroll step: bar and picture both stay.
    vBar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(vBar->value(), maxY - 5);
    EXPECT_EQ(v.state().scrollY, maxY - 5);
    // "Scroll here" puts the thumb somewhere at once: the picture follows.
    vBar->setValue(40);
    EXPECT_EQ(v.state().scrollY, 40);
    EXPECT_EQ(v.Grab().pixel(0, 0), PatternColour(8 / 4, 40 / 4));
    vBar->setValue(maxY - 5);
    EXPECT_EQ(v.state().scrollY, maxY - 5);

    // One notch of the wheel up is three line steps, over the view or a bar.
    const QPointF at(10, 10);
    QWheelEvent up(at, v.view()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(v.view(), &up);
    EXPECT_EQ(v.state().scrollY, maxY - 20);
    QCoreApplication::sendEvent(v.frame()->scrollBar(Qt::Vertical), &up);
    EXPECT_EQ(v.state().scrollY, maxY - 35);
    EXPECT_EQ(v.frame()->ScrollBox(Qt::Vertical), maxY - 35);
}

// A phone photo on its side is drawn from the parts the view decodes: what
// shows at the start and after scrolling to the far corner is the upright
// picture's pixels there, as a full decode gives them.
TEST(GlimraWindow, PartsDecodedForTheViewShowTheUprightPicture)
{
    Viewer v;
    std::vector<uint8_t> plain;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(1400, 1100)), 90, plain));
    const std::string path = v.dir.Write("PHONE.JPG", WithSegments(plain, {{0xE1, ExifPayload(false, 6, 1400, 1100)}}));
    Rgb32Image upright;
    ASSERT_TRUE(LoadPictureRgb32(path, upright));
    ASSERT_EQ(upright.width, 1100);
    ASSERT_TRUE(v.Start("PHONE.JPG"));
    const auto expectShown = [&](const QImage& shot) {
        const int sx = v.state().scrollX, sy = v.state().scrollY;
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 5)
                ASSERT_EQ(shot.pixel(x, y), upright.At(sx + x, sy + y)) << x << "," << y;
    };
    QImage shot = v.Grab();
    ASSERT_LT(shot.width(), 1100);
    expectShown(shot);
    v.view()->OnScroll(Qt::Vertical, ScrollCode::kThumbPosition, 1 << 30);
    v.view()->OnScroll(Qt::Horizontal, ScrollCode::kThumbPosition, 1 << 30);
    ASSERT_GT(v.state().scrollY, 0);
    expectShown(v.Grab());
}

TEST(GlimraWindow, BrokenPictureShowsTheMessageAndLosesItsThumbnail)
{
    Viewer v;
    v.dir.Write("notes.txt", std::string("just text"));
    v.dir.Write("notes.TBM", std::string("thumb"));
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(50, 40, PackRgb(255, 0, 0)))));
    v.dir.Write("Index.TMP", std::string("A.BMP\r\nnotes.txt\r\n"));
    ASSERT_TRUE(v.Start("A.BMP"));
    const QSize before = v.frame()->size();
    const int32_t dw = v.state().displayWidth;
    v.Command(kCmdNextPicture);
    QImage shot = v.Grab();
    EXPECT_TRUE(v.view()->brokenShown());
    EXPECT_FALSE(v.dir.Exists("notes.TBM"));
    EXPECT_EQ(v.frame()->size(), before);  // not resized
    EXPECT_EQ(v.state().displayWidth, dw);
    // A framed white area with dark text in its top-left corner.
    int dark = 0;
    for (int y = 2; y < std::min(16, shot.height()); ++y)
        for (int x = 2; x < std::min(120, shot.width()); ++x)
            if (qGray(shot.pixel(x, y)) < 128)
                ++dark;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() - 10), qRgb(255, 255, 255));
    EXPECT_LT(qGray(shot.pixel(0, shot.height() / 2)), 128);  // the rectangle's edge
}

// A 100 MP camera photo is beyond what the viewer holds whole: it is shown
// reduced (at Fit, and at 100 % as the picture at a 3/4 DCT scale), never as
// broken, and its thumbnail stays.
TEST(GlimraWindow, HundredMegapixelPictureIsShownReducedAndKeepsItsThumbnail)
{
    Viewer v;
    ASSERT_TRUE(WriteFlatJpeg(v.dir.File("BIG.JPG"), 11648, 8736, 40, 120, 200));
    v.dir.Write("BIG.TBM", std::string("thumb"));
    ViewerSettings(v.Registry()).WriteZoomFit(true);
    ASSERT_TRUE(v.Start("BIG.JPG"));
    const QImage shot = v.GrabPicture();
    EXPECT_FALSE(v.view()->brokenShown());
    EXPECT_TRUE(v.dir.Exists("BIG.TBM"));
    const int dw = v.state().displayWidth, dh = v.state().displayHeight;
    EXPECT_GT(dw, 0);
    EXPECT_NEAR(double(dw) / dh, 11648.0 / 8736.0, 0.01);
    EXPECT_LE(ChannelDiff(shot.pixel(dw / 2, dh / 2), PackRgb(40, 120, 200)), 8);

    v.Command(kCmdZoom100);
    EXPECT_FALSE(v.view()->brokenShown());
    EXPECT_EQ(v.state().displayWidth, 8736);
    EXPECT_EQ(v.state().displayHeight, 6552);
    EXPECT_LE(ChannelDiff(v.Grab().pixel(10, 10), PackRgb(40, 120, 200)), 8);
    v.app->services().cache->WaitIdle();
    EXPECT_FALSE(v.view()->brokenShown());
    EXPECT_TRUE(v.dir.Exists("BIG.TBM"));
}

// A CMYK camera or print file (YCCK as TurboJPEG writes it, inverted with
// the Adobe segment) is shown in its colours and keeps its thumbnail.
TEST(GlimraWindow, CmykJpegIsShownAndKeepsItsThumbnail)
{
    Viewer v;
    const int w = 64, h = 48;
    std::vector<uint8_t> cmyk(size_t(w) * h * 4);
    for (size_t i = 0; i < cmyk.size(); i += 4) {
        cmyk[i] = 255;      // no cyan
        cmyk[i + 1] = 0;    // full magenta
        cmyk[i + 2] = 255;  // no yellow
        cmyk[i + 3] = 255;  // no black
    }
    tjhandle tj = tjInitCompress();
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    ASSERT_EQ(tjCompress2(tj, cmyk.data(), w, w * 4, h, TJPF_CMYK, &mem, &memSize, TJSAMP_420, 95, 0), 0);
    v.dir.Write("M.JPG", std::string(reinterpret_cast<const char*>(mem), memSize));
    tjFree(mem);
    tjDestroy(tj);
    v.dir.Write("M.TBM", std::string("thumb"));
    ASSERT_TRUE(v.Start("M.JPG"));
    EXPECT_FALSE(v.view()->brokenShown());
    EXPECT_TRUE(v.dir.Exists("M.TBM"));
    EXPECT_EQ(v.state().displayWidth, w);
    EXPECT_LE(ChannelDiff(v.GrabPicture().pixel(20, 20), PackRgb(255, 0, 255)), 8);
}

TEST(GlimraWindow, PictureChangedOnDiskShowsAtTheNextDraw)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(50, 40, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(v.Start("A.BMP"));
    EXPECT_EQ(v.GrabPicture().pixel(5, 5), PackRgb(255, 0, 0));
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(50, 40, PackRgb(0, 0, 255)))));
    v.view()->update();
    EXPECT_EQ(v.GrabPicture().pixel(5, 5), PackRgb(0, 0, 255));
}

TEST(GlimraWindow, SlideShowAndEditToolCommandLines)
{
    using V = std::vector<std::string>;
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    v.dir.Write("Index.TMP", std::string("A.BMP\r\n"));
    ASSERT_TRUE(v.Start("A.BMP"));
    v.Command(kCmdSlideShow);  // no settings at all
    v.Command(kCmdEditTool);   // no edit tool: nothing is started
    ASSERT_EQ(v.started.size(), 1u);
    EXPECT_EQ(v.started[0], (V{"rolla.mod", "/index.TMP/" + v.dir.path() + "/0/1000"}));

    platform::Registry reg(v.Registry());
    ASSERT_TRUE(reg.SetDword(kKey, "Slide Show Mode", 1));
    ASSERT_TRUE(reg.SetDword(kKey, "Slide Show Time", 3000));
    ASSERT_TRUE(reg.SetString(kKey, "Edit Tool Name", "/usr/bin/editor"));
    v.Command(kCmdSlideShow);
    v.Command(kCmdEditTool);
    ASSERT_EQ(v.started.size(), 3u);
    EXPECT_EQ(v.started[1], (V{"rolla.mod", "/index.TMP/" + v.dir.path() + "/1/3000"}));
    EXPECT_EQ(v.started[2], (V{"/usr/bin/editor", v.dir.path() + "/A.BMP"}));
}

// A folder without an index: the viewer steps through its JPEG and bitmap
// files in name order, and the slide show gets them in a private list, not
// an index file written into the picture folder.
TEST(GlimraWindow, WithoutAnIndexTheFoldersPicturesAreSteppedThrough)
{
    using V = std::vector<std::string>;
    Viewer v;
    TempDir run;
    const EnvValue runtime("XDG_RUNTIME_DIR", run.path());
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("b 2.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(Flat(20, 20, PackRgb(0, 0, 255))), v.dir.File("A1.jpg"), 90));
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(Flat(20, 20, PackRgb(0, 255, 0))), v.dir.File("C3.JPEG"), 90));
    v.dir.Write("notes.txt", "x");
    ASSERT_TRUE(v.Start("b 2.BMP"));
    EXPECT_TRUE(v.state().namesFromFolder);
    const std::vector<std::pair<int, std::string>> steps = {{kCmdNextPicture, "C3.JPEG"},
                                                            {kCmdNextPicture, "A1.jpg"},
                                                            {kCmdNextPicture, "b 2.BMP"},
                                                            {kCmdPreviousPicture, "A1.jpg"}};
    for (const auto& [cmd, want] : steps) {
        v.Command(cmd);
        EXPECT_EQ(v.state().currentFile, want);
    }
    const auto entries =
        size_t(std::distance(std::filesystem::directory_iterator(v.dir.path()), std::filesystem::directory_iterator()));
    v.Command(kCmdSlideShow);
    ASSERT_EQ(v.started.size(), 1u);
    const V& args = v.started[0];
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "rolla.mod");
    EXPECT_EQ(args[1], "--take-list");
    EXPECT_EQ(args[2].rfind(run.path() + "/", 0), 0u) << args[2];
    EXPECT_EQ(args[3], "/index.TMP/" + v.dir.path() + "/0/1000");
    EXPECT_EQ(imaging::ReadPictureList(args[2], "/p/"), (V{"/p/A1.jpg", "/p/b 2.BMP", "/p/C3.JPEG"}));
    // Nothing new in the picture folder.
    EXPECT_EQ(
        size_t(std::distance(std::filesystem::directory_iterator(v.dir.path()), std::filesystem::directory_iterator())),
        entries);
    EXPECT_FALSE(v.dir.Exists("index.TMP"));

    // An index that names pictures keeps its meaning.
    Viewer w;
    ASSERT_TRUE(SaveBitmapFile(w.dir.File("A.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    ASSERT_TRUE(SaveBitmapFile(w.dir.File("B.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    w.dir.Write("Index.TMP", std::string("B.BMP\r\nA.BMP\r\n"));
    ASSERT_TRUE(w.Start("A.BMP"));
    EXPECT_FALSE(w.state().namesFromFolder);
    w.Command(kCmdNextPicture);
    EXPECT_EQ(w.state().currentFile, "B.BMP");
}

// A folder with blanks, two in a row among them: each hand-off gets the paths whole.
TEST(GlimraWindow, HandOffsKeepBlanksInPaths)
{
    using V = std::vector<std::string>;
    Viewer v;
    const std::string sub = "with  two blanks";
    std::filesystem::create_directories(v.dir.File(sub));
    ASSERT_TRUE(SaveBitmapFile(v.dir.File(sub + "/S 1.BMP"), BlockFromRgb32(Flat(20, 20, PackRgb(255, 0, 0)))));
    v.dir.Write(sub + "/Index.TMP", std::string("S 1.BMP\r\n"));
    ASSERT_TRUE(v.Start("S 1.BMP", v.dir.File(sub)));
    platform::Registry reg(v.Registry());
    ASSERT_TRUE(reg.SetString(kKey, "Edit Tool Name", "/usr/bin/editor"));
    v.Command(kCmdSlideShow);
    v.Command(kCmdEditTool);
    ASSERT_EQ(v.started.size(), 2u);
    EXPECT_EQ(v.started[0], (V{"rolla.mod", "/index.TMP/" + v.dir.File(sub) + "/0/1000"}));
    EXPECT_EQ(v.started[1], (V{"/usr/bin/editor", v.dir.File(sub + "/S 1.BMP")}));
}

TEST(GlimraWindow, RotationTurnsTheFileAndLocksForAWhile)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(QuarterImage(60, 40))));
    v.dir.Write("A.TBM", std::string("thumb"));
    ASSERT_TRUE(v.Start("A.BMP"));
    v.Command(kCmdRotateClockwise);
    v.Command(kCmdRotateClockwise);  // within 0.8 s: ignored
    EXPECT_EQ(v.view()->rotateLock(), 4);
    EXPECT_FALSE(v.dir.Exists("A.TBM"));
    PictureBlock b;
    ASSERT_TRUE(LoadBitmapFile(v.dir.File("A.BMP"), b));
    EXPECT_EQ(b.WidthField(), 40);
    EXPECT_EQ(b.HeightField(), 60);
    EXPECT_EQ(v.state().displayWidth, 40);
    // The red top-left quarter is now at the top right.
    QImage shot = v.GrabPicture();
    EXPECT_EQ(shot.pixel(35, 5), PackRgb(220, 30, 30));

    // Four ticks of timer 1 (200 ms each) unlock it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.view()->rotateLock() == 0; }, 5000));
    v.Command(kCmdRotateCounterClockwise);
    ASSERT_TRUE(LoadBitmapFile(v.dir.File("A.BMP"), b));
    EXPECT_EQ(b.WidthField(), 60);
}

TEST(GlimraWindow, FailedRotationLocksLonger)
{
    Viewer v;
    v.dir.Write("notes.txt", std::string("text"));
    ASSERT_TRUE(v.Start("notes.txt"));
    v.Command(kCmdRotateClockwise);
    EXPECT_EQ(v.view()->rotateLock(), 50);
    EXPECT_EQ(v.dir.Read("notes.txt"), "text");
}

TEST(GlimraWindow, TransferSendsASmallJpegUnderTheTransferName)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("ABCDEFGHIJ.BMP"), BlockFromRgb32(QuarterImage(641, 480))));
    ASSERT_TRUE(v.Start("ABCDEFGHIJ.BMP"));
    platform::Registry reg(v.Registry());
    ASSERT_TRUE(reg.SetDword(kKey, "Port Class", 1));

    const std::vector<std::pair<int, const char*>> results = {
        {kSendFinished, "Finish"},
        {kSendFailure, "Failure"},
        {kSendMemoryError, "Memory Error"},
        {kSendStopped, "Stop"},
        {kSendNotSupported, "This device does not support this feature."},
        {kSendNothingToReport, nullptr},
        {9, nullptr}};
    for (const auto& [code, text] : results) {
        v.messages.clear();
        v.sent.clear();
        v.sendResult = code;
        v.Command(kCmdTransfer);
        ASSERT_EQ(v.sent.size(), 1u);
        EXPECT_EQ(v.sent[0].portClass, 1);
        EXPECT_EQ(v.sent[0].name, "ABCDEFGH.UPF");
        EXPECT_FALSE(std::filesystem::exists(v.sent[0].file));  // the temporary file is gone
        EXPECT_EQ(v.sent[0].file.rfind(v.dir.path() + "/IMG", 0), 0u);
        ASSERT_GT(v.sent[0].contents.size(), 2u);
        EXPECT_EQ(uint8_t(v.sent[0].contents[0]), 0xFF);
        EXPECT_LT(v.sent[0].contents.size(), 128000u);
        Rgb32Image sentPicture;
        ASSERT_TRUE(DecodeJpegRgb32(reinterpret_cast<const uint8_t*>(v.sent[0].contents.data()),
                                    v.sent[0].contents.size(), sentPicture));
        EXPECT_EQ(sentPicture.width, 640);
        if (text == nullptr) {
            EXPECT_TRUE(v.messages.empty()) << code;
        } else {
            ASSERT_EQ(v.messages.size(), 1u) << code;
            EXPECT_EQ(v.messages[0].owner, v.view());
            EXPECT_EQ(v.messages[0].caption, QStringLiteral("Transmission"));
            EXPECT_EQ(v.messages[0].text, QString::fromUtf8(text));
            const bool error = code == kSendFailure || code == kSendMemoryError || code == kSendNotSupported;
            EXPECT_EQ(v.messages[0].icon, error ? QMessageBox::Critical : QMessageBox::Information);
        }
    }
}

TEST(GlimraWindow, TransferOfAnUnsuitablePictureSendsNothing)
{
    Viewer v;
    v.dir.Write("notes.txt", std::string("text"));
    ASSERT_TRUE(v.Start("notes.txt"));
    v.Command(kCmdTransfer);
    EXPECT_TRUE(v.sent.empty());
    EXPECT_TRUE(v.messages.empty());
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(v.dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 1);  // no temporary file left
}

TEST(GlimraWindow, NoFileNameMeansNoWindow)
{
    suite_test::App();
    ViewServices none;
    CGlimraApp app(std::move(none));
    EXPECT_FALSE(app.InitInstance(""));
    EXPECT_FALSE(app.InitInstance("/"));
    EXPECT_EQ(app.frame(), nullptr);
}

TEST(GlimraWindow, NameInAnotherCaseIsShownAndTurnedInPlace)
{
    Viewer v;
    ASSERT_TRUE(SaveBitmapFile(v.dir.File("A.BMP"), BlockFromRgb32(QuarterImage(60, 40))));
    ASSERT_TRUE(v.Start("a.bmp"));
    EXPECT_FALSE(v.view()->brokenShown());
    EXPECT_EQ(v.state().displayWidth, 60);
    v.Command(kCmdRotateClockwise);
    PictureBlock b;
    ASSERT_TRUE(LoadBitmapFile(v.dir.File("A.BMP"), b));
    EXPECT_EQ(b.WidthField(), 40);
    EXPECT_FALSE(v.dir.Exists("a.bmp"));  // no second file under the other spelling
}

// The program itself: nothing to do without a picture on the command line.
TEST(GlimraProgram, NoFileNameEndsAtOnceWithZero)
{
    const std::string program = std::string(SUITE_BIN_DIR) + "/glimra";
    for (const std::string& args : {std::string(), std::string(" /"), " '/" + std::string(700, 'x') + ".JPG//tmp'"}) {
        int status = std::system(("QT_QPA_PLATFORM=offscreen timeout 20 '" + program + "'" + args).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << args.substr(0, 20);
    }
}

// The real program start: found on PATH here, each argument as it stands, not waited for.
TEST(GlimraProgram, StartedProgramsRunDetached)
{
    suite_test::App();
    TempDir dir;
    ViewServices real = CGlimraApp::DefaultServices();
    real.startProgram({"touch", dir.File("one"), dir.File("two  words \"q\"")});
    real.startProgram({"no-such-program-anywhere", dir.File("three")});
    real.startProgram({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return dir.Exists("one") && dir.Exists("two  words \"q\""); }, 10000));
    EXPECT_FALSE(dir.Exists("three"));
}

// A started program is a child of the viewer, reaped as soon as it ends: no
// zombie is left for anyone else to clear.
TEST(GlimraProgram, StartedProgramIsReapedWhenItEnds)
{
    suite_test::App();
    TempDir dir;
    ViewServices real = CGlimraApp::DefaultServices();
    const std::string out = dir.File("ids");
    real.startProgram({"sh", "-c", "echo $$ $PPID > \"$0.part\" && mv \"$0.part\" \"$0\"", out});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dir.Exists("ids"); }, 10000));
    long pid = 0, parent = 0;
    ASSERT_EQ(std::sscanf(dir.Read("ids").c_str(), "%ld %ld", &pid, &parent), 2);
    EXPECT_EQ(parent, long(::getpid()));
    // Gone from the process table, not left as a zombie.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }, 10000));
}
