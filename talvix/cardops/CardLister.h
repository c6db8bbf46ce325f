#pragma once
#include "talvix/cardops/CardSession.h"

#include <cstdint>
#include <string>

namespace talvix {

// Listing of the card into the folder table.
//
// Find_Th walks the card depth-first from M: and records every folder in
// pre-order, leaving out ".", "..", hidden and system entries and the volume
// label. LoadDummyCard fills the same table from the PC folder "MMC" in the
// program folder instead.
//
// The table grows with the card; only guards against a listing without end
// bound it (`limits`): entries of any kind read from one folder, folders
// read, and entries read from the whole card. A folder whose search reaches
// a guard keeps what was read and is marked as not listed whole; a folder
// met after the folder or card guard is reached gets an empty record marked
// the same way, and is not read. The listing then ends in ST_FOLDERLIMIT
// with the result's path (CardResult) naming the first such folder (relative card
// path); everything else is read and kept, and the operations refuse or
// report only what concerns a folder not listed whole. A failure of the
// line outranks it. When a FIND NEXT gets no usable reply,
// the folder's search is started again (at most kMaxRestarts times) and the
// entries taken before are skipped after checking that they come back the
// same; otherwise the listing fails with 0x4F01. It never goes on past a gap.
class CardLister {
public:
    explicit CardLister(CardSession& session);

    // Runs Find_Th and waits for it (pumping). The result is CardStatus and
    // the folder table, which only counts when CardStatus is ST_OK.
    void StartListing();

    // Entries of any kind (kept or left out) read from one folder at most:
    // a FAT folder holds no more.
    static constexpr size_t kMaxFolderSteps = 65536;
    // Folders one listing reads at most.
    static constexpr size_t kMaxFolders = 65536;
    // Entries of any kind one listing reads at most, over the whole card.
    static constexpr size_t kMaxCardSteps = size_t(1) << 20;

    struct Limits {
        size_t folderSteps = kMaxFolderSteps;
        size_t folders = kMaxFolders;
        size_t cardSteps = kMaxCardSteps;
    };
    Limits limits;
    // Searches of one folder started again after a failed FIND NEXT.
    static constexpr int kMaxRestarts = 3;

    // Thread body and listing steps (public for the tests).
    void Find_Th();
    bool ListCard();
    int ReadFolder(int slot, uint16_t level, const std::string& path);
    bool ReadSubfolders(int slot);

    // Fills the table from programPath + "MMC" on the calling thread. False
    // when that folder cannot be read (the table is then empty).
    bool LoadDummyCard();

private:
    int ReadDummyFolder(int slot, uint16_t level, const std::string& cardPath, const std::string& pcPath);
    void ReadDummySubfolders(int slot, const std::string& pcPath);
    bool Aborted() const;
    // A failure (anything but ST_OK and ST_FOLDERLIMIT) is in CardStatus.
    bool Failed() const;
    void Fail(uint32_t status);
    void NoteFolderLimit(const std::string& path);

    // True when no further folder may be read.
    bool OutOfFolders() const;

    CardSession& s_;
    int nextSlot_ = 1;
    size_t foldersRead_ = 0;  // folders searched by this listing
    size_t steps_ = 0;        // entries of any kind read by this listing
};

}  // namespace talvix
