#include "platform/Pump.h"
#include "platform/qt/QtPump.h"
#include "platform/qt/UiWorker.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace platform;

TEST(UiWorker, JobsRunOffTheUiThreadAndTheirNoticesOnItInOrder)
{
    QtPump pump;
    UiWorker ui;
    QThread* const uiThread = QThread::currentThread();
    std::vector<int> notices;
    // The first job ends once a timer on the UI thread has fired: the wait
    // below goes through the pump, so the UI thread runs events meanwhile.
    std::atomic<bool> fired{false};
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(ui.worker().Post([&] {
        while (!fired)
            QThread::yieldCurrentThread();
    }));
    std::atomic<bool> jobOnUi{false};
    std::atomic<bool> noticeOffUi{false};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ui.worker().Post(
            [&] {
                if (QThread::currentThread() == uiThread)
                    jobOnUi = true;
            },
            [&, i] {
                if (QThread::currentThread() != uiThread)
                    noticeOffUi = true;
                notices.push_back(i);
            }));
    }
    ui.worker().Wait();
    for (int i = 0; i < 4000 && notices.size() < 3; ++i)  // at most 20 s
        PumpSleep(5);
    EXPECT_EQ(notices, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(jobOnUi);
    EXPECT_FALSE(noticeOffUi);
}

TEST(UiWorker, NoticesStillQueuedWhenItIsDestroyedNeverRun)
{
    // No pump: the waits below run no events, so the notice stays queued.
    auto owner = std::make_unique<int>(0);
    bool noticeRan = false;
    {
        UiWorker ui;
        std::atomic<bool> jobRan{false};
        ASSERT_TRUE(ui.worker().Post([&] { jobRan = true; },
                                     [&, o = owner.get()] {
                                         noticeRan = true;
                                         ++*o;
                                     }));
        ui.worker().Wait();
        EXPECT_TRUE(jobRan);
    }
    owner.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(noticeRan);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
