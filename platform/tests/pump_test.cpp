/*
 * Tests the waiting helpers: how long PumpSleep waits, measured with GetTickCount and TicksSince;
 * WaitForFd on a pipe with and without a writer; and a hook set by SetThreadPumpHook, which
 * applies only to the calling thread and is removed by an empty one.
 */
#include "platform/Pump.h"
#include "platform/Tick.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace platform;

TEST(Pump, SleepWaitsAboutTheTimeAsked)
{
    const uint32_t start = GetTickCount();
    PumpSleep(30);
    const uint32_t took = TicksSince(start);
    // 29 rather than 30 leaves one tick of slack for rounding, and the 1000 ms bound only catches
    // a wait that never ends.
    EXPECT_GE(took, 29u);
    EXPECT_LT(took, 1000u);
}

TEST(Pump, FdWaitWakesWhenDataArrives)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        usleep(20000);
        ASSERT_EQ(write(fds[1], "x", 1), 1);
    });
    // The writer sends its byte after about 20 ms, well inside the 5000 ms limit, so the wait must
    // end because data arrived.
    EXPECT_TRUE(WaitForFd(fds[0], POLLIN, 5000));
    writer.join();
    close(fds[0]);
    close(fds[1]);
}

TEST(Pump, FdWaitTimesOutWithoutData)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(WaitForFd(fds[0], POLLIN, 20));
    close(fds[0]);
    close(fds[1]);
}

TEST(Pump, HookIsPerThreadAndReplaceable)
{
    int calls = 0;
    SetThreadPumpHook([&](int, short, int) {
        ++calls;
        return false;
    });
    PumpSleep(5);
    std::thread other([] { PumpSleep(1); });  // other thread keeps the default
    other.join();
    // Exactly one call shows that the 5 ms sleep went through the hook once and the other thread's
    // sleep did not use it.
    EXPECT_EQ(calls, 1);
    SetThreadPumpHook({});
    PumpSleep(1);
    EXPECT_EQ(calls, 1);
}
