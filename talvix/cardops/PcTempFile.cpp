#include "talvix/cardops/PcTempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace talvix {

PcTempFile::~PcTempFile()
{
    Discard();
}

void PcTempFile::Discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool PcTempFile::Create(const std::string& dest)
{
    Discard();
    error_ = 0;
    dest_ = dest;
    const size_t slash = dest.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : dest.substr(0, slash == 0 ? 1 : slash);
    // A name of our own; O_EXCL makes sure it is new.
    static std::atomic<unsigned> counter{0};
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            folder + "/.tvc" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = path;
            return true;
        }
        if (errno != EEXIST) {
            error_ = errno;
            return false;
        }
    }
    error_ = EEXIST;
    return false;
}

bool PcTempFile::Write(const uint8_t* data, size_t size)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    while (size > 0) {
        const ssize_t n = write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PcTempFile::Commit(const platform::FileTime& lastWrite)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // The card keeps local wall-clock time; the PC file gets the same moment in UTC.
    platform::FileTime utc;
    if (lastWrite.ticks != 0 && platform::LocalFileTimeToFileTime(lastWrite, utc)) {
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = platform::FileTimeToTimespec(utc);
        futimens(fd_, times);
    }
    bool ok = fsync(fd_) == 0;
    if (!ok)
        error_ = errno;
    if (close(fd_) != 0 && ok) {
        error_ = errno;
        ok = false;
    }
    fd_ = -1;
    if (ok && rename(tempPath_.c_str(), dest_.c_str()) != 0) {
        error_ = errno;
        ok = false;
    }
    if (ok)
        tempPath_.clear();
    else
        Discard();
    return ok;
}

}  // namespace talvix
