#pragma once
#include <ctime>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

// A file written whole under a temporary name beside its destination and
// only then renamed over it, so that an old file of that name stays whole
// until the new one is complete, and a crash leaves either the old or the
// new contents. A temporary that is not committed is removed when the
// object goes.
class ReplacingFile {
public:
    // How the new file relates to what stands at the path now.
    enum class Kind {
        // A replaced file keeps its permission bits, a new one gets
        // rw-r--r--; a symbolic link is kept and the file it points to is
        // replaced; anything but a regular file fails.
        KeepOld,
        // The result is a new ordinary file with the process's default
        // permissions (rw for all less the umask), whatever stood there; a
        // symbolic link is itself replaced; only a folder fails.
        Fresh,
    };

    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary (a new file of a unique name, never someone
    // else's) in the folder of `path`. False with error() set.
    bool Create(const std::string& path, Kind kind);
    // Appends `size` bytes. False with error() set (ENOSPC, EIO, ...).
    bool Write(const void* data, std::size_t size);
    // Gives the file `modified` as its last-modification time (when set),
    // flushes it to disk, renames it over the destination and flushes the
    // folder. False with error() set; the temporary is removed then.
    bool Commit(const std::optional<timespec>& modified);
    // Removes the temporary (nothing when there is none).
    void Discard();

    int error() const { return error_; }
    const std::string& tempPath() const { return tempPath_; }

private:
    bool Fail(int error);

    UniqueFd fd_;
    std::string dest_;
    std::string tempPath_;
    int error_ = 0;
};

}  // namespace platform
