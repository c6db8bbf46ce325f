/*
 * Tests Worker, which runs posted jobs one at a time in posting order on a thread of its own. Each
 * job's notice is handed to the delivery function given at construction, or run on the worker
 * right after the job when there is none. Wait blocks through the calling thread's pump hook.
 * Cancel drops queued jobs, and Stop and destruction drop them too. Finish runs the rest without
 * the hook, and after Stop or Finish posts are refused. A stopped worker's notices do nothing, and
 * BelowNormal lowers the thread's priority one nice step.
 */
#include "platform/Pump.h"
#include "platform/Worker.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

namespace {

int NiceOfThisThread()
{
    errno = 0;
    // On Linux, getpriority with PRIO_PROCESS and a thread id reads that one thread's nice value;
    // errno is cleared first because -1 is a valid result.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Sets a flag when destroyed: tells when a dropped job's captures are let go.
struct SetOnDestroy {
    // A reference, so the flag must outlive every copy of the guard.
    std::atomic<bool>& flag;
    ~SetOnDestroy() { flag = true; }
};

}  // namespace

TEST(Worker, JobsRunInOrderOnOneOtherThreadEachFollowedByItsNotice)
{
    Worker worker;
    std::mutex m;
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    auto note = [&](std::string what) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
    };
    // The expected order below shows each notice runs before the next job starts.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            worker.Post([&, i] { note("job" + std::to_string(i)); }, [&, i] { note("done" + std::to_string(i)); }));
    worker.Wait();
    EXPECT_TRUE(worker.Idle());
    EXPECT_EQ(seen, (std::vector<std::string>{"job0", "done0", "job1", "done1", "job2", "done2"}));
    // With no delivery function, jobs and notices all ran on one thread, and it is not the
    // caller's.
    for (const std::thread::id& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
    EXPECT_FALSE(worker.OnWorkerThread());
    // A job that is empty is refused.
    EXPECT_FALSE(worker.Post(nullptr));
}

TEST(Worker, WaitWithNothingPostedAndWaitFromTheWorkerItselfReturnAtOnce)
{
    Worker worker;
    worker.Wait();
    std::atomic<bool> innerReturned{false};
    ASSERT_TRUE(worker.Post([&] {
        EXPECT_TRUE(worker.OnWorkerThread());
        // Called from the worker thread, Wait must return at once, or it would wait for the very
        // job it runs in.
        worker.Wait();
        innerReturned = true;
    }));
    worker.Wait();
    EXPECT_TRUE(innerReturned);
}

TEST(Worker, StoppingWithQueuedJobsRunsNeitherThemNorTheirNoticesAndDoesNotHang)
{
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::atomic<int> laterRuns{0};
    std::atomic<int> notices{0};
    {
        Worker worker;
        // The first job runs until the queued ones are let go, which only
        // the stop does: so it is still running when the stop comes.
        ASSERT_TRUE(worker.Post([&] {
            started = true;
            while (!released)
                std::this_thread::yield();
        }));
        std::shared_ptr<SetOnDestroy> guard(new SetOnDestroy{released});
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(worker.Post([&, guard] { ++laterRuns; }, [&] { ++notices; }));
        // Drops the test's own copy, so only the three queued jobs keep the guard alive.
        guard.reset();
        while (!started)
            std::this_thread::yield();
        // The first job is still spinning, so the worker cannot be idle.
        EXPECT_FALSE(worker.Idle());
    }  // destroyed here with three jobs queued
    // The destructor let go of the queued jobs, and with them the guard, before waiting for the
    // running job; without that it would hang.
    EXPECT_TRUE(released);
    EXPECT_EQ(laterRuns.load(), 0);
    EXPECT_EQ(notices.load(), 0);
}

TEST(Worker, AfterStopPostsAreRefusedAndCancelDropsQueuedJobs)
{
    Worker worker;
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::atomic<int> runs{0};
    ASSERT_TRUE(worker.Post([&] {
        started = true;
        while (!release)
            std::this_thread::yield();
    }));
    ASSERT_TRUE(worker.Post([&] { ++runs; }));
    ASSERT_TRUE(worker.Post([&] { ++runs; }));
    while (!started)
        std::this_thread::yield();
    // Cancel returns how many queued jobs it dropped; the running job is not counted and still
    // finishes.
    EXPECT_EQ(worker.Cancel(), 2u);
    release = true;
    worker.Wait();
    EXPECT_EQ(runs.load(), 0);
    // After Cancel the worker still takes jobs; after Stop it refuses them, and Wait returns at
    // once.
    ASSERT_TRUE(worker.Post([&] { ++runs; }));
    worker.Wait();
    EXPECT_EQ(runs.load(), 1);
    worker.Stop();
    EXPECT_FALSE(worker.Post([&] { ++runs; }));
    worker.Wait();
    EXPECT_EQ(runs.load(), 1);
}

TEST(Worker, NoticesDeliveredAfterTheStopAreDropped)
{
    std::vector<Worker::Job> handed;
    std::mutex m;
    std::atomic<int> notices{0};
    // The delivery function gets each notice instead of the worker running it; here they are kept
    // to be run later by hand.
    Worker worker(Worker::Priority::Normal, [&](Worker::Job notice) {
        std::lock_guard<std::mutex> lock(m);
        handed.push_back(std::move(notice));
    });
    ASSERT_TRUE(worker.Post([] {}, [&] { ++notices; }));
    ASSERT_TRUE(worker.Post([] {}, [&] { ++notices; }));
    worker.Wait();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(notices.load(), 0);  // handed over, not run on the worker
    handed[0]();
    EXPECT_EQ(notices.load(), 1);
    worker.Stop();
    // A notice run after Stop does nothing, so the count stays at one.
    handed[1]();
    EXPECT_EQ(notices.load(), 1);
}

TEST(Worker, BelowNormalRunsOneStepLowerThanTheCaller)
{
    const int mine = NiceOfThisThread();
    // Needed because getpriority may legitimately return -1.
    ASSERT_EQ(errno, 0);
    Worker low(Worker::Priority::BelowNormal);
    Worker normal;
    int lowNice = 0;
    int normalNice = 0;
    ASSERT_TRUE(low.Post([&] { lowNice = NiceOfThisThread(); }));
    ASSERT_TRUE(normal.Post([&] { normalNice = NiceOfThisThread(); }));
    low.Wait();
    normal.Wait();
    EXPECT_EQ(normalNice, mine);
    // 19 is the highest nice value on Linux, so a caller already there cannot go one step lower.
    if (mine < 19) {
        EXPECT_EQ(lowNice, mine + 1);
    }
}

TEST(Worker, WaitGoesThroughThePumpHookAndFinishRunsEveryJobWithoutIt)
{
    std::atomic<bool> release{false};
    int hookCalls = 0;
    // The hook lets the first job go, as an event handled during a wait would.
    PumpHook previous = SetThreadPumpHook([&](int fd, short events, int timeoutMs) {
        ++hookCalls;
        release = true;
        return DefaultWait(fd, events, timeoutMs);
    });
    std::vector<int> ran;
    {
        Worker worker;
        ASSERT_TRUE(worker.Post([&] {
            while (!release)
                std::this_thread::yield();
            ran.push_back(0);
        }));
        worker.Wait();
        EXPECT_GT(hookCalls, 0);
        EXPECT_EQ(ran, (std::vector<int>{0}));

        hookCalls = 0;
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(worker.Post([&, i] { ran.push_back(i); }));
        // Finish runs the three queued jobs to the end without calling the hook, then refuses
        // further posts.
        worker.Finish();
        EXPECT_EQ(hookCalls, 0);
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_FALSE(worker.Post([&] { ran.push_back(9); }));
    }
    SetThreadPumpHook(std::move(previous));
    EXPECT_EQ(ran.size(), 4u);
}
