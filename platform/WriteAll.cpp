/*
 * Loops write until every byte is out, retrying on EINTR and advancing past partial writes.
 */
#include "platform/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

int WriteAll(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno != 0 ? errno : EIO;
        // A write taking nothing would loop for ever, so it ends as ENOSPC.
        if (n == 0)
            return ENOSPC;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace platform
