#pragma once
#include "platform/FindData.h"
#include "talvix/cardops/CardFolders.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvix {

// One card entry as the mounted folder shows it.
struct CardFsNode {
    std::string pcName;        // UTF-8 name shown (the copy's PC name, with its clash suffix)
    std::string cardPath;      // relative card path as the card spells it (CP932); "" for the root
    platform::FindData entry;  // the card entry (the root: a folder entry without name)
    bool IsDirectory() const { return entry.IsDirectory(); }
};

// The card's folders as PC paths ("/", "/DCIM/100/IMG.JPG"), made from the
// folder table of the last listing. Names are the PC names a copy to the PC
// would make (UTF-8 from CP932; when two entries of a folder map to one name,
// the later one gets " (2)" before its extension); entries whose names cannot
// be PC names are not shown. Look-ups ignore ASCII case, as the card's file
// system does. A folder's view is built on first use and kept until
// Invalidate(), which every change of the folder table must be followed by.
class CardFsCache {
public:
    explicit CardFsCache(CardFolders& folders);

    // The node a PC path names, or null when there is none.
    const CardFsNode* Find(const std::string& pcPath);
    // The nodes shown in the folder a PC path names, in the card's order;
    // null when the path names no folder.
    const std::vector<CardFsNode>* List(const std::string& pcPath);
    // Names of the card entries (CP932, as the card spells them) in the
    // folder `cardFolder` (relative card path), hidden ones included.
    std::vector<std::string> CardNames(const std::string& cardFolder);

    // Forgets every folder view.
    void Invalidate();
    // Bytes of the files the table holds, each rounded up to `cluster`.
    uint64_t UsedBytes(uint64_t cluster) const;

    // Entries left out because their names cannot be shown (relative card paths).
    const std::vector<std::string>& hidden() const { return hidden_; }

private:
    struct FolderView {
        std::vector<CardFsNode> nodes;
        std::unordered_map<std::string, size_t> byName;  // ASCII-folded PC name -> index
    };
    // The view of the folder with relative card path `cardFolder`; null when
    // the table holds no record for it.
    FolderView* View(const std::string& cardFolder);

    CardFolders& folders_;
    CardFsNode root_;
    std::map<std::string, FolderView> views_;  // keyed by upper-cased relative card path
    std::vector<std::string> hidden_;
};

}  // namespace talvix
