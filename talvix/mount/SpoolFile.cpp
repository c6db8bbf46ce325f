/*
 * Keeps spooled data in an unlinked temporary file and reads and writes it at given offsets.
 * Create must succeed first, because every other call uses the descriptor it opens.
 */
#include "talvix/mount/SpoolFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace talvix {

SpoolFile::~SpoolFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SpoolFile::Create(const std::string& folder)
{
    std::string pattern = folder + "/spool-XXXXXX";
    // mkostemp rewrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        // The errno is kept in error_ because Create itself reports only false.
        error_ = errno;
        return false;
    }
    // Unlinked at once: the bytes go with the last descriptor, even when the
    // process is killed. The engine reads the file through its descriptor's name.
    ::unlink(name.data());
    fd_ = fd;
    path_ = "/proc/self/fd/" + std::to_string(fd);
    return true;
}

ssize_t SpoolFile::Write(const void* data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd_, static_cast<const char*>(data) + done, size - done, offset + static_cast<off_t>(done));
        // An interrupted call is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        // A write of zero bytes would make the loop spin forever, so it ends the call with -EIO.
        if (n == 0)
            return -EIO;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t SpoolFile::Read(void* data, size_t size, off_t offset) const
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, static_cast<char*>(data) + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        // Zero means end of file, and the count read so far is returned. A 100-byte read at offset
        // 4 of a 10-byte file gives 6.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int SpoolFile::Truncate(off_t size)
{
    return ::ftruncate(fd_, size) == 0 ? 0 : -errno;
}

int64_t SpoolFile::Size() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return -errno;
    return st.st_size;
}

}  // namespace talvix
