#pragma once
#include <sys/types.h>

#include "platform/UniqueFd.h"

namespace platform {

// A descriptor that becomes readable once the process `pid` (a child of
// ours) has ended: it can be polled, or watched by an event loop, instead of
// blocking in waitpid(). Empty when the kernel has no pidfd_open (errno is
// then ENOSYS) or the process is unknown (errno from the call).
UniqueFd OpenPidFd(pid_t pid);

}  // namespace platform
