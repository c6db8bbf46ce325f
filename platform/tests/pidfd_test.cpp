/*
 * Tests OpenPidFd by forking a child that blocks on a pipe until the parent closes its write end.
 * The descriptor must not poll readable while the child runs and must become readable once the
 * child exits. A pid that cannot exist must yield no descriptor.
 */
#include "platform/PidFd.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

TEST(PidFd, BecomesReadableOnceTheChildHasEnded)
{
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(gate[1]);
        char c;
        (void)!read(gate[0], &c, 1);  // ends when the parent closes its end
        _exit(3);
    }
    close(gate[0]);
    UniqueFd fd = OpenPidFd(pid);
    // When the kernel reports ENOSYS, the child is released and reaped before skipping so no
    // zombie is left.
    if (!fd.valid() && errno == ENOSYS) {
        close(gate[1]);
        waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "kernel without pidfd_open";
    }
    ASSERT_TRUE(fd.valid());
    pollfd p{fd.get(), POLLIN, 0};
    // A zero timeout only checks the current state; nothing is readable while the child still
    // blocks on the pipe.
    EXPECT_EQ(poll(&p, 1, 0), 0);  // still running
    close(gate[1]);
    p.revents = 0;
    // Closing the write end lets the child's read return and the child exit with 3, which makes
    // the descriptor readable.
    EXPECT_EQ(poll(&p, 1, 20000), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(PidFd, NoDescriptorForAProcessThatIsNotThere)
{
    EXPECT_FALSE(OpenPidFd(-1).valid());
}
