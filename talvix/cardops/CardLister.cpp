#include "talvix/cardops/CardLister.h"

#include "platform/Cp932.h"
#include "platform/FindData.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardTempFiles.h"
#include "talvix/filexfer/FileOpe.h"

namespace talvix {

using platform::FindData;

CardLister::CardLister(CardSession& session) : s_(session) {}

void CardLister::StartListing()
{
    s_.RunAndWait([this] { Find_Th(); });
}

bool CardLister::Aborted() const
{
    return s_.flags.listingAbort.load();
}

void CardLister::Find_Th()
{
    s_.CardStatus = ST_OK;
    if (s_.OpenTransfer(s_.flags.listingAbort)) {
        s_.ReadVolume();
        if (Aborted())
            s_.CardStatus = ST_ABORT;
        else if (ListCard() && Aborted())
            s_.CardStatus = ST_ABORT;
    }
    s_.LeaveTransfer();
}

bool CardLister::ListCard()
{
    s_.folders.Clear();
    nextSlot_ = 1;
    foldersRead_ = 1;
    steps_ = 0;
    if (ReadFolder(0, 0, cardpath::kDrive) > 0) {
        ReadSubfolders(0);
        s_.folders.CardFolderCount = nextSlot_;
        return true;
    }
    // An empty card: the root record stays in slot 0 with no entries.
    s_.folders.CardFolderCount = 0;
    return false;
}

namespace {

bool Kept(const FindData& e)
{
    if (e.cFileName == "." || e.cFileName == "..")
        return false;
    // A temporary of an interrupted write is no file of the user's.
    if (!e.IsDirectory() && CardTempFiles::IsOurs(e.cFileName))
        return false;
    constexpr uint32_t hidden =
        platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_VOLUME;
    return (e.dwFileAttributes & hidden) == 0;
}

}  // namespace

bool CardLister::Failed() const
{
    const uint32_t status = s_.CardStatus;
    return status != ST_OK && status != ST_FOLDERLIMIT;
}

void CardLister::Fail(uint32_t status)
{
    s_.Fail(status);
}

void CardLister::NoteFolderLimit(const std::string& path)
{
    // The first folder that could not be read whole is the one reported;
    // a failure of the line outranks it.
    if (s_.CardStatus != ST_OK)
        return;
    const std::string drive = cardpath::kDrive;
    s_.Fail(ST_FOLDERLIMIT, path.compare(0, drive.size(), drive) == 0 ? path.substr(drive.size()) : path);
}

int CardLister::ReadFolder(int slot, uint16_t level, const std::string& path)
{
    FileOpe& ope = *s_.ope;
    // Every entry taken from this folder's search so far, kept or not, in
    // the card's order: a search started again must give them again.
    std::vector<std::string> taken;
    CardFolder* record = nullptr;
    int restarts = 0;
    for (;;) {
        FindData fd;
        int handle = 0;
        const XferOutcome first = ope.FindFirst(0, path + "\\*.*", &fd, handle);
        if (handle == 0) {
            if (!first)
                Fail(ComErr(restarts ? CMD_FIND_NEXT : CMD_FIND_FIRST));
            else if (!taken.empty())
                Fail(ComErr(CMD_FIND_NEXT));  // the folder changed under the search
            else
                s_.folders.Create(slot, level, path);  // an empty folder, not a failure
            break;
        }
        if (record == nullptr)
            record = s_.folders.Create(slot, level, path);
        size_t index = 0;
        bool restart = false;
        for (;;) {
            if (Aborted()) {
                Fail(ST_ABORT);
                break;
            }
            if (index < taken.size()) {
                // Again an entry taken before the restart: it must be the same.
                if (fd.cFileName != taken[index]) {
                    Fail(ComErr(CMD_FIND_NEXT));
                    break;
                }
            } else {
                taken.push_back(fd.cFileName);
                if (Kept(fd))
                    record->Add(fd);
            }
            ++index;
            ++steps_;
            bool more = false;
            const XferOutcome next = ope.FindNext(handle, &fd, more);
            if (next && !more) {
                if (index < taken.size())
                    Fail(ComErr(CMD_FIND_NEXT));  // fewer entries than before
                break;
            }
            // One more entry is there. Entries that are left out count as
            // well: a device that answers hidden or "." entries without end
            // must not keep the walk going.
            if (more && (index >= limits.folderSteps || steps_ >= limits.cardSteps)) {
                record->listed = false;
                NoteFolderLimit(path);
                break;
            }
            if (!next) {
                // The device may have moved its search on without the reply
                // reaching us: never go on past a gap. Search again from the
                // start and skip what was taken, a bounded number of times.
                if (restarts < kMaxRestarts) {
                    ++restarts;
                    restart = true;
                } else {
                    Fail(ComErr(CMD_FIND_NEXT));
                }
                break;
            }
        }
        ope.FindClose(handle);
        if (!restart)
            break;
    }
    if (Failed())
        return 0;
    const CardFolder* done = s_.folders.Slot(slot);
    return done ? done->count() : 0;
}

bool CardLister::ReadSubfolders(int slot)
{
    CardFolder* record = s_.folders.Slot(slot);
    if (record == nullptr)
        return true;
    for (size_t i = 0; i < record->entries.size(); ++i) {
        const FindData& e = *record->entries[i];
        // A folder whose name holds a separator (or is empty) cannot be named
        // by a path: "M:\\X\\SUB" would search, and its record would stand for,
        // another folder. It stays an entry of its parent, unread.
        if (!e.IsDirectory() || cardpath::IsUnsafeName(e.cFileName))
            continue;
        const std::string path = record->path + "\\" + e.cFileName;
        const uint16_t level = static_cast<uint16_t>(record->level + 1);
        if (OutOfFolders()) {
            // Past a guard: the folder is not read. Its record says so, so
            // that nothing takes it for an empty folder.
            s_.folders.Create(nextSlot_++, level, path)->listed = false;
            NoteFolderLimit(path);
            continue;
        }
        ++foldersRead_;
        const int newSlot = nextSlot_++;
        if (ReadFolder(newSlot, level, path) > 0 && !ReadSubfolders(newSlot))
            return false;
        if (Aborted()) {
            Fail(ST_ABORT);
            return false;
        }
    }
    return true;
}

bool CardLister::OutOfFolders() const
{
    return foldersRead_ >= limits.folders || steps_ >= limits.cardSteps;
}

bool CardLister::LoadDummyCard()
{
    s_.folders.Clear();
    nextSlot_ = 1;
    const std::string pc = s_.programPath + "MMC";
    if (ReadDummyFolder(0, 0, cardpath::kDrive, pc) < 0)
        return false;
    ReadDummySubfolders(0, pc);
    s_.folders.CardFolderCount = nextSlot_;
    return true;
}

// The PC folder's entries, all but "." and ".." (no attribute filter), with
// the card form of each name: the 8.3 alias when the PC name needs one,
// else the name in CP932. -1 when the folder cannot be read (no record).
int CardLister::ReadDummyFolder(int slot, uint16_t level, const std::string& cardPath, const std::string& pcPath)
{
    platform::FindFile find;
    FindData fd;
    bool more = find.First(pcPath + "/*.*", fd);
    if (!more && !find.IsOpen()) {
        platform::FindData probe;
        if (!platform::GetFindData(pcPath, probe) || !probe.IsDirectory())
            return -1;
    }
    CardFolder* record = s_.folders.Create(slot, level, cardPath);
    if (record == nullptr)
        return -1;
    for (; more; more = find.Next(fd)) {
        if (fd.cFileName == "." || fd.cFileName == "..")
            continue;
        FindData entry = fd;
        entry.cFileName = fd.cAlternateFileName.empty() ? platform::ToCp932(fd.cFileName) : fd.cAlternateFileName;
        entry.cAlternateFileName.clear();
        record->Add(entry);
    }
    return record->count();
}

void CardLister::ReadDummySubfolders(int slot, const std::string& pcPath)
{
    CardFolder* record = s_.folders.Slot(slot);
    if (record == nullptr)
        return;
    for (size_t i = 0; i < record->entries.size(); ++i) {
        const FindData& e = *record->entries[i];
        if (!e.IsDirectory())
            continue;
        if (static_cast<size_t>(nextSlot_) >= limits.folders)
            return;
        std::string pcName;
        if (!platform::ResolvePcName(pcPath, platform::ToUtf8(e.cFileName), pcName))
            continue;
        const std::string childPc = pcPath + "/" + pcName;
        const int newSlot = nextSlot_;
        const int n = ReadDummyFolder(newSlot, static_cast<uint16_t>(record->level + 1),
                                      record->path + "\\" + e.cFileName, childPc);
        if (n < 0)
            continue;  // cannot be read: no record, no slot
        ++nextSlot_;
        if (n > 0)
            ReadDummySubfolders(newSlot, childPc);
    }
}

}  // namespace talvix
