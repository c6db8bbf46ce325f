#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace talvix {

// A private temporary file that holds what a program writes to a card file
// through the mount until it is closed and written to the card. Made with
// mode 0600 and unlinked at once, so nothing is left behind whatever ends the
// process; path() names it through its descriptor (/proc/self/fd/N).
class SpoolFile {
public:
    SpoolFile() = default;
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Makes the file in `folder`; false with error() set.
    bool Create(const std::string& folder);

    // Each returns the byte count or 0, or -errno.
    ssize_t Write(const void* data, size_t size, off_t offset);
    ssize_t Read(void* data, size_t size, off_t offset) const;
    int Truncate(off_t size);
    // The file's length now; -errno when it cannot be had.
    int64_t Size() const;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

}  // namespace talvix
