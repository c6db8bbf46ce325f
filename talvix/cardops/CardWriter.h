#pragma once
#include "platform/FindData.h"
#include "talvix/cardops/CardSession.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace talvix {

// One PC file or folder to write to the card.
struct tagWRITE_LIST {
    platform::FindData find;  // the PC entry, cFileName replaced by the card name (CP932)
    int depth = 0;            // 0 for a dropped item, +1 per folder level below it
    std::string pcPath;       // PC path the file is read from
    std::string cardPath;     // relative card path of the entry to create
};

// Write of PC files and folders to the card (a drop on the main window, or
// tvcard put).
//
// BuildWriteList runs on the UI thread: it expands the dropped names into a
// pre-order list with card names in 8.3 form, asks every overwrite question
// and checks that the folder table can take what is added. StartWrite runs
// Write_Th and waits for it: nothing is sent to a locked card; free space is
// checked, temporaries an interrupted write left in the folders written
// into are deleted, all folders are made (parents first), then every file is
// sent in blocks of at most 2048 bytes under a temporary name in its folder
// (see CardTempFiles), its size on the card checked (and, after a failed
// block or with Verify, every byte read back and compared), stamped with the
// PC file's time and renamed to its own name, replacing an old file of that
// name only then (when the card has room for both; else the old file is
// written over). The folder table and the tree grow by what was written.
// Cancel is looked at before each folder and between blocks; a file cut
// short is deleted again.
class CardWriter {
public:
    static constexpr uint32_t kBlock = 2048;

    explicit CardWriter(CardSession& session);

    // False when the user cancelled, or when something would be written into
    // a card folder the listing did not read whole (CardStatus =
    // ST_FOLDERLIMIT naming it; nothing is written then). The list grows
    // with the selection.
    bool BuildWriteList(const std::vector<std::string>& dropNames, const std::string& dropFolder);
    // The list becomes the one PC file `pcPath` written as `cardPath`
    // (relative, CP932) whatever its PC name, stamped with `stamp` (UTC)
    // and replacing a card file of that name without a question. False with
    // CardStatus ST_PCFILE when `pcPath` is no regular file, or as
    // BuildWriteList when the card folder cannot take it.
    bool BuildFileWrite(const std::string& pcPath, const std::string& cardPath, const platform::FileTime& stamp);
    bool AddWriteEntry(const std::string& pcParent, const std::string& cardFolder, int depth,
                       const platform::FindData& pcEntry);
    bool AddWriteFolder(const std::string& pcFolder, const std::string& cardFolder, int depth);
    void FreeWriteList();

    // Runs Write_Th and waits for it (pumping); the result is in CardStatus.
    void StartWrite();

    // Thread body and its steps (public for the tests).
    void Write_Th();
    bool WriteAll();
    bool WriteFolder(const tagWRITE_LIST& entry);
    bool WriteFileEntry(const tagWRITE_LIST& entry);
    bool WriteOneFile(const tagWRITE_LIST& entry);

    // The DOS date/time block (date, time three times) for a PC time (UTC):
    // the local wall-clock time of that moment; 1980-01-01 00:00 when the
    // time cannot be held by a DOS date.
    static void CardTimes(const platform::FileTime& pcTime, uint16_t times[6]);

    std::vector<tagWRITE_LIST> WriteList;
    uint64_t WriteTotal = 0;  // bytes of the listed files
    std::string DropFolder;   // relative card path the drop goes to
    int OverwriteAnswer = 1;
    // Every written file is read back from the card and compared with the
    // PC file before it takes its name (set before StartWrite).
    bool Verify = false;

private:
    // An empty list for a write into `dropFolder`, with the overwrite answer to start from.
    void StartList(const std::string& dropFolder, int overwriteAnswer);
    // Empties the list after a refusal (ST_TOOMANY when the drop folder has no record); false.
    bool DropList();
    int AskOverwriteWrite(const tagWRITE_LIST& entry);
    // Checks the list's entries from `first` on: none goes into a folder
    // the listing did not read whole.
    bool CheckFits(size_t first);
    // The table (and tree) updates after a folder was made or a file written.
    bool AddFolderRecord(const tagWRITE_LIST& entry);
    bool AddFileEntry(const tagWRITE_LIST& entry);
    // Reports the file being written, the share of WriteTotal done and the
    // time still needed (from the rate so far) to the progress sink, when
    // there is one. `current` is what of the file being written went out.
    void Progress(const std::string& cardPath, uint64_t current = 0);
    // Seconds the rest of the write still needs; negative while too early to tell.
    double SecondsLeft(uint64_t done) const;
    bool PcFail(const tagWRITE_LIST& entry, int error);
    // Bytes a file of `size` bytes takes on the card (whole clusters).
    uint64_t OnCard(uint64_t size) const;
    // A free 8.3 name in the folder of `cardPath` (relative path in `temp`).
    bool TempName(const std::string& cardPath, std::string& temp);
    // Sends the PC file `fd` as the card file `target` (relative), checks
    // the size the card then shows and stamps it. On failure what was
    // written to `target` is deleted again. `oldSize` is the size of the old
    // file `target` holds (-1: none), which an OPEN that may not have
    // happened must not cost.
    bool SendFile(int fd, const tagWRITE_LIST& entry, const std::string& target, uint32_t size, int64_t oldSize);
    // Renames the checked temporary to the file's name, deleting the old
    // file of that name first when `replacing`.
    bool PutInPlace(const std::string& temp, const std::string& cardPath, uint32_t size, bool replacing);
    // Reads the card file `full` back and compares it with the first `size`
    // bytes of the PC file `fd`.
    enum class Match { Same, Differs, Unknown, Stopped, PcUnreadable };
    Match CompareOnCard(int fd, const std::string& full, uint32_t size);
    // Reads of one block when comparing, before a difference counts.
    static constexpr int kCompareReads = 3;
    // Deletes a card file that must not stay (best effort).
    void RemovePartial(const std::string& cardPath);

    CardSession& s_;
    bool tooMany_ = false;
    bool freeKnown_ = false;  // the card answered FREE SPACE
    uint64_t freeLeft_ = 0;   // what is left of it as the write goes on
    uint64_t cluster_ = 1;    // bytes of one cluster
    int pcErrno_ = 0;         // why the PC file could not be read when comparing
    uint64_t filesDone_ = 0;  // bytes of the files written whole so far
    uint64_t sent_ = 0;       // bytes sent since the write began, for the rate
    std::chrono::steady_clock::time_point started_;
};

}  // namespace talvix
