/*
 * Tests UniqueFd and WriteAll. UniqueFd owns one file descriptor: it closes it when destroyed,
 * assigned over or Reset, gives it up unclosed on Release, and hands it on when moved. WriteAll
 * writes a whole buffer through short writes and EINTR, returning 0 or the errno of the write that
 * failed. IsOpen probes a descriptor through fcntl, and Pipe supplies two owned ends for both
 * groups of tests.
 */
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using platform::UniqueFd;
using platform::WriteAll;

namespace {

bool IsOpen(int fd)
{
    // F_GETFD fails with -1 for a descriptor that is not open, so this tells closed from open
    // without changing anything.
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    Pipe()
    {
        int fds[2];
        // If pipe2 fails both ends stay empty; the tests check read.valid() before using them.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read.Reset(fds[0]);
            write.Reset(fds[1]);
        }
    }
    UniqueFd read;
    UniqueFd write;
};

}  // namespace

TEST(UniqueFd, ClosesWhatItOwnsOnceAndHandsItOnWhenMoved)
{
    int raw[2];
    ASSERT_EQ(::pipe2(raw, O_CLOEXEC), 0);
    {
        UniqueFd a(raw[0]);
        UniqueFd b(raw[1]);
        EXPECT_TRUE(a.valid());
        // Moving leaves the source holding -1 and not valid, so its destructor closes nothing.
        UniqueFd c(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(a.get(), -1);
        EXPECT_EQ(c.get(), raw[0]);
        EXPECT_TRUE(IsOpen(raw[0]));

        // Assigning over a held descriptor closes the old one.
        c = std::move(b);
        // Taking b's descriptor closed the raw[0] that c held.
        EXPECT_FALSE(IsOpen(raw[0]));
        EXPECT_EQ(c.get(), raw[1]);
        EXPECT_FALSE(b.valid());
        UniqueFd& same = c;
        // Self-move must not close the descriptor it is about to keep.
        c = std::move(same);
        EXPECT_EQ(c.get(), raw[1]) << "moving onto itself keeps the descriptor";
        EXPECT_TRUE(IsOpen(raw[1]));
    }
    // Leaving the scope closed raw[1] through c; a and b held nothing.
    EXPECT_FALSE(IsOpen(raw[1]));
}

TEST(UniqueFd, ResetReleaseAndClose)
{
    Pipe p;
    ASSERT_TRUE(p.read.valid());
    const int r = p.read.get();
    const int w = p.write.get();

    // Resetting to the descriptor already held must not close it, or the object would own a closed
    // number.
    p.read.Reset(r);  // the same descriptor again: kept open
    EXPECT_TRUE(IsOpen(r));
    p.read.Reset();
    EXPECT_FALSE(p.read.valid());
    EXPECT_FALSE(IsOpen(r));

    // Release returns the number and stops owning it; closing it becomes the caller's job.
    const int released = p.write.Release();
    EXPECT_EQ(released, w);
    EXPECT_FALSE(p.write.valid());
    EXPECT_TRUE(IsOpen(w)) << "released, not closed";

    UniqueFd again(released);
    EXPECT_TRUE(again.Close());
    EXPECT_FALSE(again.valid());
    EXPECT_FALSE(IsOpen(w));
    // Close on an empty object reports success.
    EXPECT_TRUE(again.Close()) << "nothing held: nothing to fail";
    // 1 << 20 is used as a descriptor number that is not open, so the close fails and Close
    // returns false.
    UniqueFd bogus(1 << 20);
    EXPECT_FALSE(bogus.Close()) << "a descriptor that was not open does not close";
}

namespace {

// Counts handler runs; atomic because the handler runs on the writer thread while the main thread
// reads the count.
std::atomic<int> g_signals{0};
void CountSignal(int)
{
    g_signals.fetch_add(1);
}

}  // namespace

// A writer blocked on a full pipe is interrupted by signals over and over
// (the handler is installed without SA_RESTART, so write() returns short or
// with EINTR); every byte must still arrive once and in order.
TEST(WriteAll, GoesOnAfterShortWritesAndInterruptions)
{
    struct sigaction action {
    }, old{};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // The old action is kept so it can be restored once the test is done.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    Pipe p;
    ASSERT_TRUE(p.read.valid());
    ::fcntl(p.write.get(), F_SETPIPE_SZ, 4096);
    // 512 KiB against a 4096-byte pipe keeps the writer blocked again and again, so signals keep
    // landing mid-write.
    std::vector<unsigned char> data(512 * 1024);
    // A pattern that changes byte by byte makes a lost, doubled or reordered byte show up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);

    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        result = WriteAll(p.write.get(), data.data(), data.size());
        // Closing the write end is what makes read() return 0 and ends the reader loop.
        p.write.Reset();
        done = true;
    });
    std::vector<unsigned char> got;
    got.reserve(data.size());
    unsigned char buffer[1000];
    for (;;) {
        // Signals are sent only while the writer may still be inside WriteAll.
        if (!done)
            pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(p.read.get(), buffer, sizeof buffer);
        // An interrupted read is retried; it is not an end.
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is end of file once the writer has closed; an error also stops the loop.
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    writer.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(result.load(), 0);
    EXPECT_GT(g_signals.load(), 0);
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

// The /dev/full part runs only where the device can be opened; writes to it fail with ENOSPC.
TEST(WriteAll, GivesTheErrnoOfAFailedWrite)
{
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (full.valid()) {
        EXPECT_EQ(WriteAll(full.get(), "abc", 3), ENOSPC);
    }

    Pipe p;
    ASSERT_TRUE(p.read.valid());
    // The returned value is the errno from write(), here for a descriptor not open for writing.
    EXPECT_EQ(WriteAll(p.read.get(), "abc", 3), EBADF) << "the read end takes no bytes";
    EXPECT_EQ(WriteAll(-1, "abc", 3), EBADF);
    // A zero-length write succeeds without touching the descriptor.
    EXPECT_EQ(WriteAll(p.write.get(), "abc", 0), 0);
    EXPECT_EQ(WriteAll(p.write.get(), "abc", 3), 0);
    char back[3] = {};
    ASSERT_EQ(::read(p.read.get(), back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
}
