#pragma once
#include "platform/UniqueFd.h"
#include "talvix/cardops/PartRecord.h"

#include <ctime>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace talvix {

// A PC file being copied from the card that survives an early end: the
// bytes go to the hidden partial file beside the destination (see
// PartRecord for the names), which is flushed to disk before its record is
// written, so the record never claims more than the file holds. The next
// copy of the same card file into the same place finds both and can go on
// from there; Commit renames the finished file over the destination and
// removes the record. While open, the partial file is locked (flock), so
// two copies never write one partial file.
class PcPartFile {
public:
    PcPartFile() = default;
    ~PcPartFile() = default;
    PcPartFile(const PcPartFile&) = delete;
    PcPartFile& operator=(const PcPartFile&) = delete;

    // Opens (or creates) the partial file for `dest`, for the card file
    // `want` describes (its `received` and `boot` are ignored). When a
    // record for the same card file is there, received() is what it vouches
    // for (see Held); else the old partial counts for nothing and a record
    // naming this card file is written at once.
    // False with error() set when no partial file can be used here: the
    // name is too long, another copy holds it, or the folder takes no file.
    bool Open(const std::string& dest, const PartRecord& want);

    // Bytes at the start of the partial file that are the card file's
    // (as found by Open, then as written).
    uint64_t received() const { return length_; }
    // Reads `size` bytes at `offset` of the partial file into `out`. False
    // when they are not all there.
    bool ReadBack(uint64_t offset, size_t size, uint8_t* out);
    // Cuts the file to `length` (at most received()) and goes on from there.
    // The record is removed first and written again for the new length, so
    // it never claims bytes that are gone.
    bool Truncate(uint64_t length);
    // Appends `size` bytes. False with error() set.
    bool Write(const uint8_t* data, size_t size);
    // Flushes the bytes written to disk, then records them.
    bool Checkpoint();
    // Stamps the file with `modified` (when set), flushes it, renames it
    // over the destination, removes the record and flushes the folder.
    bool Commit(const std::optional<timespec>& modified);
    // Removes the partial file and its record.
    void Discard();
    // Lets go of the file, leaving it and its record as they are.
    void Close();

    int error() const { return error_; }
    const std::string& dataPath() const { return dataPath_; }
    const std::string& recordPath() const { return recordPath_; }

    // Bytes of the card file `want` the partial file for `dest` holds: all
    // of the file when its record was written in the running system boot (a
    // killed copy's writes are in the page cache), else what the record
    // says was flushed; never more than the file or the card file has. 0
    // when there is no partial file of that card file.
    static uint64_t Held(const std::string& dest, const PartRecord& want);

    // Partial files are kept for this long after their last write.
    static constexpr time_t kKeepSeconds = 7 * 24 * 60 * 60;

    // Clears out the partial files in `folder` (a PC folder path without the
    // ending slash) that are of no more use: older than kKeepSeconds at
    // `now`, whose record `stillWanted` rejects (the card file changed or is
    // gone), records without their data file, and data files without a
    // record older than kKeepSeconds. Files another copy holds stay.
    // Returns how many partial files (data or record) were removed.
    static int Sweep(const std::string& folder, time_t now, const std::function<bool(const PartRecord&)>& stillWanted);

private:
    bool Fail(int error);
    bool SaveRecord(uint64_t received);
    static uint64_t Vouched(const PartRecord& record, uint64_t fileSize);

    platform::UniqueFd fd_;
    std::string dest_, dataPath_, recordPath_;
    PartRecord record_;
    uint64_t length_ = 0;  // bytes in the file that are the card's
    int error_ = 0;
};

}  // namespace talvix
