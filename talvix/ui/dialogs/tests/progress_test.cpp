/*
 * Tests the progress dialogs shown during card work (copying, reading the card and waiting),
 * together with the frame player and the frame art they animate. Most tests show a dialog in front
 * of a visible main window. They check that showing disables the windows behind and clears the
 * bound stop flag, and that closing gives those windows back their earlier enabled states and
 * stops the animation. A Stop button, Escape or a spontaneous close event sets the bound atomic
 * flag once and disables the button, but the dialog stays open until the caller closes it. Other
 * tests drive the copy dialog from a worker thread through DialogProgressSink and UiInvoker, and
 * RunUntil pumps events until the expected text reaches the GUI thread.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QCloseEvent>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "DialogTestSupport.h"
#include "platform/Cp932.h"
#include "platform/qt/UiInvoker.h"
#include "talvix/cardops/StopFlags.h"
#include "talvix/ui/common/DialogWindow.h"
#include "talvix/ui/dialogs/AnimationView.h"
#include "talvix/ui/dialogs/DialogArt.h"
#include "talvix/ui/dialogs/DialogProgressSink.h"
#include "talvix/ui/dialogs/TfrmBrowse.h"
#include "talvix/ui/dialogs/TfrmCopy.h"
#include "talvix/ui/dialogs/TfrmWait.h"
#include "talvix/ui/dialogs/WorkDialog.h"

namespace talvix::ui {
namespace {

using testing::App;
using testing::MakeLang;
using testing::RunUntil;

// Fixture giving the tests the shared application, a language object from MakeLang whose English
// captions the tests expect, and a shown main window named frmMain that the dialogs take as parent
// and owner.
class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        main_.setObjectName("frmMain");
        main_.setGeometry(100, 100, 640, 480);
        main_.show();
    }

    QApplication& app_ = App();
    std::unique_ptr<MLang> lang_ = MakeLang();
    QMainWindow main_;
};

// Finds a push button by object name anywhere below the form. A missing button records a non-fatal
// failure naming it, and the null is returned to the caller.
QPushButton* Button(QWidget& form, const char* name)
{
    auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

TEST(AnimationView, PlaysTheFramesFromStartToStopRepeating)
{
    App();
    AnimationView view;
    // CurrentFrame stays 0 while no frames are loaded.
    view.Play(1, 5);  // nothing loaded: nothing happens
    EXPECT_FALSE(view.Active());
    EXPECT_EQ(view.CurrentFrame(), 0);

    view.Load(dialogart::CopyFrames(false), dialogart::kCopyFrameMs);
    EXPECT_EQ(view.FrameCount(), 10);
    EXPECT_EQ(view.IntervalMs(), 167);
    // Playing 2 to 4 loops over those frames only: the trace below is 2, 3, 4, then back to 2.
    view.Play(2, 4);
    EXPECT_TRUE(view.Active());
    int seen[6];
    for (int& frame : seen) {
        frame = view.CurrentFrame();
        view.Step();
    }
    EXPECT_EQ(std::vector<int>(seen, seen + 6), (std::vector<int>{2, 3, 4, 2, 3, 4}));
    // Frame numbers count from 1: on ten frames, a start of 0 becomes 1 and a stop of 99 becomes
    // 10, so nine steps reach 10 and the tenth wraps back to 1.
    view.Play(0, 99);  // clamped to the frames there are
    EXPECT_EQ(view.CurrentFrame(), 1);
    for (int i = 0; i < 9; ++i)
        view.Step();
    EXPECT_EQ(view.CurrentFrame(), 10);
    view.Step();
    EXPECT_EQ(view.CurrentFrame(), 1);
    view.Stop();
    EXPECT_FALSE(view.Active());
}

// The copy clip has ten 252 x 49 frames for each direction, and they really move: the first and
// last frames differ, as do the two directions' first frames. The search clip has 29 frames of 48
// x 50.
TEST(DialogArt, FramesHaveTheGivenSizesAndMove)
{
    App();
    for (bool toCard : {false, true}) {
        const auto frames = dialogart::CopyFrames(toCard);
        ASSERT_EQ(frames.size(), 10u);
        for (const QPixmap& frame : frames)
            EXPECT_EQ(frame.size(), QSize(252, 49));
        EXPECT_NE(frames.front().toImage(), frames.back().toImage());
    }
    EXPECT_NE(dialogart::CopyFrames(false).front().toImage(), dialogart::CopyFrames(true).front().toImage());
    const auto search = dialogart::SearchFrames();
    ASSERT_EQ(search.size(), 29u);
    EXPECT_EQ(search.front().size(), QSize(48, 50));
    EXPECT_NE(search[0].toImage(), search[10].toImage());
}

// Only the last component of each path is named, with the card's backslash and the PC's slash both
// taken as separators: \DCIM\100 and /home/me/PICS give '100' and 'PICS'. The Japanese line puts
// the particles after the names.
TEST_F(ProgressTest, FolderLineOrderFollowsTheLanguage)
{
    struct Case {
        uint16_t language;
        const char* line;
    };
    const Case cases[] = {
        {MLang::kEnglish, "From '100' to 'PICS' "},
        {MLang::kJapanese, " '100' から 'PICS' へ"},
    };
    for (const Case& c : cases) {
        auto lang = MakeLang(c.language);
        TfrmCopy dlg(*lang, &main_);
        EXPECT_EQ(dlg.objectName(), "frmCopy");
        dlg.ShowFolders("\\DCIM\\100", "/home/me/PICS");
        EXPECT_EQ(dlg.FolderLine(), QString::fromUtf8(c.line));
    }

    // A write passes no source: the name shown before stays.
    TfrmCopy dlg(*lang_, &main_);
    EXPECT_EQ(dlg.windowTitle(), "Copying");
    EXPECT_TRUE(dlg.FolderLine().isEmpty());
    dlg.ShowFolders("\\DCIM\\100", "/home/me/PICS");
    dlg.ShowFolders("", "\\DCIM\\101");
    EXPECT_EQ(dlg.FolderLine(), "From '100' to '101' ");
}

TEST_F(ProgressTest, CopyDialogDisablesTheMainWindowAndCancelSetsTheFlag)
{
    StopFlags flags;
    flags.copyCancel = true;  // left over from the last operation
    TfrmCopy dlg(*lang_, &main_);
    dlg.BindStopFlag(flags.copyCancel);
    EXPECT_EQ(Button(dlg, "btnCancel")->text(), "Cancel copy");

    // Direction 1 is a write to the card. Its first frame is kept so the later showing with
    // direction 0 can be seen to play the other clip.
    dlg.direction = 1;
    dlg.show();
    EXPECT_FALSE(main_.isEnabled());
    EXPECT_TRUE(dlg.isEnabled());
    // Showing clears the flag left set by the earlier operation.
    EXPECT_FALSE(flags.copyCancel);
    EXPECT_EQ(dlg.Percent(), 0);
    EXPECT_TRUE(dlg.Animation()->Active());
    EXPECT_EQ(dlg.Animation()->FrameCount(), 10);
    EXPECT_EQ(dlg.Animation()->IntervalMs(), 167);
    const QImage reverseFrame = dlg.Animation()->grab().toImage();

    QTest::mouseClick(Button(dlg, "btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(flags.copyCancel);
    // The click also disables the button, so the second click below cannot set the flag again.
    EXPECT_FALSE(Button(dlg, "btnCancel")->isEnabled());
    flags.copyCancel = false;
    QTest::mouseClick(Button(dlg, "btnCancel"), Qt::LeftButton);  // disabled: nothing happens
    EXPECT_FALSE(flags.copyCancel);
    EXPECT_TRUE(dlg.isVisible()) << "the caller closes the dialog";

    dlg.close();
    EXPECT_TRUE(main_.isEnabled());
    EXPECT_FALSE(dlg.Animation()->Active());
    // Closing keeps the flag as the cancel left it; only the next showing clears it.
    EXPECT_TRUE(flags.copyCancel);

    // The next showing, copying from the card, starts afresh with the other clip.
    dlg.direction = 0;
    dlg.show();
    EXPECT_FALSE(flags.copyCancel);
    EXPECT_TRUE(Button(dlg, "btnCancel")->isEnabled());
    EXPECT_NE(dlg.Animation()->grab().toImage(), reverseFrame);
    dlg.close();
}

TEST_F(ProgressTest, EscapeStopsTheCopyButKeepsTheDialog)
{
    TfrmCopy dlg(*lang_, &main_);
    dlg.show();
    // With no flag bound, StopFlag() still reports the stop that Escape made, and the dialog stays
    // open with the main window disabled.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.StopFlag());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(main_.isEnabled());
    dlg.close();
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(ProgressTest, WorkerProgressReachesTheDialogUntilCancelled)
{
    StopFlags flags;
    TfrmCopy dlg(*lang_, &main_);
    dlg.BindStopFlag(flags.copyCancel);
    platform::UiInvoker invoker;
    DialogProgressSink sink(dlg, invoker);
    dlg.ShowFolders("\\DCIM", "/tmp/PICS");
    dlg.show();

    // FileLine must show this name converted back to UTF-8 as a whole, not cut at that byte.
    const std::string cardName = "\\DCIM\\" + platform::ToCp932("表示.JPG");  // trail byte 0x5C
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    // The worker calls the sink on its own thread, and the reports reach the dialog only while
    // RunUntil pumps the GUI thread's events. The percent runs 0, 7, 14 and so on, modulo 101, so
    // 98 is followed by 4.
    std::thread worker([&] {
        // Like the copy thread: report, then look at the flag.
        for (int percent = 0; !flags.copyCancel.load(); percent = (percent + 7) % 101) {
            sink.CopyProgress(cardName, percent);
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A last report of 150, sent after the cancel, is shown as 100 (checked below).
        sink.CopyProgress(cardName, 150);
        done = true;
    });
    ASSERT_TRUE(RunUntil([&] { return sent.load() >= 3; }));
    EXPECT_EQ(dlg.FileLine(), QString::fromUtf8("\\DCIM\\表示.JPG"));
    EXPECT_EQ(dlg.FolderLine(), "From 'DCIM' to 'PICS' ");
    // click() goes to the same handler as a mouse click and sets flags.copyCancel, which ends the
    // worker's loop.
    Button(dlg, "btnCancel")->click();
    const bool finished = RunUntil([&] { return done.load(); });
    // Joined before ASSERT_TRUE, because a failing ASSERT returns at once, and destroying a
    // still-joinable std::thread calls std::terminate.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(dlg.Percent(), 100);
    dlg.close();
}

TEST_F(ProgressTest, ACopyFromTheCardShowsTheTimeLeft)
{
    TfrmCopy dlg(*lang_, &main_);
    platform::UiInvoker invoker;
    DialogProgressSink sink(dlg, invoker);
    dlg.show();
    EXPECT_TRUE(dlg.TimeLeftLine().isEmpty());
    // 59.6 s shows as 01:00. 754 s is 12 minutes 34 seconds and shows as 12:34. From an hour on,
    // the form is h:mm:ss, so 11107 s gives 3:05:07. A negative estimate shows --:--.
    const struct {
        double seconds;
        const char* line;
    } cases[] = {
        {-1, "Time left: --:--"},
        {59.6, "Time left: 01:00"},
        {754, "Time left: 12:34"},
        {3 * 3600 + 5 * 60 + 7, "Time left: 3:05:07"},
    };
    for (const auto& c : cases) {
        // Each case reports from a fresh thread, as the copy thread does, and is checked once the
        // text has arrived on the GUI thread.
        std::thread worker([&] { sink.CopyProgressLeft("\\DCIM\\A.JPG", 40, c.seconds); });
        const bool shown = RunUntil([&] { return dlg.TimeLeftLine() == QString::fromUtf8(c.line); });
        worker.join();
        EXPECT_TRUE(shown) << c.line << " / " << dlg.TimeLeftLine().toStdString();
        EXPECT_EQ(dlg.Percent(), 40);
    }
    // A copy to the card shows no time; a new showing starts without one.
    dlg.close();
    dlg.show();
    EXPECT_TRUE(dlg.TimeLeftLine().isEmpty());
    dlg.close();

    auto japanese = MakeLang(MLang::kJapanese);
    TfrmCopy jdlg(*japanese, &main_);
    // Called directly on the GUI thread, the dialog's own CopyProgress also takes the seconds: 90
    // gives 01:30 under the Japanese label.
    jdlg.CopyProgress("\\A.JPG", 10, 90);
    EXPECT_EQ(jdlg.TimeLeftLine(), QString::fromUtf8("残り時間: 01:30"));
}

TEST_F(ProgressTest, ListingDialogAbortAndReshow)
{
    StopFlags flags;
    TfrmBrowse dlg(*lang_, &main_);
    dlg.BindStopFlag(flags.listingAbort);
    EXPECT_EQ(dlg.objectName(), "frmBrowse");
    EXPECT_EQ(dlg.windowTitle(), "Reading the Card");
    EXPECT_EQ(dlg.findChild<QLabel*>("lblWait")->text(), "Reading the card...");
    // The designed 192 x 86, wider when the title needs it.
    EXPECT_EQ(dlg.height(), 86);
    EXPECT_EQ(dlg.width(), std::max(192, talvix::ui::DialogWindow::TitleWidth(dlg)));

    flags.listingAbort = true;
    dlg.show();
    EXPECT_FALSE(flags.listingAbort);
    EXPECT_FALSE(main_.isEnabled());
    EXPECT_TRUE(dlg.Animation()->Active());
    // The view holds exactly TfrmBrowse::kStopFrame frames.
    EXPECT_EQ(dlg.Animation()->FrameCount(), TfrmBrowse::kStopFrame);

    QTest::mouseClick(Button(dlg, "btnAbort"), Qt::LeftButton);
    EXPECT_TRUE(flags.listingAbort);
    EXPECT_FALSE(Button(dlg, "btnAbort")->isEnabled());
    // Escape after the abort changes nothing more and does not close the dialog.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());

    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(main_.isEnabled());
    EXPECT_FALSE(dlg.Animation()->Active());
    EXPECT_TRUE(flags.listingAbort) << "the flag keeps its last value";

    dlg.show();
    // Reshowing clears the flag and enables the Abort button again.
    EXPECT_FALSE(flags.listingAbort);
    EXPECT_TRUE(Button(dlg, "btnAbort")->isEnabled());
    dlg.close();
}

TEST_F(ProgressTest, WaitDialogWithStopForMakeFolder)
{
    QDialog device(&main_);
    device.setObjectName("frmSelkDev");
    StopFlags flags;
    TfrmWait dlg(*lang_, &main_);
    // The device dialog is disabled along with the main window while the wait shows.
    dlg.SetDeviceDialog(&device);
    dlg.BindStopFlag(flags.waitAbort);
    EXPECT_EQ(dlg.objectName(), "frmWait");
    flags.waitAbort = true;

    // The arguments are the text, whether a progress bar shows and whether a Stop button shows:
    // here an empty text, no bar and a Stop button.
    dlg.ShowWait("", false, true);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), "Talvix") << "an empty text keeps the program title of the tables";
    EXPECT_FALSE(dlg.PB1()->isVisibleTo(&dlg));
    EXPECT_TRUE(Button(dlg, "btnAbort")->isVisibleTo(&dlg));
    EXPECT_FALSE(flags.waitAbort);
    EXPECT_FALSE(main_.isEnabled());
    EXPECT_FALSE(device.isEnabled());
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_FALSE(dlg.findChild<QLabel*>("Image1")->pixmap().isNull());

    QTest::mouseClick(Button(dlg, "btnAbort"), Qt::LeftButton);
    EXPECT_TRUE(flags.waitAbort);
    EXPECT_TRUE(dlg.Aborted());
    EXPECT_FALSE(Button(dlg, "btnAbort")->isEnabled());

    // An override cursor set during the work is removed by CloseIfVisible, which also enables the
    // Stop button again for the next showing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dlg.CloseIfVisible();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(main_.isEnabled());
    EXPECT_TRUE(device.isEnabled());
    EXPECT_TRUE(Button(dlg, "btnAbort")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    dlg.CloseIfVisible();  // not shown: nothing happens
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(ProgressTest, WaitDialogForTheScanKeepsStatesAndHasNoStop)
{
    QDialog device(&main_);
    device.setEnabled(false);  // disabled before: stays so
    TfrmWait dlg(*lang_, &main_);
    dlg.SetDeviceDialog(&device);
    // The same calls go through the WaitView base, here with an explicit owner window.
    WaitView& view = dlg;
    view.ShowWait(&main_, "Searching for devices...", true, false);
    EXPECT_EQ(dlg.windowTitle(), "Searching for devices...");
    EXPECT_TRUE(dlg.PB1()->isVisibleTo(&dlg));
    EXPECT_FALSE(Button(dlg, "btnAbort")->isVisibleTo(&dlg));
    view.SetProgress(40);
    EXPECT_EQ(dlg.PB1()->value(), 40);
    // Progress values above 100 are capped at 100.
    view.SetProgress(140);
    EXPECT_EQ(dlg.PB1()->value(), 100);
    QTest::keyClick(&dlg, Qt::Key_Escape);  // no Stop button: no way to stop
    EXPECT_FALSE(view.Aborted());
    EXPECT_TRUE(dlg.isVisible());
    view.CloseIfVisible();
    EXPECT_TRUE(main_.isEnabled());
    // The device dialog was disabled before the wait showed, so closing leaves it disabled.
    EXPECT_FALSE(device.isEnabled());
}

// The three dialogs in front of card work share their stop and close
// handling: a close from the window system stops the work and keeps the
// dialog, a second stop does nothing, and the windows behind get back the
// enabled states they had.
TEST_F(ProgressTest, WorkDialogsStopOnAWindowSystemCloseAndGiveBackTheStates)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<WorkDialog>()> make;
        const char* stopButton;
    };
    const Case cases[] = {
        {"listing", [this] { return std::make_unique<TfrmBrowse>(*lang_, &main_); }, "btnAbort"},
        {"copy", [this] { return std::make_unique<TfrmCopy>(*lang_, &main_); }, "btnCancel"},
        {"wait", [this] { return std::make_unique<TfrmWait>(*lang_, &main_); }, "btnAbort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog other(&main_);
        std::unique_ptr<WorkDialog> dlg = c.make();
        // BlockAlso adds one more window that the dialog disables while shown and enables again on
        // close.
        dlg->BlockAlso(&other);
        std::atomic<bool> stop{true};
        dlg->BindStopFlag(stop);

        dlg->show();
        EXPECT_FALSE(stop);
        EXPECT_FALSE(main_.isEnabled());
        EXPECT_FALSE(other.isEnabled());
        // A QCloseEvent made in code is not spontaneous. setSpontaneous marks it as coming from
        // the window system, and event() delivers it straight to the dialog's handler.
        QCloseEvent close;  // as the window manager's close button sends it
        QSpontaneKeyEvent::setSpontaneous(&close);
        static_cast<QObject*>(dlg.get())->event(&close);
        // The close is refused: the event is ignored, the stop flag is set and the stop button is
        // disabled.
        EXPECT_FALSE(close.isAccepted());
        EXPECT_TRUE(stop);
        EXPECT_TRUE(dlg->isVisible()) << "the caller closes the dialog";
        EXPECT_FALSE(Button(*dlg, c.stopButton)->isEnabled());
        stop = false;
        QTest::keyClick(dlg.get(), Qt::Key_Escape);  // stopped already: nothing more
        EXPECT_FALSE(stop);
        dlg->close();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_TRUE(main_.isEnabled());
        EXPECT_TRUE(other.isEnabled());

        // Windows that were disabled before stay so.
        main_.setEnabled(false);
        dlg->show();
        dlg->close();
        EXPECT_FALSE(main_.isEnabled());
        main_.setEnabled(true);
    }
}

}  // namespace
}  // namespace talvix::ui
