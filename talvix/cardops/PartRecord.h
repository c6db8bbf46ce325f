#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace talvix {

// What a partly copied PC file is part of: the card file (relative card
// path, size and last-write time as the card listed them) and how many of
// its bytes the partial file holds for certain. Kept as a small text file
// beside the partial file; both have hidden names derived from the
// destination, so a partial file never has the destination's own name.
class PartRecord {
public:
    std::string cardPath;   // relative card path (CP932), "\DCIM\100\A.JPG"
    uint64_t cardSize = 0;  // bytes the card listed
    uint64_t cardTime = 0;  // card last-write time in file-time ticks (card local time)
    uint64_t received = 0;  // bytes at the start of the partial file flushed to disk
    // The system boot the partial file was written in (empty: not known).
    // Within that boot every byte written is in the file, even when the
    // program was killed (the page cache keeps it); after a restart only the
    // `received` bytes that were flushed count.
    std::string boot;

    // The same card file: path, size and time all equal.
    bool SameCardFile(const PartRecord& other) const
    {
        return cardPath == other.cardPath && cardSize == other.cardSize && cardTime == other.cardTime;
    }

    // The record as text ("tvpart 1" then one "key value" line per field;
    // the card path in hex, so any byte survives; "boot" only when known).
    std::string Encode() const;
    // Reads a record written by Encode. False for anything else (unknown
    // version, a missing or malformed field, received above the size).
    static bool Decode(const std::string& text, PartRecord& out);

    // Writes the record to `path` whole or not at all (temporary file,
    // flush, rename). False with `error` (when given) set.
    bool Save(const std::string& path, int* error = nullptr) const;
    // Reads the record at `path`; false when it is missing, unreadable or
    // not a record.
    static bool Load(const std::string& path, PartRecord& out);

    // Names beside the destination `dest` (a PC path): the partial data
    // ".NAME.tvpart" and its record ".NAME.tvpart.rec". Empty when the
    // longer of the two would not fit in a file name.
    static std::string DataPath(const std::string& dest);
    static std::string RecordPath(const std::string& dest);
    // True for a file name (no folder) that is a partial file or a record.
    static bool IsPartName(const std::string& name);
    // For a partial file's name: the destination name it stands for, empty
    // when `name` is no partial data name.
    static std::string DestNameOf(const std::string& dataName);

    // The id of the running system boot, empty when it cannot be read.
    static std::string CurrentBoot();

    static constexpr const char* kDataSuffix = ".tvpart";
    static constexpr const char* kRecordSuffix = ".tvpart.rec";
};

}  // namespace talvix
