#pragma once
#include "platform/FileTime.h"
#include "platform/ReplacingFile.h"

#include <ctime>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace talvix {

// A PC file being written from the card: a fresh ordinary file written
// under a temporary name beside the destination (see ReplacingFile) that
// Commit stamps with the card's time and renames over the destination.
class PcTempFile {
public:
    PcTempFile() = default;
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

    int error() const { return file_.error(); }
    const std::string& tempPath() const { return file_.tempPath(); }

    // The PC file time for a card entry's `lastWrite` (card local wall-clock
    // time, given as the matching UTC time); none for zero ticks or a time
    // that has no UTC match.
    static std::optional<timespec> PcTime(const platform::FileTime& lastWrite);

private:
    platform::ReplacingFile file_;
};

}  // namespace talvix
