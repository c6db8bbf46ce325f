#pragma once
#include "platform/FindData.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/PartRecord.h"
#include "talvix/cardops/PcNameClaims.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace talvix {

// One card file or folder to copy to the PC.
struct CopyItem {
    platform::FindData find;  // copy of the card entry
    std::string path;         // relative card path
    int depth = 0;            // 0 for a selected item, +1 per folder level below it
    std::string dest;         // PC path it is copied to (UTF-8), unique within one copy
};

// One card file a copy brought to the PC in full.
struct CopiedFile {
    std::string path;          // relative card path
    std::string dest;          // PC path written
    uint64_t size = 0;         // bytes of the file
    uint64_t resumedFrom = 0;  // bytes kept from an earlier, unfinished copy
};

// Copy from the card to a PC folder.
//
// BuildCopyList runs on the UI thread: it expands the selection into a flat
// list (each folder before its contents) and asks every overwrite question
// before anything moves. Every item gets a PC path of its own: when two card
// entries map to one PC name, the later one gets a suffix (" (2)") and is
// listed in Renamed, so no file of a copy is written over another of the
// same copy. StartCopy runs Copy_Th and waits for it with the pump; the
// thread makes the PC folders and streams each card file, block by block,
// into a temporary file beside its destination that is renamed over the
// destination once every byte is there. That file is a partial file (see
// PcPartFile) that is kept when the copy ends early, so that the next copy
// of the same card file into the same place goes on where this one ended,
// after reading the last block it holds once more and finding it equal.
// Blocks read from the first fault of the link in a file on (all blocks
// with Verify) are read again and taken only when two reads agree.
// Temporaries an interrupted write left in the card folders copied from
// are deleted (see CardTempFiles).
class CardCopier {
public:
    // Reads of one block, the first included, before the copy gives up on
    // finding two alike.
    static constexpr int kConfirmReads = 5;

    explicit CardCopier(CardSession& session);

    // Expands `selected` (entries of the folder `treeFolder`, in list order)
    // or, when nothing is selected, the folder `treeFolder` itself. False
    // when the user cancelled an overwrite question, when there is nothing
    // to copy (the card root as tree folder). The list grows with the
    // selection. A folder that was not listed whole (or has no record) is
    // taken with what the listing read of it and named in Unlisted; the
    // copy then ends in ST_FOLDERLIMIT naming the first of them.
    // Entries whose names cannot be PC names are left out with everything
    // below them and listed in `Skipped`.
    bool BuildCopyList(const std::vector<const platform::FindData*>& selected, const std::string& treeFolder);
    void FreeCopyList();

    // The same in steps, for selections from several folders (tvcard get):
    // BeginCopyList resets the list, the totals and the overwrite state;
    // AddCopySelection adds one entry of `folder` with everything below it and
    // fails like BuildCopyList (the list is then emptied).
    void BeginCopyList();
    bool AddCopySelection(const platform::FindData& entry, const std::string& folder);

    // Runs Copy_Th and waits for it (pumping); the result is in CardStatus.
    void StartCopy();

    // The PC path an item is copied to: its `dest` when the list builder set
    // one, else CopyDest + the last depth + 1 components of its path,
    // converted to UTF-8.
    std::string DestinationName(const CopyItem& item) const;

    // Writes `size` bytes as the PC file `dest` with the card entry's
    // last-write time (card local time, set as the matching UTC time). The
    // bytes go to a temporary file in the same folder that is then renamed
    // over `dest`, so an old file of that name stays whole until the new one
    // is complete; a read-only old file is replaced too. The new file is an
    // ordinary writable file. On failure `error` (when given) gets the errno.
    static bool SavePcFile(const uint8_t* data, size_t size, const std::string& dest, const platform::FindData& item,
                           int* error = nullptr);

    // A time left as progress shows it: "MM:SS", "H:MM:SS" from an hour on,
    // "--:--" when it is not known (negative).
    static std::string TimeLeftText(double seconds);

    // Thread body and its steps (public for the tests).
    void Copy_Th();
    bool CopyAll();
    bool CopyOneFile(const CopyItem& item);

    std::string CopyDest;               // PC folder, ending with "/"; set before BuildCopyList
    uint64_t CopyTotal = 0;             // bytes of the listed files
    std::atomic<uint64_t> CopyDone{0};  // bytes copied so far
    std::string CopyCurrent;            // relative card path of the file being copied
    std::vector<CopyItem> CopyList;
    std::vector<std::string> Skipped;  // relative card paths left out for their names
    // Relative card paths of the selected folders the listing did not read
    // whole: only what it read of them is in the list.
    std::vector<std::string> Unlisted;
    // Card entries whose PC name was already taken by another entry of the
    // same copy (names that differ only in bytes the PC cannot show, or a
    // damaged card listing one name twice): each was copied under a changed
    // name. Pairs of relative card path and the PC path actually written.
    std::vector<std::pair<std::string, std::string>> Renamed;
    int OverwriteAnswer = 1;  // 1 ask, 2 Yes to all (see OverwriteAsker)
    // Files brought over in full by the last StartCopy, in list order, and
    // the file data bytes it read from the card (checked blocks included).
    std::vector<CopiedFile> Copied;
    std::atomic<uint64_t> BytesRead{0};
    // Bytes taken over from partial files of earlier copies.
    std::atomic<uint64_t> BytesResumed{0};
    // Every block is read twice and taken only when both reads agree (set
    // before StartCopy). Without it blocks are read twice only from the
    // first fault of the link in a file on.
    bool Verify = false;

    // Removes the partial files in the PC folders this copy writes to that
    // are of no more use (too old, or their card file changed or is gone
    // from the listing). CopyAll does this first.
    void SweepPartialFiles();

private:
    int AskOverwriteCopy(const CopyItem& item);
    bool ExpandFolder(const std::string& path, int depth, const std::string& destFolder);
    // Takes one candidate, to be copied into the PC folder `destFolder`,
    // into the list (asking first). Returns false to end the whole build;
    // `taken` tells whether the item went into the list and `dest` is its PC path.
    bool Take(const platform::FindData& entry, const std::string& path, int depth, const std::string& destFolder,
              bool& taken, std::string& dest);
    // A PC path for `pcName` in `destFolder` that no other item of this copy
    // has: the name itself, else the name with " (2)", " (3)", ... before
    // its extension (after the whole name for a folder). False when no such
    // name fits.
    bool UniqueDest(const std::string& destFolder, const std::string& pcName, bool folder, std::string& dest);
    bool Fail();
    // Sets a PC-side failure status with the path and errno it is about.
    bool PcFail(uint32_t status, const std::string& path, int error);
    // Progress with `current` bytes of the file being copied done.
    void SendProgress(uint64_t current = 0);
    // Whether the card file a partial file's record names is still as it was.
    bool StillOnCard(const PartRecord& record);
    bool CopyDummyFile(const CopyItem& item, const std::string& dest);
    // Reads the block at `offset` (`want` bytes asked for) again until a
    // read agrees with an earlier one, at most kConfirmReads reads in all,
    // and leaves the agreed bytes in `block` and `count`. ST_OK, or the
    // status the copy fails with.
    uint32_t ConfirmBlock(uint32_t handle, uint32_t offset, uint32_t want, std::vector<uint8_t>& block,
                          uint32_t& count);
    // The status of a READ that failed (or gave no bytes) with `read`.
    static uint32_t ReadFailure(const XferOutcome& read);

    // Seconds the copy still needs at the rate of the bytes read so far,
    // with `current` bytes of the file being copied done; -1 when unknown.
    double SecondsLeft(uint64_t current) const;

    CardSession& s_;
    std::chrono::steady_clock::time_point started_;
    PcNameClaims claims_;  // PC names given by this copy
};

}  // namespace talvix
