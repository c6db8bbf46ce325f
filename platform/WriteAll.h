#pragma once
#include <cstddef>

namespace platform {

// Writes all `size` bytes at `data` to the blocking descriptor `fd`, going
// on after partial writes and interrupted calls. Returns 0 when every byte
// was written, else the errno of the failed write (ENOSPC when the file
// takes no byte at all).
int WriteAll(int fd, const void* data, std::size_t size);

}  // namespace platform
