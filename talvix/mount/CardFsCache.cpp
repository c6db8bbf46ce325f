/*
 * Builds PC-path views of the card's folder table and resolves PC paths through them. Find walks a
 * path's components from the root node, and View builds each folder's view the first time that
 * folder is reached. View turns each entry's card name into a PC name and records entries that get
 * no name in hidden_. The nodes that Find and List return live inside views_, so Invalidate leaves
 * those pointers dangling; callers must look them up again after it. UsedBytes reads the folder
 * table directly and needs no view.
 */
#include "talvix/mount/CardFsCache.h"

#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/PcNameClaims.h"

namespace talvix {

namespace {

// Splits on '/' and skips empty parts, so "/" gives nothing (Find then returns the root) and
// "/DCIM//IMG.JPG" gives {"DCIM", "IMG.JPG"}.
std::vector<std::string> PcComponents(const std::string& pcPath)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= pcPath.size()) {
        // find gives npos after the last slash, and min turns that into the size so the last part
        // is taken. For "/A/B" the parts are "A" (0..2) and "B" (3..4), and then start becomes 5
        // and the loop ends.
        const size_t end = std::min(pcPath.find('/', start), pcPath.size());
        if (end > start)
            parts.push_back(pcPath.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

CardFsCache::CardFsCache(CardFolders& folders) : folders_(folders)
{
    root_.entry.dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
}

void CardFsCache::Invalidate()
{
    views_.clear();
    hidden_.clear();
}

CardFsCache::FolderView* CardFsCache::View(const std::string& cardFolder)
{
    // Keys are upper-cased, so the same folder spelt in another ASCII case shares one view.
    const std::string key = cardpath::Upper(cardFolder);
    if (auto it = views_.find(key); it != views_.end())
        return &it->second;
    CardFolder* record = folders_.FindFolder(cardFolder);
    if (record == nullptr) {
        // An empty card: the root has no record until something is written.
        if (!cardFolder.empty())
            return nullptr;
        return &views_[key];
    }
    FolderView& view = views_[key];
    const std::string folderPath = record->RelativePath();
    PcNameClaims claims;
    for (const auto& entry : record->entries) {
        const std::string cardPath = folderPath + "\\" + entry->cFileName;
        std::string pcName, shown;
        // An entry whose name has no PC form, or which the claims refuse, is left out of the view
        // and recorded as hidden.
        if (!cardpath::ToPcName(entry->cFileName, pcName) ||
            !claims.Claim(std::string(), pcName, entry->IsDirectory(), shown)) {
            hidden_.push_back(cardPath);
            continue;
        }
        // The index is taken before push_back, so it is the position the new node gets.
        view.byName.emplace(PcNameClaims::Folded(shown), view.nodes.size());
        view.nodes.push_back(CardFsNode{shown, cardPath, *entry});
    }
    return &view;
}

const CardFsNode* CardFsCache::Find(const std::string& pcPath)
{
    const CardFsNode* node = &root_;
    for (const std::string& part : PcComponents(pcPath)) {
        if (!node->IsDirectory())
            return nullptr;
        FolderView* view = View(node->cardPath);
        if (view == nullptr)
            return nullptr;
        // The part is folded the same way as the stored names, so the look-up ignores ASCII case.
        const auto it = view->byName.find(PcNameClaims::Folded(part));
        if (it == view->byName.end())
            return nullptr;
        node = &view->nodes[it->second];
    }
    return node;
}

const std::vector<CardFsNode>* CardFsCache::List(const std::string& pcPath)
{
    const CardFsNode* node = Find(pcPath);
    if (node == nullptr || !node->IsDirectory())
        return nullptr;
    FolderView* view = View(node->cardPath);
    return view != nullptr ? &view->nodes : nullptr;
}

std::vector<std::string> CardFsCache::CardNames(const std::string& cardFolder)
{
    std::vector<std::string> names;
    if (CardFolder* record = folders_.FindFolder(cardFolder))
        for (const auto& entry : record->entries)
            names.push_back(entry->cFileName);
    return names;
}

uint64_t CardFsCache::UsedBytes(uint64_t cluster) const
{
    // A cluster of 0 is treated as 1 so that the division cannot be by zero.
    if (cluster == 0)
        cluster = 1;
    uint64_t used = 0;
    for (int i = 0; i < folders_.CardFolderCount; ++i)
        if (const CardFolder* record = folders_.Slot(i))
            for (const auto& entry : record->entries)
                if (!entry->IsDirectory())
                    used += (entry->FileSize() + cluster - 1) / cluster * cluster;
    return used;
}

}  // namespace talvix
