/*
 * Widget tests of the launcher window TfrmMain and the overwrite question TfrmOWM, run on the
 * offscreen platform the fixture sets up. They drive the window with mouse moves, presses and key
 * clicks. They then check the focused item, which hover picture is shown, which description
 * picture imgText holds, and the sound requests. Pictures are compared by QPixmap cacheKey, that
 * is, as the same pixmap rather than equal pixels. Launch tests wait for a start line in the
 * fixture's log and send that process SIGTERM. They then wait for programEnded before checking the
 * window again, so no program outlives its test.
 */
#include <sys/stat.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "LauncherFixture.h"
#include "orvane/ui/FocusSounds.h"
#include "orvane/ui/MenuArt.h"
#include "orvane/ui/TImage.h"
#include "orvane/ui/TfrmOWM.h"
#include "platform/IniFile.h"

using namespace orvane_test;
using orvane::TfrmMain;

namespace {

void MoveMouse(QWidget* w, int x, int y)
{
    // sendEvent delivers the move at once, so checks on the next line already see its effect. No
    // button is held, so this counts as hovering.
    QMouseEvent ev(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void Press(QWidget* w, int x, int y)
{
    // Position in the widget's own coordinates, not the panel's.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
}

// Counts the close requests a window gets.
struct CloseCounter : QObject {
    int count = 0;
    // Returns false so the close still goes ahead; the filter only counts it.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            ++count;
        return false;
    }
};

// Hover pictures are numbered 1..6; returns the numbers of those shown.
std::vector<int> VisibleHovers(TfrmMain& frm)
{
    std::vector<int> v;
    for (int n = 1; n <= 6; ++n)
        if (frm.hoverImage(n)->isVisible())
            v.push_back(n);
    return v;
}

TEST(PanelOrigin, CentresThePanelOnLargerScreens)
{
    // (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144; a 640x480 screen leaves no margin.
    EXPECT_EQ(TfrmMain::PanelOrigin(QSize(1024, 768)), QPoint(192, 144));
    EXPECT_EQ(TfrmMain::PanelOrigin(QSize(640, 480)), QPoint(0, 0));
    EXPECT_EQ(TfrmMain::PanelOrigin(QSize(800, 600)), QPoint(80, 60));
    // 385 / 2 and 289 / 2 truncate to 192 and 144.
    EXPECT_EQ(TfrmMain::PanelOrigin(QSize(1025, 769)), QPoint(192, 144));  // rounds toward zero
    // A screen smaller than the panel gives 0 rather than a negative origin.
    EXPECT_EQ(TfrmMain::PanelOrigin(QSize(600, 400)), QPoint(0, 0));
}

TEST(TfrmOWM, ButtonsSetTheResultAndAnyOtherCloseCountsAsNo)
{
    App();
    orvane::TfrmOWM owm;
    EXPECT_EQ(owm.size(), QSize(361, 88));
    EXPECT_EQ(owm.BitBtn1->text(), QStringLiteral("Yes"));
    EXPECT_EQ(owm.BitBtn2->text(), QStringLiteral("Save as New"));
    EXPECT_EQ(owm.BitBtn3->text(), QStringLiteral("No"));
    EXPECT_EQ(owm.BitBtn2->geometry(), QRect(136, 56, 89, 20));
    EXPECT_EQ(owm.Msg->pos(), QPoint(56, 16));

    struct Case {
        int action;  // 1..3: the buttons; 0: Esc
        bool overwrite;
        bool cancelled;
    };
    // Action 0 is the Esc key; 1..3 click Yes, Save as New and No in that order.
    for (const Case c : {Case{1, true, false}, Case{2, false, false}, Case{3, false, true}, Case{0, false, true}}) {
        // Starting from the opposite of the expected value, so a pass can't come from what the
        // last round left.
        owm.overwrite = !c.overwrite;  // whatever was left from before
        owm.show();
        // Whatever the last round left, cancelled must read false again once the question is
        // shown.
        EXPECT_FALSE(owm.cancelled);
        if (c.action == 0)
            QTest::keyClick(&owm, Qt::Key_Escape);
        else
            (c.action == 1 ? owm.BitBtn1 : c.action == 2 ? owm.BitBtn2 : owm.BitBtn3)->click();
        EXPECT_FALSE(owm.isVisible()) << c.action;
        EXPECT_EQ(owm.cancelled, c.cancelled) << c.action;
        // overwrite is only checked when the question was not cancelled.
        if (!c.cancelled) {
            EXPECT_EQ(owm.overwrite, c.overwrite) << c.action;
        }
    }
}

TEST(TfrmOWM, KeysPressTheFocusedButtonAndEscStaysNo)
{
    App();
    orvane::TfrmOWM owm;
    struct Case {
        int tabs;  // Tab presses after the question opens
        Qt::Key key;
        bool closed;
        bool overwrite;
        bool cancelled;
    };
    // Each row gives the Tab presses from Yes, the key, and the expected closed, overwrite and
    // cancelled. Focus goes Yes, Save as New, No, and three Tabs wrap back to Yes.
    const Case cases[] = {
        {0, Qt::Key_Return, true, true, false}, {1, Qt::Key_Return, true, false, false},
        {2, Qt::Key_Return, true, false, true}, {1, Qt::Key_Enter, true, false, false},
        {2, Qt::Key_Enter, true, false, true},  {0, Qt::Key_Space, true, true, false},
        {1, Qt::Key_Space, true, false, false}, {2, Qt::Key_Space, true, false, true},
        {1, Qt::Key_Escape, true, false, true}, {3, Qt::Key_Return, true, true, false},  // Tab wraps to "Yes"
    };
    for (const Case& c : cases) {
        owm.overwrite = !c.overwrite;  // whatever was left from before
        owm.show();
        owm.activateWindow();
        QApplication::setActiveWindow(&owm);
        const QDeadlineTimer deadline(10000);
        // Activation arrives through the event loop even offscreen, so the focus is polled for up
        // to ten seconds.
        while (QApplication::focusWidget() != owm.BitBtn1 && !deadline.hasExpired())
            QTest::qWait(10);
        ASSERT_EQ(QApplication::focusWidget(), owm.BitBtn1) << "the question opens on Yes";
        for (int i = 0; i < c.tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The key goes where a real key goes: to the focused widget, and on to the dialog if unused.
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_EQ(owm.isVisible(), !c.closed) << c.tabs << " " << c.key;
        EXPECT_EQ(owm.cancelled, c.cancelled) << c.tabs << " " << c.key;
        if (!c.cancelled) {
            EXPECT_EQ(owm.overwrite, c.overwrite) << c.tabs << " " << c.key;
        }
        // Hidden so the next round shows the question afresh.
        owm.hide();
    }
}

TEST_F(LauncherTest, PicturesSitWhereTheMenuNeedsThem)
{
    TfrmMain& frm = Make();
    // Make sizes the window to 1024x768, so the panel sits where PanelOrigin puts it.
    EXPECT_EQ(frm.pnlbase->pos(), QPoint(192, 144));
    EXPECT_EQ(frm.pnlbase->size(), QSize(640, 480));
    EXPECT_EQ(frm.Image1->geometry(), QRect(0, 0, 640, 480));
    // Entry 0 is unused so that hover picture n sits at hovers[n]; rectangles are in panel
    // coordinates.
    const QRect hovers[7] = {{},
                             {39, 98, 183, 98},
                             {218, 97, 181, 98},
                             {406, 96, 188, 105},
                             {48, 318, 90, 88},
                             {133, 318, 91, 87},
                             {252, 318, 88, 87}};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(frm.hoverImage(n)->geometry(), hovers[n]) << n;
        EXPECT_EQ(frm.hoverImage(n)->picture().size(), hovers[n].size()) << n;
        EXPECT_FALSE(frm.hoverImage(n)->isVisible()) << n;
        EXPECT_EQ(frm.descriptionPicture(n).size(), QSize(231, 214)) << n;
    }
    EXPECT_EQ(frm.imgText->geometry(), QRect(384, 239, 231, 214));
    EXPECT_EQ(frm.imgText->picture().cacheKey(), frm.descriptionPicture(0).cacheKey());
    EXPECT_EQ(frm.exitPicture().size(), QSize(259, 255));
    EXPECT_EQ(frm.imgMarlo->geometry(), QRect(38, 20, 79, 32));
    EXPECT_TRUE(frm.imgMarlo->isVisible());
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Orvane"));
    EXPECT_TRUE(frm.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(frm.windowFlags() & Qt::WindowStaysOnTopHint);
    // At exactly the panel size, the panel moves to the window origin.
    frm.resize(640, 480);
    EXPECT_EQ(frm.pnlbase->pos(), QPoint(0, 0));
}

TEST_F(LauncherTest, OemSettingHidesTheMakerLogo)
{
    Ini("[INIT]\nOEM=1\n");
    EXPECT_FALSE(Make().imgMarlo->isVisible());
}

TEST_F(LauncherTest, KeysMoveTheFocusShowHoverAndPlayOneSoundPerChange)
{
    TfrmMain& frm = Make();
    // Items 1..3 form the top row and 4..6 the bottom. From no focus (-1), Right goes to 1.
    QTest::keyClick(&frm, Qt::Key_Right);
    EXPECT_EQ(frm.focusItem(), 1);
    EXPECT_EQ(VisibleHovers(frm), std::vector<int>{1});
    EXPECT_EQ(frm.imgText->picture().cacheKey(), frm.descriptionPicture(1).cacheKey());
    QTest::keyClick(&frm, Qt::Key_Down);
    EXPECT_EQ(frm.focusItem(), 4);
    EXPECT_EQ(VisibleHovers(frm), std::vector<int>{4});
    QTest::keyClick(&frm, Qt::Key_Left);
    EXPECT_EQ(frm.focusItem(), 3);
    QTest::keyClick(&frm, Qt::Key_Space);
    QTest::keyClick(&frm, Qt::Key_Space);
    QTest::keyClick(&frm, Qt::Key_Space);
    // Space steps forward like Right: 3 to 4, 5, 6.
    EXPECT_EQ(frm.focusItem(), 6);
    QTest::keyClick(&frm, Qt::Key_Right);
    // Right wraps from 6 to 1, and Backspace steps back from 1 to 6.
    EXPECT_EQ(frm.focusItem(), 1);
    QTest::keyClick(&frm, Qt::Key_Backspace);
    EXPECT_EQ(frm.focusItem(), 6);
    QTest::keyClick(&frm, Qt::Key_Up);
    EXPECT_EQ(frm.focusItem(), 3);
    // One request per focus change: top-row items 1..3 ask for FOCUS1 and bottom-row items 4..6
    // for FOCUS2, following the path 1, 4, 3, 4, 5, 6, 1, 6, 3.
    const QStringList expected{"FOCUS1", "FOCUS2", "FOCUS1", "FOCUS2", "FOCUS2",
                               "FOCUS2", "FOCUS1", "FOCUS2", "FOCUS1"};
    EXPECT_EQ(frm.sounds().requests(), expected);
}

TEST_F(LauncherTest, LeftFromNothingShowsNothingAndEnterThenDoesNothing)
{
    TfrmMain& frm = Make();
    // Left from no focus stays at -1, unlike Up, which goes to item 3.
    QTest::keyClick(&frm, Qt::Key_Left);
    EXPECT_EQ(frm.focusItem(), -1);
    EXPECT_TRUE(VisibleHovers(frm).empty());
    EXPECT_TRUE(frm.sounds().requests().isEmpty());
    EXPECT_EQ(frm.imgText->picture().cacheKey(), frm.descriptionPicture(0).cacheKey());
    // With no focused item, Enter starts nothing and the menu stays shown.
    QTest::keyClick(&frm, Qt::Key_Return);
    EXPECT_EQ(frm.runningItem(), 0);
    EXPECT_TRUE(frm.isVisible());
    EXPECT_TRUE(StartedPrograms().empty());
}

TEST_F(LauncherTest, AZoneEnteredTwicePlaysOnceAndMovingOnSwitchesHover)
{
    TfrmMain& frm = Make();
    MoveMouse(frm.Image1, 100, 150);
    // Both points lie in zone 1, so the second move changes nothing and plays no second sound.
    MoveMouse(frm.Image1, 120, 160);
    EXPECT_EQ(frm.focusItem(), 1);
    EXPECT_EQ(frm.sounds().requests(), QStringList{"FOCUS1"});
    MoveMouse(frm.Image1, 300, 150);
    EXPECT_EQ(frm.focusItem(), 2);
    EXPECT_EQ(VisibleHovers(frm), std::vector<int>{2});
    EXPECT_EQ(frm.sounds().requests(), (QStringList{"FOCUS1", "FOCUS1"}));
    MoveMouse(frm.Image1, 10, 10);  // outside every zone: the focus stays
    EXPECT_EQ(frm.focusItem(), 2);
    // A bottom-row zone, hence FOCUS2.
    MoveMouse(frm.Image1, 200, 350);
    EXPECT_EQ(frm.focusItem(), 5);
    EXPECT_EQ(frm.sounds().requests().last(), QStringLiteral("FOCUS2"));
}

TEST_F(LauncherTest, ExitCornerClickExamples)
{
    TfrmMain& frm = Make();
    Press(frm.imgText, 150, 150);  // panel (537, 389): sum 926, no exit
    EXPECT_FALSE(frm.exiting());
    Press(frm.Image1, 100, 100);
    EXPECT_FALSE(frm.exiting());
    // The short wait shows the window does not close late either.
    QTest::qWait(50);
    EXPECT_TRUE(frm.isVisible());

    Press(frm.imgText, 200, 200);  // panel (587, 439): sum 1026, exits
    EXPECT_TRUE(frm.exiting());
    // Exiting swaps imgText to the exit picture and grows it to that picture's size.
    EXPECT_EQ(frm.imgText->picture().cacheKey(), frm.exitPicture().cacheKey());
    EXPECT_EQ(frm.imgText->size(), QSize(259, 255));
    EXPECT_TRUE(frm.isVisible());  // still there for the half second
    // The window hides on its own after the pause; up to five seconds are allowed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm.isVisible(); }, 5000));
}

TEST_F(LauncherTest, NothingStartsDuringTheExitPause)
{
    TfrmMain& frm = Make();
    MoveMouse(frm.Image1, 100, 150);
    ASSERT_TRUE(frm.hoverImage(1)->isVisible());
    Press(frm.imgText, 200, 200);
    ASSERT_TRUE(frm.exiting());
    // Neither a press on a shown hover picture nor Enter starts anything once exiting has begun.
    Press(frm.hoverImage(1), 20, 20);
    QTest::keyClick(&frm, Qt::Key_Return);
    EXPECT_EQ(frm.runningItem(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm.isVisible(); }, 5000));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(StartedPrograms().empty());
}

TEST_F(LauncherTest, APressOnAShownHoverPictureLaunchesItsItem)
{
    TfrmMain& frm = Make();
    MoveMouse(frm.Image1, 500, 150);
    ASSERT_TRUE(frm.hoverImage(3)->isVisible());
    // The right button launches too.
    QTest::mousePress(frm.hoverImage(3), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(frm.runningItem(), 3);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartedPrograms()[0].name, "edvo20.exe");
    // Both sides are made canonical so different spellings of the same temporary folder still
    // compare equal.
    EXPECT_EQ(fs::canonical(StartedPrograms()[0].folder), fs::canonical(dir_ / "Edvo"));
    ASSERT_TRUE(StopLastAndWaitForEnd());
}

TEST_F(LauncherTest, EscClosesWhenNothingRuns)
{
    TfrmMain& frm = Make();
    QTest::keyClick(&frm, Qt::Key_Escape);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LauncherTest, Item2WithoutKeysStartsRekamInTheLauncherFolderAndStoresBothKeys)
{
    TfrmMain& frm = Make();
    // Calling LaunchItem directly hides the menu and records the running item at once.
    frm.LaunchItem(2);
    EXPECT_EQ(frm.runningItem(), 2);
    EXPECT_FALSE(frm.isVisible());
    ASSERT_TRUE(WaitForStarts(1));
    const auto started = StartedPrograms();
    EXPECT_EQ(started[0].name, "rekam31.exe");
    EXPECT_EQ(fs::canonical(started[0].folder), fs::canonical(dir_));
    // No file dialog when the default program starts.
    EXPECT_TRUE(openRequests_.empty());

    // A successful start stores the program name and folder under [Exefile] with the item's
    // number.
    platform::IniFile ini((dir_ / "orh10.ini").string());
    std::string value;
    ASSERT_TRUE(ini.ReadString("Exefile", "PrgName2", value));
    EXPECT_EQ(value, "rekam31.exe");
    ASSERT_TRUE(ini.ReadString("Exefile", "PathName2", value));
    EXPECT_EQ(value, dir_.string());

    // A second launch is ignored while item 2 runs.
    frm.LaunchItem(3);  // refused while one runs
    EXPECT_EQ(frm.runningItem(), 2);

    // After the end, runningItem returns to 0 and the menu shows again.
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_EQ(frm.runningItem(), 0);
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(StartedPrograms().size(), 1u);
}

TEST_F(LauncherTest, ComingBackAfterAProgramShowsTheWelcomePictureAndKeepsTheFocus)
{
    TfrmMain& frm = Make();
    QTest::keyClick(&frm, Qt::Key_Right);
    QTest::keyClick(&frm, Qt::Key_Right);
    ASSERT_EQ(frm.focusItem(), 2);
    ASSERT_EQ(frm.imgText->picture().cacheKey(), frm.descriptionPicture(2).cacheKey());
    QTest::keyClick(&frm, Qt::Key_Return);
    ASSERT_EQ(frm.runningItem(), 2);
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_TRUE(frm.isVisible());
    // The welcome picture returns while the focus and its hover picture are kept.
    EXPECT_EQ(frm.imgText->picture().cacheKey(), frm.descriptionPicture(0).cacheKey());
    EXPECT_EQ(frm.focusItem(), 2);
    EXPECT_EQ(VisibleHovers(frm), std::vector<int>{2});
    // Moving within the focused zone changes nothing; another item shows its own picture.
    MoveMouse(frm.Image1, 300, 150);
    EXPECT_EQ(frm.imgText->picture().cacheKey(), frm.descriptionPicture(0).cacheKey());
    QTest::keyClick(&frm, Qt::Key_Right);
    EXPECT_EQ(frm.imgText->picture().cacheKey(), frm.descriptionPicture(3).cacheKey());
}

TEST_F(LauncherTest, KeysWaitingWhileAStartHidesTheMenuAreDropped)
{
    TfrmMain& frm = Make();
    QTest::keyClick(&frm, Qt::Key_Right);
    QTest::keyClick(&frm, Qt::Key_Right);
    ASSERT_EQ(frm.focusItem(), 2);
    // Keys typed ahead are still waiting when Enter starts the program; the
    // start handles pending events once the menu is hidden. None of them may
    // start a second program, move the focus or close the menu.
    for (const int key : {Qt::Key_Return, Qt::Key_Right, Qt::Key_Escape})
        QCoreApplication::postEvent(&frm, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    // Counts Close events, so a queued Esc reaching the window would show up even if the close
    // were refused.
    CloseCounter closes;
    frm.installEventFilter(&closes);
    frm.LaunchItem(2);
    ASSERT_EQ(frm.runningItem(), 2);
    // Gives the posted keys time to be handled before anything is checked.
    QTest::qWait(300);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartedPrograms().size(), 1u);
    EXPECT_EQ(frm.focusItem(), 2);
    EXPECT_EQ(closes.count, 0);
    EXPECT_TRUE(messages_.empty());
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_EQ(frm.runningItem(), 0);
    EXPECT_TRUE(frm.isVisible());
    // close returning true shows the window accepted the close.
    EXPECT_TRUE(frm.close());  // nothing else happened to the menu meanwhile
}

TEST_F(LauncherTest, StoredKeysChooseTheProgramAndFolder)
{
    fs::create_directories(dir_ / "Other");
    // The copy is the item 3 program under another name, in another folder.
    fs::copy_file(dir_ / "Edvo" / "edvo20.exe", dir_ / "Other" / "cut.exe");
    Ini("[Exefile]\nPrgName3=cut.exe\nPathName3=" + (dir_ / "Other").string() + "\n");
    TfrmMain& frm = Make();
    // Up from no focus lands on item 3.
    QTest::keyClick(&frm, Qt::Key_Up);  // from nothing to item 3
    QTest::keyClick(&frm, Qt::Key_Return);
    EXPECT_EQ(frm.runningItem(), 3);
    ASSERT_TRUE(WaitForStarts(1));
    // The log records the name the program gives itself, not the file name it was started from.
    EXPECT_EQ(StartedPrograms()[0].name, "edvo20.exe");  // the stand-in under its new name
    EXPECT_EQ(fs::canonical(StartedPrograms()[0].folder), fs::canonical(dir_ / "Other"));
    ASSERT_TRUE(StopLastAndWaitForEnd());
}

TEST_F(LauncherTest, FailedStartAsksForTheProgramAndStoresThePick)
{
    // With the default program gone, the start fails and the queued dialog answer is used.
    fs::remove(dir_ / "rekam31.exe");
    fs::create_directories(dir_ / "Tools");
    fs::copy_file(World() / "rekam31.exe", dir_ / "Tools" / "cap.exe");
    openAnswers_ = {QString::fromStdString((dir_ / "Tools" / "cap.exe").string())};
    TfrmMain& frm = Make();
    frm.LaunchItem(2);
    ASSERT_EQ(openRequests_.size(), 1u);
    // The dialog proposes the default file name in the launcher folder, with *.exe as both filter
    // and default extension.
    EXPECT_EQ(openRequests_[0].fileName, QStringLiteral("rekam31.exe"));
    EXPECT_EQ(openRequests_[0].initialFolder, QString::fromStdString(dir_.string()));
    EXPECT_EQ(openRequests_[0].filter, QStringLiteral("*.exe"));
    EXPECT_EQ(openRequests_[0].defaultExt, QStringLiteral("*.exe"));
    EXPECT_EQ(frm.runningItem(), 2);
    // The picked path is split into program file and work folder.
    EXPECT_EQ(frm.programFile(), "cap.exe");
    EXPECT_EQ(frm.workFolder(), (dir_ / "Tools").string());
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(fs::canonical(StartedPrograms()[0].folder), fs::canonical(dir_ / "Tools"));
    platform::IniFile ini((dir_ / "orh10.ini").string());
    std::string value;
    ASSERT_TRUE(ini.ReadString("Exefile", "PrgName2", value));
    EXPECT_EQ(value, "cap.exe");
    ASSERT_TRUE(ini.ReadString("Exefile", "PathName2", value));
    EXPECT_EQ(value, (dir_ / "Tools").string());
    ASSERT_TRUE(StopLastAndWaitForEnd());
}

TEST_F(LauncherTest, TheDialogIsAskedAgainUntilAStartWorksOrItIsCancelled)
{
    fs::remove(dir_ / "rekam31.exe");
    // An executable script whose interpreter is missing, so starting it fails. The second, empty
    // answer cancels the dialog.
    std::ofstream(dir_ / "broken.exe") << "#!/no/such/interpreter\n";
    ::chmod((dir_ / "broken.exe").c_str(), 0755);
    openAnswers_ = {QString::fromStdString((dir_ / "broken.exe").string()), QString()};
    TfrmMain& frm = Make();
    frm.LaunchItem(2);
    EXPECT_EQ(openRequests_.size(), 2u);
    // After the failed pick, the dialog is asked again with that pick's name.
    EXPECT_EQ(openRequests_[1].fileName, QStringLiteral("broken.exe"));
    EXPECT_EQ(frm.runningItem(), 0);
    EXPECT_TRUE(frm.isVisible());
    // A cancel leaves the ini file unwritten.
    EXPECT_FALSE(fs::exists(dir_ / "orh10.ini"));  // nothing stored after a cancel
}

TEST_F(LauncherTest, ClosingWhileAProgramRunsIsRefused)
{
    TfrmMain& frm = Make();
    frm.LaunchItem(2);
    ASSERT_EQ(frm.runningItem(), 2);
    // While a program runs, close is refused with one critical Ok message.
    EXPECT_FALSE(frm.close());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, QStringLiteral("Rekam is running.\n It isn't possible to exit."));
    EXPECT_EQ(messages_[0].caption, QStringLiteral("Orvane"));
    EXPECT_EQ(messages_[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages_[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_TRUE(frm.close());
    // The accepted close adds no second message.
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(LauncherTest, TheWindowThreadKeepsRunningWhileTheProgramRuns)
{
    TfrmMain& frm = Make();
    frm.LaunchItem(1);
    ASSERT_EQ(frm.runningItem(), 1);
    // Timers still fire: the wait happens on the other thread.
    bool fired = false;
    // The single-shot timer can only fire if the window thread's event loop keeps running during
    // the wait.
    QTimer::singleShot(10, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
    EXPECT_EQ(frm.runningItem(), 1);
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(StopLastAndWaitForEnd());
}

}  // namespace
