/*
 * Tests the Qt glue around the program's notifications, placement and centring. A notifier post
 * made on another thread reaches the UI thread only through the event loop, and is dropped once
 * its receiver is gone. Placement is saved to and restored from a profile in a temporary folder.
 * CentreOver centres one window over another and clamps it to the work area.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "talvix/settings/CProfile.h"
#include "talvix/ui/common/UiNotify.h"
#include "tests/support/TestApp.h"
#include "talvix/ui/common/WidgetPlacement.h"
#include "tests/support/TempDir.h"

namespace talvix::ui {
namespace {

using suite_test::App;

class QtGlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application must exist before any widget or QObject is made.
        App();
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
    }
    // Each test gets its own temporary folder, so no profile carries over between tests.
    suite_test::TempDir tmp_{"uicommon"};
    std::string dir_;
};

TEST_F(QtGlueTest, ObserverCallsArriveOnTheUiThreadAndStopWithTheReceiver)
{
    auto receiver = std::make_unique<QObject>();
    std::vector<std::pair<uint32_t, int32_t>> seen;
    Qt::HANDLE seenOn = nullptr;
    NotifyObserver observer = MakeUiObserver(receiver.get(), [&](uint32_t w, int32_t l) {
        seen.emplace_back(w, l);
        seenOn = QThread::currentThreadId();
    });
    SelkNotifier notifier;
    notifier.Set(observer);

    // join makes sure the post has been made before the checks below run.
    std::thread worker([&] { notifier.Post(5, 3); });
    worker.join();
    EXPECT_TRUE(seen.empty());  // queued, like a posted message
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(5u, 3));
    // The callback ran on the test's own thread, not on the worker thread.
    EXPECT_EQ(seenOn, QThread::currentThreadId());

    notifier.Post(1, 2);
    // Destroying the receiver while the call is still queued drops that call, so the count stays
    // at 1.
    receiver.reset();  // the window goes before the queued call runs
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(QtGlueTest, PlacementIsStoredAndRestored)
{
    CProfile profile = CProfile::AtPath(dir_ + "/tv10.ini", dir_);
    QDialog form;
    form.setObjectName("frmTest");
    form.resize(200, 100);

    // Nothing stored: centred on the screen.
    RestoreWidgetPlacement(profile, &form, false);
    // With nothing stored, the form is centred against the full screen geometry from the origin. A
    // 1920-wide screen and a 200-wide frame would give left 860.
    const QRect screen = form.screen()->geometry();
    EXPECT_EQ(form.frameGeometry().left(), (screen.width() - form.frameGeometry().width()) / 2);
    EXPECT_EQ(form.frameGeometry().top(), (screen.height() - form.frameGeometry().height()) / 2);

    form.move(30, 40);
    // The outer geometry is stored in the section named after the object, under the keys Left,
    // Top, Width and Height.
    ASSERT_TRUE(SaveWidgetPlacement(profile, &form));
    int value = 0;
    ASSERT_TRUE(profile.ReadInt("frmTest", "Left", value));
    EXPECT_EQ(value, 30);
    ASSERT_TRUE(profile.ReadInt("frmTest", "Top", value));
    EXPECT_EQ(value, 40);
    ASSERT_TRUE(profile.ReadInt("frmTest", "Width", value));
    EXPECT_EQ(value, form.frameGeometry().width());

    // A new dialog with the same object name reads that same section back.
    QDialog again;
    again.setObjectName("frmTest");
    again.resize(200, 100);
    RestoreWidgetPlacement(profile, &again, false);
    EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(30, 40));

    // A sizeable form takes the stored size too.
    ASSERT_TRUE(profile.WriteInt("frmTest", "Width", 320));
    ASSERT_TRUE(profile.WriteInt("frmTest", "Height", 240));
    QDialog sized;
    sized.setObjectName("frmTest");
    // Being sizeable makes Restore apply the stored outer size; it subtracts the frame, so the
    // frame geometry comes out at 320x240.
    RestoreWidgetPlacement(profile, &sized, true);
    EXPECT_EQ(sized.frameGeometry().size(), QSize(320, 240));
}

TEST_F(QtGlueTest, CentreOverAWindowStaysOnTheScreen)
{
    QDialog owner;
    owner.setGeometry(100, 100, 400, 300);
    owner.show();
    QDialog dialog;
    dialog.resize(100, 50);
    CentreOver(&dialog, &owner);
    const QRect over = owner.frameGeometry();
    // Halving both centres before comparing lets them differ slightly: 249 and 248 both halve to
    // 124.
    EXPECT_EQ(dialog.frameGeometry().center().x() / 2, over.center().x() / 2);
    EXPECT_EQ(dialog.frameGeometry().center().y() / 2, over.center().y() / 2);

    // Centring over this owner would put the dialog's left near -350+(400-100)/2=-200. CentreOver
    // clamps it back inside the work area.
    owner.move(-350, -250);  // mostly off the screen
    CentreOver(&dialog, &owner);
    const QRect avail = dialog.screen()->availableGeometry();
    EXPECT_GE(dialog.frameGeometry().left(), avail.left());
    EXPECT_GE(dialog.frameGeometry().top(), avail.top());
}

}  // namespace
}  // namespace talvix::ui
