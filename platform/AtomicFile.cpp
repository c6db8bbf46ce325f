/*
 * Reads and replaces small files whole. Read opens without blocking, accepts only a regular file
 * within the byte limit, and reads until the size fstat gave is filled or the file ends. Write
 * fills a fresh "<path>.tmp", copies the old permission bits, flushes it, renames it over the
 * target and flushes the folder. Update holds an exclusive flock across Read, the caller's edit
 * and Write, while Replace leaves the whole job to ReplacingFile.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ReplacingFile.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

namespace platform {

namespace {

// Blocks until the lock is granted and waits again whenever a signal interrupts it; any other
// error returns false with errno as flock set it.
bool FlockInterruptible(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

// Examples: "a/b/c.txt" gives "a/b", "c.txt" gives ".", and "/c.txt" gives "/".
std::string AtomicFile::FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

AtomicFile::ReadResult AtomicFile::Read(const std::string& path, std::string& text)
{
    return Read(path, text, kMaxBytes);
}

AtomicFile::ReadResult AtomicFile::Read(const std::string& path, std::string& text, std::size_t maxBytes)
{
    text.clear();
    // Non-blocking, so that a FIFO (or a device) in the file's place is
    // refused at once instead of waiting for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return ReadResult::Failed;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return ReadResult::Failed;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return ReadResult::Failed;
    }
    // The buffer is sized once from fstat. Short reads just go round the loop, and bytes added
    // after fstat are not read.
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            text.clear();
            return ReadResult::Failed;
        }
        if (n == 0)
            break;  // the file shrank meanwhile
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return ReadResult::Ok;
}

bool AtomicFile::Replace(const std::string& path, const void* data, std::size_t size)
{
    return Replace(path, data, size, ReplaceOptions{});
}

bool AtomicFile::Replace(const std::string& path, const void* data, std::size_t size, const ReplaceOptions& options,
                         int* error)
{
    ReplacingFile file;
    // Each step runs only when the one before succeeded. Null data passes only with size 0;
    // otherwise the chain stops before Create, and error gets EINVAL when file.error() is 0.
    const bool ok = (data != nullptr || size == 0) && file.Create(path, options.kind) && file.Write(data, size) &&
                    file.Commit(options.modified);
    if (!ok && error != nullptr)
        *error = file.error() != 0 ? file.error() : EINVAL;
    return ok;
}

bool AtomicFile::Write(const std::string& givenPath, const std::string& text)
{
    if (givenPath.empty() || givenPath.back() == '/')
        return false;
    // A symbolic link is kept: the file it points to is replaced.
    std::string path = givenPath;
    struct stat link {};
    // realpath resolves the whole chain of links, so the temporary is made and renamed in the
    // target's folder. A link whose target does not exist makes realpath fail, and the write is
    // refused.
    if (::lstat(givenPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* target = ::realpath(givenPath.c_str(), nullptr);
        if (target == nullptr)
            return false;
        path = target;
        std::free(target);
    }
    // Only one writer at a time uses the temp name (callers hold a lock). The
    // temporary is always a new file: whatever stands at its name (one left
    // by a killed writer, or a planted hard or symbolic link) is unlinked
    // first and never written through.
    const std::string temp = path + ".tmp";
    // open applies the umask to this mode, so an existing file's bits are set again with fchmod
    // below, while a new file keeps the masked 0666.
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    UniqueFd fd(::open(temp.c_str(), flags, mode));
    // O_EXCL fails on any entry at the temporary name, a symbolic link included, so nothing is
    // written through it; after it is unlinked, open is tried once more.
    if (!fd.valid() && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        fd = UniqueFd(::open(temp.c_str(), flags, mode));
    if (!fd.valid())
        return false;
    bool ok = WriteAll(fd.get(), text.data(), text.size()) == 0;
    if (ok && keepMode)
        ok = ::fchmod(fd.get(), mode) == 0;
    if (ok)
        ok = ::fsync(fd.get()) == 0;
    // Close runs even after a failed step, so the descriptor is released, and a failing close also
    // stops the rename.
    ok = fd.Close() && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

bool AtomicFile::CreateFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Makes each prefix that ends before a slash, then the whole path: "a/b/c" tries "a", "a/b"
    // and "a/b/c". EEXIST is accepted, and the final stat checks that the entry is a folder.
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        const std::string prefix = folder.substr(0, pos);
        if (prefix.empty())
            continue;
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AtomicFile::Update(const std::string& path, const std::string& lockPath,
                        const std::function<Edit(std::string& text)>& edit, bool createFolder)
{
    return Update(path, lockPath, edit, createFolder, kMaxBytes);
}

bool AtomicFile::Update(const std::string& path, const std::string& lockPath,
                        const std::function<Edit(std::string& text)>& edit, bool createFolder, std::size_t maxBytes)
{
    if (path.empty())
        return false;
    if (createFolder && !CreateFolders(FolderOf(path)))
        return false;
    // With no lock path, the folder itself, opened read-only, is locked. A lock file is created
    // when missing and left in place, and O_NOFOLLOW refuses one that is a symbolic link.
    UniqueFd lock(lockPath.empty() ? ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!lock.valid() || !FlockInterruptible(lock.get()))
        return false;
    std::string text;
    // Missing goes on with empty text, so an edit can create the file. Failed, including a file
    // over maxBytes, ends before the edit runs.
    if (Read(path, text, maxBytes) == ReadResult::Failed)
        return false;
    switch (edit(text)) {
    case Edit::Fail:
        return false;
    case Edit::Keep:
        return true;
    case Edit::Write:
        break;
    }
    // Write runs while `lock` still holds the flock, so read, edit and write form one step for
    // every Update that locks the same file or folder.
    return Write(path, text);
    // The lock is released when `lock` closes.
}

}  // namespace platform
