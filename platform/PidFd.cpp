/*
 * Wraps the raw pidfd_open system call with flags zero, so builds whose headers lack its number
 * still compile and report ENOSYS.
 */
#include "platform/PidFd.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

UniqueFd OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    errno = ENOSYS;
    return UniqueFd();
#endif
}

}  // namespace platform
