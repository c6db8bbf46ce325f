#pragma once
#include "platform/FindData.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardViewSink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talvix {

// One card file or folder to delete.
struct tagDEL_LIST {
    std::string path;              // relative card path
    TreeNode node = nullptr;       // its tree node (folders), or none
    ListItem item = nullptr;       // its list item, or none
    CardFolder* folder = nullptr;  // the record that holds the entry
    int index = -1;                // its position in `folder` when listed, -1 when not found
    uint8_t isFile = 0;            // 1 file, 0 folder
    // Read-only, and the user chose to delete it all the same: its read-only
    // bit is cleared (SET ATTRIBUTES, the other bits as listed in
    // `attributes`) before the DELETE, and set again when the entry stays.
    bool clearReadOnly = false;
    uint8_t attributes = 0;
};

// Delete, make folder and rename on the card.
//
// The delete list is built on the UI thread (read-only entries are asked
// about) in pre-order; Delete_Th then deletes every file from the last to the
// first and after that every folder from the last to the first, so each
// folder is empty when its delete goes out. The list items, tree nodes and
// folder-table entries of what was deleted are removed as it goes.
//
// None of the three sends a changing command to a locked card (ST_LOCKED).
// When a DELETE, MAKE DIR or RENAME fails, the card is asked what it now
// holds (a lost reply, or the refused resend of a command the card carried
// out, is not a failure) and the result says what is true.
class CardEditor {
public:
    explicit CardEditor(CardSession& session);

    // A selected item of the file list and the entry it shows.
    struct ListSelection {
        ListItem item = nullptr;
        const platform::FindData* entry = nullptr;
    };

    // Empties the delete list (DelCount = 0) and Skipped, as every delete
    // command does first.
    void ClearDelList();
    // Adds the selected list items of the tree folder `treeFolder` (folders
    // with everything in them). False on Cancel in a read-only question, or
    // when a folder to delete was not listed whole, or lies in one that was
    // not (CardStatus = ST_FOLDERLIMIT naming it: what else it holds is not
    // known). The list is emptied then; it grows with the selection.
    bool BuildDelListFromList(const std::vector<ListSelection>& selected, const std::string& treeFolder);
    // Adds the folder `folder` (relative path) shown by `node`, and
    // everything in it; `item` is its list item, if any. A read-only folder
    // is asked about as its read-only entries are. False as above.
    bool BuildDelListFromTree(const std::string& folder, TreeNode node, ListItem item);
    int DelCount() const { return static_cast<int>(DelList.size()); }

    // Starts Delete_Th and returns at once, as the main window does.
    void StartDelete();
    // Starts Delete_Th and waits for it (pumping); the result is in CardStatus.
    void DeleteAndWait();

    // Makes the folder "M:" + relative with the three DOS date/time pairs
    // (creation, last access, last write) and waits for it.
    void StartMakeDir(const std::string& relative, const uint16_t times[6]);
    // Renames "M:" + from to "M:" + to (full paths in the same folder) and waits.
    void StartRename(const std::string& fromRelative, const std::string& toRelative);
    // Both refuse (ST_FOLDERLIMIT, nothing sent) a new name in a folder the
    // listing did not read whole: whether the name is taken is not known.

    // The DOS date/time block for the current local time, three times.
    static void NowTimes(uint16_t times[6]);

    // Thread bodies (public for the tests).
    void Delete_Th();
    void MakeDir_Th();
    void Rename_Th();

    std::vector<tagDEL_LIST> DelList;
    // Relative card paths of entries left out of the delete list because
    // their names cannot be sent as one component of a card path (empty,
    // ".", "..", or holding "\", "/" or NUL): the path sent would name
    // another entry. Emptied by ClearDelList.
    std::vector<std::string> Skipped;
    // What a delete left on the card: the relative path and why (the
    // device's refusal; ST_OK for a folder that still holds something that
    // stayed, or with `badName` for an entry of Skipped). Filled anew when
    // a delete starts, with the entries of Skipped first.
    struct Kept {
        std::string path;
        uint32_t status = ST_OK;
        bool badName = false;
        std::string in;  // badName: the folder that holds it
    };
    std::vector<Kept> NotDeleted;
    std::string MakeDirPath;
    uint16_t MakeDirTimes[6] = {};
    std::string RenameFrom;
    std::string RenameTo;

private:
    // Opens the transfer for a change: false (with CardStatus) when the card
    // cannot be used, is locked or Stop was pressed.
    bool Open();
    bool StopAsked();
    void Close();
    // Adds a folder whose read-only question, if any, was answered; `own` is
    // its entry in the folder that holds it (none when not known).
    bool AddTree(const std::string& folder, TreeNode node, ListItem item, const platform::FindData* own);
    // Deletes one entry of the list (clearing a confirmed read-only bit
    // first): true when it is gone; else `failure` is the failed command's
    // status.
    bool DeleteEntry(const tagDEL_LIST& entry, uint32_t& failure);
    // DELETE, with the card asked when it fails: true when the entry is
    // gone; else `failure` is the command's failure status and `stays` tells
    // whether the card is known to hold the entry still.
    bool DeleteOnCard(const std::string& full, uint32_t& failure, bool& stays);
    // True when something below the relative `folder` stayed on the card.
    bool HoldsKept(const std::string& folder) const;
    // After a failed RENAME: true when the card shows the entry `before`
    // under RenameTo and nothing under RenameFrom any more.
    bool Renamed(const platform::FindData& before);
    void Add(tagDEL_LIST entry);
    bool Fail();
    // True (with ST_FOLDERLIMIT naming it) when `relative` is, or lies in, a
    // folder the listing did not read whole.
    bool Unlisted(const std::string& relative);
    // Removes a deleted entry from the table (and a deleted folder's record).
    void Forget(const tagDEL_LIST& entry);

    // The folder each entry of Skipped was listed in (its path does not
    // tell: the name itself may hold a backslash).
    std::vector<std::string> skippedIn_;

    CardSession& s_;
};

}  // namespace talvix
