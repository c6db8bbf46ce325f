#include "talvix/cardops/CardEditor.h"

#include "platform/FileTime.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardProbe.h"
#include "talvix/cardops/ReadOnlyAsker.h"
#include "talvix/filexfer/FileOpe.h"

#include <algorithm>

namespace talvix {

using platform::FindData;

CardEditor::CardEditor(CardSession& session) : s_(session) {}

void CardEditor::ClearDelList()
{
    DelList.clear();
    Skipped.clear();
    skippedIn_.clear();
    s_.SetResult({});  // not a status an earlier listing left
}

void CardEditor::Add(tagDEL_LIST entry)
{
    DelList.push_back(std::move(entry));
}

bool CardEditor::Fail()
{
    DelList.clear();
    return false;
}

bool CardEditor::Unlisted(const std::string& relative)
{
    const CardFolder* unlisted = s_.folders.UnlistedFolder(relative);
    if (unlisted == nullptr)
        return false;
    s_.Fail(ST_FOLDERLIMIT, unlisted->RelativePath());
    return true;
}

namespace {

bool ReadOnly(const FindData& e)
{
    return (e.dwFileAttributes & platform::FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

bool CardEditor::BuildDelListFromList(const std::vector<ListSelection>& selected, const std::string& treeFolder)
{
    CardFolder* record = s_.folders.FindFolder(treeFolder);
    for (const ListSelection& sel : selected) {
        if (sel.entry == nullptr)
            continue;
        const FindData& e = *sel.entry;
        if (cardpath::IsUnsafeName(e.cFileName)) {
            Skipped.push_back(treeFolder + "\\" + e.cFileName);
            skippedIn_.push_back(treeFolder);
            continue;
        }
        if (ReadOnly(e)) {
            const ReadOnlyAsker::Answer a =
                s_.readOnlyAsker ? s_.readOnlyAsker->AskReadOnlyDelete(e.cFileName, true) : ReadOnlyAsker::No;
            if (a == ReadOnlyAsker::Cancel)
                return Fail();
            if (a == ReadOnlyAsker::No)
                continue;
        }
        const std::string path = treeFolder + "\\" + e.cFileName;
        if (e.IsDirectory()) {
            CardFolder* child = s_.folders.FindFolder(path);
            if (!AddTree(path, child ? child->node : nullptr, sel.item, &e))
                return false;
            continue;
        }
        tagDEL_LIST d;
        d.path = path;
        d.item = sel.item;
        d.folder = record;
        d.index = CardFolders::IndexInFolder(record, path);
        d.isFile = 1;
        d.clearReadOnly = ReadOnly(e);
        d.attributes = static_cast<uint8_t>(e.dwFileAttributes);
        Add(std::move(d));
    }
    return true;
}

bool CardEditor::BuildDelListFromTree(const std::string& folder, TreeNode node, ListItem item)
{
    if (Unlisted(folder))
        return Fail();
    // The folder itself is asked about as the read-only entries in it are:
    // the card refuses to delete it while it is read-only.
    const FindData* own = s_.folders.FindCardEntry(folder);
    if (own != nullptr && ReadOnly(*own) &&
        (s_.readOnlyAsker == nullptr ||
         s_.readOnlyAsker->AskReadOnlyDelete(own->cFileName, false) == ReadOnlyAsker::Cancel))
        return Fail();
    return AddTree(folder, node, item, own);
}

bool CardEditor::AddTree(const std::string& folder, TreeNode node, ListItem item, const FindData* own)
{
    // Deleting a folder the listing did not read whole would leave what it
    // did not read (and the folder) on the card.
    if (Unlisted(folder))
        return Fail();
    CardFolder* parent = s_.folders.FindFolder(cardpath::Parent(folder));
    CardFolder* record = s_.folders.FindFolder(folder);
    tagDEL_LIST self;
    self.path = folder;
    self.node = node;
    self.item = item;
    self.folder = parent;
    self.index = CardFolders::IndexInFolder(parent, folder);
    self.isFile = 0;
    // Its read-only question was answered before it got here.
    if (own != nullptr) {
        self.clearReadOnly = ReadOnly(*own);
        self.attributes = static_cast<uint8_t>(own->dwFileAttributes);
    }
    Add(std::move(self));
    if (record == nullptr)
        return true;

    for (size_t i = 0; i < record->entries.size(); ++i) {
        const FindData& e = *record->entries[i];
        if (cardpath::IsUnsafeName(e.cFileName)) {
            // A subfolder of such a name is left out with everything in it.
            Skipped.push_back(folder + "\\" + e.cFileName);
            skippedIn_.push_back(folder);
            continue;
        }
        if (ReadOnly(e)) {
            const ReadOnlyAsker::Answer a =
                s_.readOnlyAsker ? s_.readOnlyAsker->AskReadOnlyDelete(e.cFileName, false) : ReadOnlyAsker::Cancel;
            if (a == ReadOnlyAsker::Cancel)
                return Fail();
        }
        if (e.IsDirectory())
            continue;
        tagDEL_LIST d;
        d.path = folder + "\\" + e.cFileName;
        d.folder = record;
        d.index = static_cast<int>(i);
        d.isFile = 1;
        d.clearReadOnly = ReadOnly(e);
        d.attributes = static_cast<uint8_t>(e.dwFileAttributes);
        Add(std::move(d));
    }
    for (const CardFolders::Child& child : s_.folders.Children(*record)) {
        if (cardpath::IsUnsafeName(child.name))
            continue;
        const int at = CardFolders::IndexInFolder(record, child.relative);
        const FindData* entry = at >= 0 ? record->entries[static_cast<size_t>(at)].get() : nullptr;
        if (!AddTree(child.relative, child.record ? child.record->node : nullptr, nullptr, entry))
            return false;
    }
    return true;
}

void CardEditor::Forget(const tagDEL_LIST& entry)
{
    CardFolders::RemoveEntry(entry.folder, cardpath::LastComponent(entry.path));
    if (!entry.isFile)
        s_.folders.RemoveFolder(s_.folders.FindFolder(entry.path));
}

void CardEditor::StartDelete()
{
    s_.Start([this] { Delete_Th(); });
}

void CardEditor::DeleteAndWait()
{
    s_.RunAndWait([this] { Delete_Th(); });
}

void CardEditor::StartMakeDir(const std::string& relative, const uint16_t times[6])
{
    MakeDirPath = cardpath::Full(relative);
    std::copy(times, times + 6, MakeDirTimes);
    if (Unlisted(cardpath::Parent(relative)))
        return;
    s_.RunAndWait([this] { MakeDir_Th(); });
}

void CardEditor::StartRename(const std::string& fromRelative, const std::string& toRelative)
{
    RenameFrom = cardpath::Full(fromRelative);
    RenameTo = cardpath::Full(toRelative);
    if (Unlisted(cardpath::Parent(toRelative)))
        return;
    s_.RunAndWait([this] { Rename_Th(); });
}

bool CardEditor::Open()
{
    s_.SetResult({});
    if (s_.dummyMode)
        return !StopAsked();
    if (!s_.OpenTransfer(s_.flags.waitAbort))
        return false;
    // A locked card gets no changing command at all.
    if (CardProbe::Locked(s_.ope->status())) {
        s_.CardStatus = ST_LOCKED;
        return false;
    }
    return !StopAsked();
}

bool CardEditor::StopAsked()
{
    if (!s_.flags.waitAbort)
        return false;
    s_.CardStatus = ST_ABORT;
    return true;
}

void CardEditor::Close()
{
    if (!s_.dummyMode)
        s_.LeaveTransfer();
}

bool CardEditor::DeleteEntry(const tagDEL_LIST& entry, uint32_t& failure)
{
    const std::string full = cardpath::Full(entry.path);
    // The bits SET ATTRIBUTES can set: read-only, hidden, system, archive.
    constexpr uint8_t kSettable = platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
                                  platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE;
    const uint8_t listed = entry.attributes & kSettable;
    if (entry.clearReadOnly) {
        // The device refuses to delete a read-only entry.
        const XferOutcome cleared =
            s_.ope->SetAttributes(static_cast<uint8_t>(listed & ~platform::FILE_ATTRIBUTE_READONLY), full);
        if (!cleared) {
            failure = CardSession::CommandFailure(CMD_SET_ATTRIBUTES, cleared);
            return false;
        }
    }
    bool stays = false;
    if (DeleteOnCard(full, failure, stays))
        return true;
    // An entry that stays keeps its attributes (as far as the card lets).
    if (entry.clearReadOnly && stays)
        s_.ope->SetAttributes(listed, full);
    return false;
}

bool CardEditor::DeleteOnCard(const std::string& full, uint32_t& failure, bool& stays)
{
    const XferOutcome deleted = s_.ope->Delete(full);
    if (deleted)
        return true;
    failure = CardSession::CommandFailure(CMD_DELETE, deleted);
    // A refusal the device answered is a refusal: the entry stays (a search
    // may not find every entry a listing shows, so it is not asked).
    if ((failure & 0xFF) == ST_REFUSED) {
        stays = true;
        return false;
    }
    // The reply may have been lost after the entry was deleted, and a resend
    // is then refused: the card tells whether the entry is gone.
    const CardProbe::State now = CardProbe::Look(*s_.ope, full);
    stays = now == CardProbe::State::Present;
    return now == CardProbe::State::Absent;
}

void CardEditor::Delete_Th()
{
    // Entries whose names cannot be sent stay, and so do the folders that
    // hold them: no DELETE is sent for those folders.
    NotDeleted.clear();
    for (size_t i = 0; i < Skipped.size(); ++i)
        NotDeleted.push_back(
            {Skipped[i], ST_OK, true, i < skippedIn_.size() ? skippedIn_[i] : cardpath::Parent(Skipped[i])});
    bool open = Open();
    // Every file from the last to the first, then every folder from the last
    // to the first: the list is in pre-order, so each folder is empty by then.
    // An entry the device refuses stays and the delete goes on; a folder
    // that still holds something is not sent. A failed line ends it.
    for (int pass = 0; open && pass < 2; ++pass) {
        const bool files = pass == 0;
        for (auto it = DelList.rbegin(); it != DelList.rend(); ++it) {
            if ((it->isFile != 0) != files)
                continue;
            if (StopAsked()) {
                open = false;
                break;
            }
            if (!files && HoldsKept(it->path)) {
                NotDeleted.push_back({it->path, ST_OK, false, {}});
                continue;
            }
            uint32_t failure = ComErr(CMD_DELETE);
            if (!s_.dummyMode && !DeleteEntry(*it, failure)) {
                if ((failure & 0xFF) == ST_REFUSED) {
                    NotDeleted.push_back({it->path, failure, false, {}});
                    continue;
                }
                s_.Fail(failure, it->path);
                open = false;
                break;
            }
            const tagDEL_LIST& done = *it;
            CardViewSink& view = s_.View();
            view.Apply([this, &view, &done, files] {
                if (done.item != nullptr)
                    view.RemoveListItem(done.item);
                if (!files && done.node != nullptr)
                    view.RemoveTreeNode(done.node);
                Forget(done);
            });
        }
    }
    // Refusals are told once the rest is done: the first names the cause.
    if (s_.CardStatus == ST_OK) {
        for (const Kept& kept : NotDeleted) {
            if (kept.status != ST_OK) {
                s_.Fail(kept.status, kept.path);
                break;
            }
        }
    }
    Close();
}

bool CardEditor::HoldsKept(const std::string& folder) const
{
    const auto within = [&folder](const std::string& path, bool self) {
        if (path.size() == folder.size())
            return self && path == folder;
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
               path[folder.size()] == '\\';
    };
    for (const Kept& kept : NotDeleted)
        if (kept.badName ? within(kept.in, true) : within(kept.path, false))
            return true;
    return false;
}

void CardEditor::MakeDir_Th()
{
    if (Open() && !s_.dummyMode) {
        // A failure is about the folder being made.
        const std::string item = MakeDirPath.substr(std::string(cardpath::kDrive).size());
        FileOpe& ope = *s_.ope;
        // What the path holds before, so that a folder found there after a
        // failed MAKE DIR is known to be the one just made.
        switch (CardProbe::Look(ope, MakeDirPath)) {
        case CardProbe::State::Unknown:
            s_.CardStatus = ComErr(CMD_FIND_FIRST);
            break;
        case CardProbe::State::Present:
            // There is an entry of that name: the card would refuse.
            s_.CardStatus = ComErr(CMD_MAKE_DIR);
            break;
        case CardProbe::State::Absent: {
            platform::FindData made;
            const XferOutcome madeDir = ope.MakeDir(MakeDirPath);
            if (!madeDir) {
                const uint32_t failure = CardSession::CommandFailure(CMD_MAKE_DIR, madeDir);
                if (CardProbe::Look(ope, MakeDirPath, &made) != CardProbe::State::Present || !made.IsDirectory()) {
                    s_.CardStatus = failure;
                    break;
                }
            }
            const uint16_t* t = MakeDirTimes;
            if (!ope.SetDateTime(MakeDirPath, {t[0], t[1]}, {t[2], t[3]}, {t[4], t[5]}))
                s_.CardStatus = ComErr(CMD_SET_DATE_TIME);
            break;
        }
        }
        s_.NameFailedItem(item);
    }
    Close();
}

void CardEditor::Rename_Th()
{
    if (Open() && !s_.dummyMode) {
        // A failure is about the entry being renamed.
        const std::string item = RenameFrom.substr(std::string(cardpath::kDrive).size());
        FileOpe& ope = *s_.ope;
        // The entry before, to know it again under its new name should the
        // reply to RENAME be lost.
        platform::FindData before;
        const CardProbe::State had = CardProbe::Look(ope, RenameFrom, &before);
        if (had == CardProbe::State::Unknown) {
            s_.CardStatus = ComErr(CMD_FIND_FIRST);
        } else if (const XferOutcome renamed = ope.Rename(RenameFrom, RenameTo); !renamed) {
            const uint32_t failure = CardSession::CommandFailure(CMD_RENAME, renamed);
            if (!(had == CardProbe::State::Present && Renamed(before)))
                s_.CardStatus = failure;
        }
        s_.NameFailedItem(item);
    }
    Close();
}

bool CardEditor::Renamed(const platform::FindData& before)
{
    FileOpe& ope = *s_.ope;
    platform::FindData after;
    if (CardProbe::Look(ope, RenameTo, &after) != CardProbe::State::Present)
        return false;
    // The entry under the new name must be the one that had the old name:
    // same kind, size and time.
    if (after.IsDirectory() != before.IsDirectory() || after.nFileSizeLow != before.nFileSizeLow ||
        after.ftLastWriteTime.ticks != before.ftLastWriteTime.ticks)
        return false;
    // A rename that changes only letter case finds the entry under both
    // names; it is done when the card shows the new spelling.
    const std::string newName = cardpath::LastComponent(RenameTo.substr(2));
    if (cardpath::Upper(RenameFrom) == cardpath::Upper(RenameTo))
        return after.cFileName == newName;
    return cardpath::Upper(after.cFileName) == cardpath::Upper(newName) &&
           CardProbe::Look(ope, RenameFrom) == CardProbe::State::Absent;
}

void CardEditor::NowTimes(uint16_t times[6])
{
    platform::FileTime local;
    uint16_t date = (1 << 5) | 1, time = 0;
    if (platform::FileTimeToLocalFileTime(platform::GetSystemTimeAsFileTime(), local))
        platform::FileTimeToDosDateTime(local, date, time);
    for (int i = 0; i < 3; ++i) {
        times[2 * i] = date;
        times[2 * i + 1] = time;
    }
}

}  // namespace talvix
