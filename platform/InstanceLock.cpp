/*
 * Acquire opens or creates the lock file, then takes an exclusive flock without waiting; the
 * descriptor kept in fd_ is the lock, so Release only closes it.
 */
#include "platform/InstanceLock.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace platform {

bool InstanceLock::Acquire(const std::string& path)
{
    Release();
    if (path.empty()) {
        error_ = ENOENT;
        return false;
    }
    AtomicFile::CreateFolders(AtomicFile::FolderOf(path));
    // O_NOFOLLOW makes a symbolic link at `path` fail the open.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) {
        error_ = errno;
        return false;
    }
    int rc;
    do
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        error_ = errno;
        return false;
    }
    fd_ = std::move(fd);
    error_ = 0;
    return true;
}

void InstanceLock::Release()
{
    fd_.Reset();  // closing the only descriptor drops the flock
}

}  // namespace platform
