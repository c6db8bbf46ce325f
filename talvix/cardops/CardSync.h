#pragma once
#include "platform/FindData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talvix {

class CardCopier;
class CardFolders;

// Which card files under a card folder a PC folder does not hold yet.
//
// Plan walks the card folder and its subfolders (as listed) and gives every
// card file a PC path below the PC folder (subfolders become PC folders of
// the same names) and a state. A PC file of the card file's size and time
// (to the card's 2 seconds) counts as the same file and is left alone; one that
// differs is never replaced unless asked. Fill puts what is to be copied
// into a copier's list, with the PC folders they need before them.
class CardSync {
public:
    enum class State {
        New,       // not on the PC yet
        Partial,   // not on the PC yet; a partial file of an earlier copy is there
        Same,      // on the PC with the same size and time
        Differs,   // a PC file of that name differs
        InTheWay,  // a folder or something else that is no file has the PC name
        BadName,   // the card name cannot be a PC name
    };
    struct Item {
        platform::FindData find;  // copy of the card entry
        std::string path;         // relative card path
        std::string dest;         // PC path (empty for BadName)
        State state = State::New;
        uint64_t partial = 0;  // bytes a partial file holds for it
    };

    explicit CardSync(CardFolders& folders);

    // Plans `cardFolder` (relative card path, "" for the root) into the PC
    // folder `pcFolder`. False when the card folder is not in the listing.
    // Folders the listing did not read whole are named in Unlisted (what it
    // read of them is planned).
    bool Plan(const std::string& cardFolder, const std::string& pcFolder);

    // Whether the item is to be copied: New and Partial, and Differs when
    // `replace` is set.
    static bool ToCopy(const Item& item, bool replace);
    // Fills `copier`'s list (emptied first) with the items to copy.
    void Fill(CardCopier& copier, bool replace) const;

    // True when the PC file at `pcPath` has the card entry's size and its
    // last-write time at the card's 2-second resolution (less than 2 seconds
    // apart; the size alone for a card entry whose time a PC file cannot
    // carry).
    static bool SameFile(const platform::FindData& cardEntry, const std::string& pcPath);

    std::vector<Item> Items;
    std::vector<std::string> Unlisted;  // relative card paths of folders not listed

private:
    void PlanFolder(const std::string& cardFolder, const std::string& pcFolder, bool blocked);

    CardFolders& folders_;
    std::string pcRoot_;
};

}  // namespace talvix
