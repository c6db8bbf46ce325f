/*
 * Keeps the in-memory model of the card's folders. `slots_` owns one record per folder. Records
 * taken out by RemoveFolder move to `removed_` and stay alive until Clear, so pointers into them
 * remain valid. FindFolder looks folders up through `byPath_`, an index keyed by upper-cased
 * relative path that is rebuilt whenever `indexedCount_` differs from CardFolderCount. Create,
 * RemoveFolder, ApplyRename and Clear set `indexedCount_` to -1 so the next lookup rebuilds the
 * index. ApplyRename and AddFolder keep the records in step with renames and new folders made on
 * the card.
 */
#include "talvix/cardops/CardFolders.h"

#include "talvix/cardops/CardPath.h"

#include <algorithm>
#include <set>

namespace talvix {

bool CardFolder::Add(const platform::FindData& entry)
{
    // The entry is copied to the heap, so its address stays fixed when `entries` reallocates; list
    // items point at it.
    entries.push_back(std::make_unique<platform::FindData>(entry));
    return true;
}

platform::FindData* CardFolder::Entry(const std::string& name)
{
    for (auto& e : entries)
        if (e->cFileName == name)
            return e.get();
    return nullptr;
}

std::string CardFolder::RelativePath() const
{
    return cardpath::LastComponents(path, level);
}

void CardFolders::Clear()
{
    slots_.clear();
    removed_.clear();
    byPath_.clear();
    // -1 never equals a count, so the next FindFolder rebuilds the index.
    indexedCount_ = -1;
    CardFolderCount = 0;
}

CardFolder* CardFolders::Slot(int slot)
{
    if (slot < 0 || static_cast<size_t>(slot) >= slots_.size())
        return nullptr;
    return slots_[static_cast<size_t>(slot)].get();
}

const CardFolder* CardFolders::Slot(int slot) const
{
    if (slot < 0 || static_cast<size_t>(slot) >= slots_.size())
        return nullptr;
    return slots_[static_cast<size_t>(slot)].get();
}

CardFolder* CardFolders::Create(int slot, uint16_t level, const std::string& path)
{
    if (slot < 0)
        return nullptr;
    // Slots between the old size and `slot` stay null, and Slot returns null for them.
    if (static_cast<size_t>(slot) >= slots_.size())
        slots_.resize(static_cast<size_t>(slot) + 1);
    // The record in this slot may now have a different path, so the index is dropped.
    indexedCount_ = -1;
    auto record = std::make_unique<CardFolder>();
    record->index = slot;
    record->level = level;
    record->path = path;
    slots_[static_cast<size_t>(slot)] = std::move(record);
    return slots_[static_cast<size_t>(slot)].get();
}

CardFolder* CardFolders::Append(uint16_t level, const std::string& path)
{
    // With CardFolderCount 3, the record goes to slot 3 and the count becomes 4.
    CardFolder* record = Create(CardFolderCount, level, path);
    ++CardFolderCount;
    return record;
}

bool CardFolders::RemoveFolder(const CardFolder* record)
{
    if (record == nullptr)
        return false;
    // Matches by pointer identity, and only among the counted records.
    for (int i = 0; i < CardFolderCount; ++i) {
        if (slots_[static_cast<size_t>(i)].get() != record)
            continue;
        // The record is moved aside before the erase, so its object and entries are not freed.
        removed_.push_back(std::move(slots_[static_cast<size_t>(i)]));
        slots_.erase(slots_.begin() + i);
        // Renumbers the records that shifted; if slot 5 was removed, the record from slot 6 now
        // has index 5.
        for (size_t j = static_cast<size_t>(i); j < slots_.size(); ++j)
            if (slots_[j])
                slots_[j]->index = static_cast<int32_t>(j);
        indexedCount_ = -1;
        --CardFolderCount;
        return true;
    }
    return false;
}

CardFolder* CardFolders::EnsureRoot()
{
    // Once folders are counted, the root is whichever record has the empty relative path.
    if (CardFolderCount > 0)
        return FindFolder("");
    CardFolder* root = Slot(0);
    // Reuses the root left in slot 0 by the listing of an empty card; otherwise it makes a new one
    // at the drive path.
    if (root == nullptr || root->level != 0)
        root = Create(0, 0, cardpath::kDrive);
    CardFolderCount = 1;
    return root;
}

CardFolder* CardFolders::FindFolder(const std::string& relative)
{
    if (indexedCount_ != CardFolderCount) {
        byPath_.clear();
        // emplace keeps the existing mapping, so the lowest slot wins when two paths differ only
        // in case.
        for (int i = 0; i < CardFolderCount; ++i)
            if (const CardFolder* record = Slot(i))
                byPath_.emplace(cardpath::Upper(record->RelativePath()), i);  // the first one stays
        indexedCount_ = CardFolderCount;
    }
    const auto it = byPath_.find(cardpath::Upper(relative));
    return it == byPath_.end() ? nullptr : Slot(it->second);
}

const CardFolder* CardFolders::UnlistedFolder(const std::string& relative)
{
    std::string path = relative;
    // Tries the path itself first, then each parent. The first record found decides, so a listed
    // inner folder answers null even when an outer folder was not listed.
    for (;;) {
        if (const CardFolder* record = FindFolder(path))
            return record->listed ? nullptr : record;
        // The empty path is the root; once it has been tried, there is nowhere further to climb.
        if (path.empty())
            return nullptr;
        path = cardpath::Parent(path);
    }
}

std::vector<std::string> CardFolders::UnlistedFolders() const
{
    std::vector<std::string> out;
    for (int i = 0; i < CardFolderCount; ++i)
        if (const CardFolder* record = Slot(i); record != nullptr && !record->listed)
            out.push_back(record->RelativePath());
    return out;
}

platform::FindData* CardFolders::FindCardEntry(const std::string& relative)
{
    for (int i = 0; i < CardFolderCount; ++i) {
        CardFolder* record = Slot(i);
        if (record == nullptr)
            continue;
        const std::string base = record->RelativePath() + "\\";
        // Skips records whose path plus "\" is not an exact prefix of `relative`.
        if (relative.compare(0, base.size(), base) != 0)
            continue;
        for (auto& e : record->entries)
            if (base + e->cFileName == relative)
                return e.get();
    }
    return nullptr;
}

int CardFolders::IndexInFolder(const CardFolder* record, const std::string& path)
{
    // Returns 0 rather than -1 here, so a missing record is not reported as "not found".
    if (record == nullptr)
        return 0;
    const std::string wanted = cardpath::Upper(cardpath::LastComponent(path));
    for (size_t i = 0; i < record->entries.size(); ++i)
        if (cardpath::Upper(record->entries[i]->cFileName) == wanted)
            return static_cast<int>(i);
    return -1;
}

bool CardFolders::RemoveEntry(CardFolder* record, const std::string& name)
{
    if (record == nullptr)
        return false;
    const std::string wanted = cardpath::Upper(name);
    for (auto it = record->entries.begin(); it != record->entries.end(); ++it) {
        if (cardpath::Upper((*it)->cFileName) == wanted) {
            record->entries.erase(it);
            return true;
        }
    }
    return false;
}

void CardFolders::ApplyRename(const std::string& parent, const std::string& oldName, const std::string& newName)
{
    const std::string renamed = parent + oldName;
    // The number of components in `parent` is the position of the renamed name in the split path
    // of every folder below it.
    const size_t index = cardpath::Split(parent).size();
    for (int i = 0; i < CardFolderCount; ++i) {
        CardFolder* record = Slot(i);
        if (record == nullptr)
            continue;
        const std::string relative = record->RelativePath();
        // The parent's record keeps the entry itself, so only that entry's name changes.
        if (relative + "\\" == parent) {
            if (platform::FindData* e = record->Entry(oldName))
                e->cFileName = newName;
        } else if (relative == renamed || relative.compare(0, renamed.size() + 1, renamed + "\\") == 0) {
            std::vector<std::string> parts = cardpath::Split(relative);
            if (index >= parts.size())
                continue;
            parts[index] = newName;
            // The path is rebuilt with the "M:" prefix only when the record had it, so that
            // RelativePath still takes the right components.
            const bool drive = record->path.compare(0, 2, cardpath::kDrive) == 0;
            std::string path = drive ? cardpath::kDrive : "";
            for (const std::string& p : parts)
                path += "\\" + p;
            record->path = path;
            indexedCount_ = -1;
        }
    }
}

CardFolders::NewFolder CardFolders::AddFolder(CardFolder& parent, const std::string& name,
                                              const platform::FileTime& time)
{
    NewFolder made;
    platform::FindData entry;
    entry.cFileName = name;
    entry.dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
    entry.ftCreationTime = entry.ftLastAccessTime = entry.ftLastWriteTime = time;
    parent.Add(entry);
    // Add always appends, so the last entry is the one just added.
    made.entry = parent.entries.back().get();
    made.record = Append(static_cast<uint16_t>(parent.level + 1), parent.path + "\\" + name);
    return made;
}

std::vector<CardFolders::Child> CardFolders::Children(const CardFolder& record)
{
    std::vector<Child> children;
    std::set<std::string> seen;
    const std::string base = record.RelativePath();
    for (const auto& e : record.entries) {
        // Files are skipped, and a second folder entry with the same exact name adds no second
        // child.
        if (!e->IsDirectory() || !seen.insert(e->cFileName).second)
            continue;
        Child c;
        c.name = e->cFileName;
        c.relative = base + "\\" + e->cFileName;
        children.push_back(std::move(c));
    }
    // Byte order, as the tree sorts its nodes.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        return std::lexicographical_compare(
            a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    // Records are looked up after sorting; FindFolder ignores ASCII case, so a record is found
    // even when the case differs.
    for (Child& c : children)
        c.record = FindFolder(c.relative);
    return children;
}

}  // namespace talvix
