// The frame every copy and write runs in: when a stop counts.
#include "talvix/cardops/CardSession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "talvix/cardops/CardFolders.h"

using namespace talvix;

namespace {

struct Case {
    const char* what;
    bool cancelBefore;  // the stop flag is up before the work starts
    bool cancelDuring;  // the work sees it between its steps and stops
    bool cancelAfter;   // it comes after the whole list was done
    uint32_t expected;
    bool workRuns;
};

}  // namespace

TEST(CardSessionRunInTransfer, AStopCountsOnlyWhenItStoppedSomething)
{
    const Case cases[] = {
        {"no stop", false, false, false, ST_OK, true},
        {"stop before the work", true, false, false, ST_ABORT, false},
        {"stop between steps", false, true, false, ST_ABORT, true},
        // Everything was copied or written: reporting "stopped" would call a
        // finished change not made.
        {"stop after the last step", false, false, true, ST_OK, true},
    };
    for (const Case& c : cases) {
        CardSession session;
        session.dummyMode = true;  // no device: only the frame's own rules
        std::atomic<bool> cancel{c.cancelBefore};
        bool ran = false;
        session.RunInTransfer(cancel, [&] {
            ran = true;
            if (c.cancelDuring) {
                cancel = true;
                session.CardStatus = ST_ABORT;
                return false;
            }
            if (c.cancelAfter)
                cancel = true;
            return true;
        });
        EXPECT_EQ(session.CardStatus.load(), c.expected) << c.what;
        EXPECT_EQ(ran, c.workRuns) << c.what;
    }
}

TEST(CardSessionRun, RunAndWaitRunsOnTheCardThreadAndReturnsWhenItIsDone)
{
    CardSession session;
    std::thread::id ranOn;
    int result = 0;
    session.RunAndWait([&] {
        ranOn = std::this_thread::get_id();
        session.CardStatus = ST_ABORT;
        result = 7;
    });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(session.ThreadDone().load());
    EXPECT_EQ(result, 7);
    EXPECT_EQ(session.CardStatus.load(), uint32_t(ST_ABORT));  // the operation's result is kept
}

TEST(CardSessionRun, StartReturnsWhileTheOperationStillRuns)
{
    CardSession session;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    ASSERT_TRUE(session.Start([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
    }));
    EXPECT_FALSE(session.ThreadDone().load());
    EXPECT_EQ(session.CardStatus.load(), uint32_t(ST_OK));
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    session.thread.WaitDone();
    EXPECT_TRUE(session.ThreadDone().load());
}

namespace {

struct CountingView : CardViewSink {
    TreeNode AddFolderNode(CardFolder&, CardFolder&) override
    {
        ++added;
        return this;
    }
    void Apply(const std::function<void()>& change) override
    {
        ++applied;
        change();
    }
    int added = 0;
    int applied = 0;
};

}  // namespace

TEST(CardSessionRun, WithoutAViewTheChangesRunInlineAndNothingElseHappens)
{
    CardSession session;
    CardFolder parent;
    CardFolder record;
    bool changed = false;
    session.View().Apply([&] { changed = true; });
    EXPECT_TRUE(changed);
    EXPECT_EQ(session.View().AddFolderNode(parent, record), nullptr);
    session.View().RemoveListItem(&record);  // nothing to remove, nothing happens
    session.View().RemoveTreeNode(&record);

    CountingView view;
    session.viewSink = &view;
    changed = false;
    session.View().Apply([&] { changed = true; });
    EXPECT_TRUE(changed);
    EXPECT_EQ(view.applied, 1);
    EXPECT_EQ(session.View().AddFolderNode(parent, record), &view);
    EXPECT_EQ(view.added, 1);
}
