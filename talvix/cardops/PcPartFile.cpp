#include "talvix/cardops/PcPartFile.h"

#include "platform/WriteAll.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace talvix {

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder)
{
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

// Opens a partial data file without following a link and without waiting
// on anything that is no regular file, and locks it. Invalid descriptor
// when that fails (errno set) or another copy holds it (EBUSY).
platform::UniqueFd OpenLocked(const std::string& path, int flags, struct stat& st)
{
    platform::UniqueFd fd(::open(path.c_str(), flags | O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.valid())
        return fd;
    if (::fstat(fd.get(), &st) != 0)
        return platform::UniqueFd();
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return platform::UniqueFd();
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        errno = errno == EWOULDBLOCK ? EBUSY : errno;
        return platform::UniqueFd();
    }
    // The name may have been removed or replaced before the lock was had:
    // only the file that still has it counts.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        errno = EAGAIN;
        return platform::UniqueFd();
    }
    return fd;
}

}  // namespace

bool PcPartFile::Fail(int error)
{
    error_ = error != 0 ? error : EIO;
    return false;
}

bool PcPartFile::Open(const std::string& dest, const PartRecord& want)
{
    fd_.Reset();
    error_ = 0;
    length_ = 0;
    dest_ = dest;
    dataPath_ = PartRecord::DataPath(dest);
    recordPath_ = PartRecord::RecordPath(dest);
    if (dataPath_.empty())
        return Fail(ENAMETOOLONG);
    record_ = want;
    record_.received = 0;
    record_.boot = PartRecord::CurrentBoot();
    struct stat st {};
    for (int attempt = 0; attempt < 5 && !fd_.valid(); ++attempt) {
        fd_ = OpenLocked(dataPath_, O_CREAT, st);
        if (!fd_.valid() && errno != EAGAIN)
            return Fail(errno);
    }
    if (!fd_.valid())
        return Fail(EBUSY);

    PartRecord found;
    if (PartRecord::Load(recordPath_, found) && found.SameCardFile(want)) {
        length_ = Vouched(found, static_cast<uint64_t>(st.st_size));
        if (::lseek(fd_.get(), static_cast<off_t>(length_), SEEK_SET) < 0)
            return Fail(errno);
        return true;
    }
    // Anything else in the file is not this card file's. From here on the
    // record names the card file, so that even a kill before the first
    // checkpoint leaves bytes a later copy can go on from.
    length_ = static_cast<uint64_t>(st.st_size);
    return Truncate(0);
}

uint64_t PcPartFile::Vouched(const PartRecord& record, uint64_t fileSize)
{
    const std::string boot = PartRecord::CurrentBoot();
    const bool sameBoot = !record.boot.empty() && record.boot == boot;
    const uint64_t claimed = sameBoot ? fileSize : record.received;
    return std::min({claimed, fileSize, record.cardSize});
}

uint64_t PcPartFile::Held(const std::string& dest, const PartRecord& want)
{
    const std::string data = PartRecord::DataPath(dest);
    const std::string record = PartRecord::RecordPath(dest);
    PartRecord found;
    struct stat st {};
    if (data.empty() || !PartRecord::Load(record, found) || !found.SameCardFile(want) ||
        ::lstat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return Vouched(found, static_cast<uint64_t>(st.st_size));
}

bool PcPartFile::ReadBack(uint64_t offset, size_t size, uint8_t* out)
{
    if (!fd_.valid())
        return Fail(EBADF);
    if (offset + size > length_)
        return Fail(EINVAL);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_.get(), out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PcPartFile::SaveRecord(uint64_t received)
{
    PartRecord r = record_;
    r.received = received;
    int err = 0;
    if (!r.Save(recordPath_, &err))
        return Fail(err);
    return true;
}

bool PcPartFile::Truncate(uint64_t length)
{
    if (!fd_.valid())
        return Fail(EBADF);
    if (length > length_)
        return Fail(EINVAL);
    // The record goes first and comes back only for the shorter file: a
    // kill in between leaves no record, never one that vouches for bytes
    // that were to be cut off.
    if (::unlink(recordPath_.c_str()) != 0 && errno != ENOENT)
        return Fail(errno);
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0)
        return Fail(errno);
    if (::lseek(fd_.get(), static_cast<off_t>(length), SEEK_SET) < 0)
        return Fail(errno);
    length_ = length;
    return SaveRecord(length);
}

bool PcPartFile::Write(const uint8_t* data, size_t size)
{
    if (!fd_.valid())
        return Fail(EBADF);
    if (const int err = platform::WriteAll(fd_.get(), data, size); err != 0) {
        // What part of it landed is unknown: go on from the known length.
        ::lseek(fd_.get(), static_cast<off_t>(length_), SEEK_SET);
        return Fail(err);
    }
    length_ += size;
    return true;
}

bool PcPartFile::Checkpoint()
{
    if (!fd_.valid())
        return Fail(EBADF);
    if (::fsync(fd_.get()) != 0)
        return Fail(errno);
    return SaveRecord(length_);
}

bool PcPartFile::Commit(const std::optional<timespec>& modified)
{
    if (!fd_.valid())
        return Fail(EBADF);
    // Bytes beyond what was written (a failed write's remains) are no part of it.
    if (::ftruncate(fd_.get(), static_cast<off_t>(length_)) != 0)
        return Fail(errno);
    if (modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(fd_.get(), times);
    }
    if (::fsync(fd_.get()) != 0)
        return Fail(errno);
    if (::rename(dataPath_.c_str(), dest_.c_str()) != 0)
        return Fail(errno);
    ::unlink(recordPath_.c_str());
    fd_.Reset();
    SyncFolder(FolderOf(dest_));
    return true;
}

void PcPartFile::Discard()
{
    if (!dataPath_.empty() && fd_.valid()) {
        ::unlink(recordPath_.c_str());
        ::unlink(dataPath_.c_str());
    }
    fd_.Reset();
}

void PcPartFile::Close()
{
    fd_.Reset();
}

int PcPartFile::Sweep(const std::string& folder, time_t now, const std::function<bool(const PartRecord&)>& stillWanted)
{
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir)
            return 0;
        while (const dirent* e = ::readdir(dir.get()))
            if (PartRecord::IsPartName(e->d_name))
                names.emplace_back(e->d_name);
    }
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string recordSuffix = PartRecord::kRecordSuffix;
    int removed = 0;
    for (const std::string& name : names) {
        const std::string destName = PartRecord::DestNameOf(name);
        if (destName.empty()) {
            // A record: it goes when its data file is gone.
            const std::string data = base + name.substr(0, name.size() - recordSuffix.size()) + PartRecord::kDataSuffix;
            struct stat st {};
            if (::lstat(data.c_str(), &st) != 0 && errno == ENOENT && ::unlink((base + name).c_str()) == 0)
                ++removed;
            continue;
        }
        const std::string data = base + name;
        const std::string record = PartRecord::RecordPath(base + destName);
        struct stat st {};
        platform::UniqueFd fd = OpenLocked(data, 0, st);
        if (!fd.valid())
            continue;  // held by another copy, or no file of ours
        const bool old = now - st.st_mtim.tv_sec > kKeepSeconds;
        PartRecord r;
        struct stat rs {};
        const bool recordThere = !record.empty() && ::lstat(record.c_str(), &rs) == 0;
        const bool hasRecord = recordThere && PartRecord::Load(record, r);
        if (!old && hasRecord && stillWanted(r))
            continue;
        if (!old && !recordThere)
            continue;  // a copy that was ended before its first record: kept for a while
        if (!record.empty() && ::unlink(record.c_str()) == 0)
            ++removed;
        if (::unlink(data.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace talvix
