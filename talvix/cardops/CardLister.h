#pragma once
#include "talvix/cardops/CardSession.h"

#include <cstdint>
#include <string>

namespace talvix {

// Listing of the card into the folder table.
//
// Find_Th walks the card depth-first from M: and records every folder in
// pre-order (at most 255 folders, 1024 entries per folder), leaving out ".",
// "..", hidden and system entries and the volume label. LoadDummyCard fills
// the same table from the PC folder "MMC" in the program folder instead.
//
// A folder that holds more than a record takes, more entries of any kind
// than kMaxFolderSteps, or folders beyond the 255 slots end in
// ST_FOLDERLIMIT with CardSession::errorPath naming the first such folder
// (relative card path); the rest of the card is still read and kept. A
// failure of the line outranks it. When a FIND NEXT gets no usable reply,
// the folder's search is started again (at most kMaxRestarts times) and the
// entries taken before are skipped after checking that they come back the
// same; otherwise the listing fails with 0x4F01. It never goes on past a gap.
class CardLister {
public:
    explicit CardLister(CardSession& session);

    // Runs Find_Th and waits for it (pumping). The result is CardStatus and
    // the folder table, which only counts when CardStatus is ST_OK.
    void StartListing();

    // Entries of any kind (kept or left out) read from one folder at most.
    static constexpr size_t kMaxFolderSteps = 4096;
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

    CardSession& s_;
    int nextSlot_ = 1;
};

}  // namespace talvix
