#pragma once
#include "platform/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvix {

// A PC file being written from the card. The bytes go to a new file of a
// temporary name in the destination's folder (created with O_EXCL, so it is
// never someone else's file); Commit flushes it to disk, gives it the card's
// time and renames it over the destination. Until then an old file of the
// destination's name stays whole, and a temporary that is not committed is
// removed when the object goes.
class PcTempFile {
public:
    PcTempFile() = default;
    ~PcTempFile();
    PcTempFile(const PcTempFile&) = delete;
    PcTempFile& operator=(const PcTempFile&) = delete;

    // Creates the temporary beside `dest`. False with error() set when the
    // folder takes no new file.
    bool Create(const std::string& dest);
    // Appends `size` bytes. False with error() set (ENOSPC, EIO, ...).
    bool Write(const uint8_t* data, size_t size);
    // Stamps the file with `lastWrite` (card local wall-clock time, set as
    // the matching UTC time; zero ticks: left alone), flushes it to disk and
    // renames it over the destination. False with error() set; the
    // temporary is removed then.
    bool Commit(const platform::FileTime& lastWrite);
    // Removes the temporary (nothing when there is none).
    void Discard();

    int error() const { return error_; }
    const std::string& tempPath() const { return tempPath_; }

private:
    int fd_ = -1;
    std::string dest_;
    std::string tempPath_;
    int error_ = 0;
};

}  // namespace talvix
