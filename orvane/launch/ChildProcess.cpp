/*
 * Owns one child of this process: its pid and, where the kernel gives one, a pidfd. WaitForExit
 * polls the pidfd together with an optional cancel descriptor. Once the pidfd reports the end, or
 * straight away when there is no pidfd, it reaps the child with waitpid and empties the object.
 */
#include "orvane/launch/ChildProcess.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/PidFd.h"

namespace orvane {

// A pid of zero or less opens no pidfd and gives an empty object.
ChildProcess::ChildProcess(pid_t pid) : pid_(pid), pidfd_(pid > 0 ? platform::OpenPidFd(pid) : platform::UniqueFd()) {}

// The source is left with pid -1, so it counts as empty and is not waited on twice.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), status_(other.status_)
{}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        status_ = other.status_;
    }
    return *this;
}

bool ChildProcess::WaitForExit(int cancelFd)
{
    if (pid_ <= 0)
        return true;
    if (pidfd_.valid()) {
        for (;;) {
            pollfd fds[2] = {{pidfd_.get(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
            // With cancelFd below zero only the pidfd is polled, and the timeout of -1 means no
            // time limit.
            const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // Any event on the pidfd, errors included, moves on to waitpid, which then does the
            // waiting.
            if (fds[0].revents != 0)
                break;
            // A cancel leaves the child unreaped and the object unchanged, so WaitForExit can be
            // called again.
            if (cancelFd >= 0 && fds[1].revents != 0)
                return false;
        }
    }
    // Without a pidfd (very old kernels) the wait simply blocks here.
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    // When waitpid does not return this pid, for instance when it fails, the status reads as 0.
    status_ = r == pid_ ? status : 0;
    pid_ = -1;
    pidfd_.Reset();
    return true;
}

}  // namespace orvane
