/*
 * Writes a replacement file under a hidden temporary name in the destination's folder, then
 * renames it over the destination. Create picks the real destination and the permission bits and
 * opens a new temporary exclusively; Write appends through WriteAll; Commit sets the time,
 * flushes, closes, renames and flushes the folder. Any failure in Create or Commit goes through
 * Fail, which records the errno and removes the temporary, and the destructor removes any
 * temporary never committed. Calls go Create, then Write any number of times, then Commit.
 */
#include "platform/ReplacingFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/WriteAll.h"

namespace platform {

namespace {

// Gives the folder to flush after the rename: "a/b" gives "a", "/b" gives "/", a bare name gives
// ".".
std::string FolderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplacingFile::~ReplacingFile()
{
    Discard();
}

bool ReplacingFile::Fail(int error)
{
    // A zero errno still becomes EIO, so error() is never 0 after a failure.
    error_ = error != 0 ? error : EIO;
    Discard();
    return false;
}

void ReplacingFile::Discard()
{
    // Clearing tempPath_ makes a later Discard, such as the destructor's after Fail, do nothing.
    fd_.Reset();
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool ReplacingFile::Create(const std::string& givenPath, Kind kind)
{
    // Starting over removes any temporary left by an earlier Create on this object.
    Discard();
    error_ = 0;
    if (givenPath.empty() || givenPath.back() == '/')
        return Fail(EINVAL);
    std::string path = givenPath;
    mode_t mode = 0644;
    bool setMode = true;
    struct stat st {};
    if (kind == Kind::KeepOld) {
        // A symbolic link is resolved so the rename replaces its target and the link stays;
        // realpath fails on a dangling link, which ends Create.
        if (::lstat(givenPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char* target = ::realpath(givenPath.c_str(), nullptr);
            if (target == nullptr)
                return Fail(errno);
            path = target;
            std::free(target);
        }
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            // The replaced file's bits, set-id and sticky included, carry over; with no file there
            // the mode stays 0644.
            mode = st.st_mode & 07777;
        }
    } else {
        // lstat, not stat, so a link is replaced rather than followed.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return Fail(EISDIR);
        mode = 0666;  // less the umask, which open() applies
        setMode = false;
    }

    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash, so "/etc/x.reg" gives "/etc/" and temporaries named
    // "/etc/.x.reg." plus six letters.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary's name must stay within the longest a file name may be
    // even when the file's own name nearly fills it; O_EXCL makes sure the
    // file is new.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // sizeof counts the terminating NUL, so the last index is sizeof - 2, the 62nd letter.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    int lastError = EEXIST;
    // Only a name clash (EEXIST) tries another name, up to 100 times; any other open error ends
    // the loop.
    for (int attempt = 0; attempt < 100 && lastError == EEXIST; ++attempt) {
        std::string temp = folder + "." + name.substr(0, 200) + ".";
        for (int i = 0; i < 6; ++i)
            temp += kLetters[pick(random)];
        // KeepOld opens as 0600 and fchmod sets the mode afterwards, so the umask cannot trim the
        // copied bits.
        fd_.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, setMode ? 0600 : mode));
        if (fd_.valid()) {
            tempPath_ = temp;
            dest_ = path;
            if (setMode && ::fchmod(fd_.get(), mode) != 0)
                return Fail(errno);
            return true;
        }
        lastError = errno;
    }
    return Fail(lastError);
}

bool ReplacingFile::Write(const void* data, std::size_t size)
{
    if (!fd_.valid()) {
        error_ = EBADF;
        return false;
    }
    if (data == nullptr && size > 0) {
        error_ = EFAULT;
        return false;
    }
    if (const int error = WriteAll(fd_.get(), data, size); error != 0) {
        error_ = error;
        return false;
    }
    return true;
}

bool ReplacingFile::Commit(const std::optional<timespec>& modified)
{
    if (!fd_.valid()) {
        error_ = EBADF;
        return false;
    }
    if (modified) {
        // UTIME_OMIT leaves the access time as it is.
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(fd_.get(), times);
    }
    // Flushed before the rename so the name never points at contents not yet on disk.
    if (::fsync(fd_.get()) != 0)
        return Fail(errno);
    if (!fd_.Close())
        return Fail(errno);
    if (::rename(tempPath_.c_str(), dest_.c_str()) != 0)
        return Fail(errno);
    // Cleared once renamed so Discard never unlinks what now stands at the destination.
    tempPath_.clear();
    // Make the rename itself durable.
    UniqueFd dir(::open(FolderPart(dest_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened is not a failure: the file has already been replaced.
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

}  // namespace platform
