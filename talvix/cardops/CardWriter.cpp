#include "talvix/cardops/CardWriter.h"

#include "platform/Cp932.h"
#include "platform/FileTime.h"
#include "platform/UniqueFd.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardProbe.h"
#include "talvix/cardops/CardTempFiles.h"
#include "talvix/cardops/CardViewSink.h"
#include "talvix/cardops/CopyProgressSink.h"
#include "talvix/cardops/OverwriteAsker.h"
#include "talvix/cardops/PartRecord.h"
#include "talvix/filexfer/FileOpe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace talvix {

using platform::FindData;

CardWriter::CardWriter(CardSession& session) : s_(session) {}

bool CardWriter::BuildWriteList(const std::vector<std::string>& dropNames, const std::string& dropFolder)
{
    StartList(dropFolder, OverwriteAsker::Yes);

    for (const std::string& name : dropNames) {
        std::string native = name;
        while (native.size() > 1 && native.back() == '/')
            native.pop_back();
        const size_t slash = native.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : native.substr(0, slash);
        const std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
        if (last.empty())
            continue;  // the file-system root, like a drive root
        platform::FindFile find;
        FindData fd;
        if (!find.First(native, fd))
            continue;
        const size_t first = WriteList.size();
        if (!AddWriteEntry(parent, dropFolder, 0, fd) || !CheckFits(first))
            return DropList();
    }
    return true;
}

bool CardWriter::BuildFileWrite(const std::string& pcPath, const std::string& cardPath,
                                const platform::FileTime& stamp)
{
    StartList(cardpath::Parent(cardPath), OverwriteAsker::YesToAll);
    struct stat st {};
    platform::FindFile find;
    FindData fd;
    int err = 0;
    if (::stat(pcPath.c_str(), &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (!find.First(pcPath, fd))
        err = ENOENT;
    if (err != 0) {
        s_.Fail(ST_PCFILE, pcPath, err);
        return false;
    }
    tagWRITE_LIST entry;
    entry.find = fd;
    entry.find.cFileName = cardPath.substr(cardPath.rfind('\\') + 1);
    entry.find.cAlternateFileName.clear();
    entry.find.ftCreationTime = entry.find.ftLastAccessTime = entry.find.ftLastWriteTime = stamp;
    entry.pcPath = pcPath;
    entry.cardPath = cardPath;
    WriteList.push_back(entry);
    WriteTotal = entry.find.FileSize();
    return CheckFits(0) || DropList();
}

void CardWriter::StartList(const std::string& dropFolder, int overwriteAnswer)
{
    WriteTotal = 0;
    WriteList.clear();
    OverwriteAnswer = overwriteAnswer;
    tooMany_ = false;
    DropFolder = dropFolder;
    s_.SetResult({});  // not a status an earlier listing left
}

bool CardWriter::DropList()
{
    if (tooMany_)
        s_.CardStatus = ST_TOOMANY;
    WriteList.clear();
    WriteTotal = 0;
    return false;
}

bool CardWriter::AddWriteEntry(const std::string& pcParent, const std::string& cardFolder, int depth,
                               const FindData& pcEntry)
{
    if (pcEntry.cFileName == "." || pcEntry.cFileName == "..")
        return true;
    tagWRITE_LIST entry;
    entry.find = pcEntry;
    // The card gets the 8.3 alias when the PC name needs one, else the name
    // itself, in CP932 either way. Linux cannot open a file by its alias, so
    // the PC path keeps the real name.
    entry.find.cFileName =
        pcEntry.cAlternateFileName.empty() ? platform::ToCp932(pcEntry.cFileName) : pcEntry.cAlternateFileName;
    entry.find.cAlternateFileName.clear();
    entry.pcPath = pcParent + "/" + pcEntry.cFileName;
    entry.cardPath = cardFolder + "\\" + entry.find.cFileName;
    entry.depth = depth;

    switch (AskOverwriteWrite(entry)) {
    case OverwriteAsker::Cancel:
        return false;
    case OverwriteAsker::No:
        return true;
    default:
        break;
    }
    WriteList.push_back(entry);
    if (entry.find.IsDirectory())
        return AddWriteFolder(entry.pcPath, entry.cardPath, depth + 1);
    WriteTotal += entry.find.FileSize();
    return true;
}

bool CardWriter::AddWriteFolder(const std::string& pcFolder, const std::string& cardFolder, int depth)
{
    platform::FindFile find;
    FindData fd;
    for (bool more = find.First(pcFolder + "/*.*", fd); more; more = find.Next(fd)) {
        // Unfinished copies from the card are no files of the folder.
        if (!fd.IsDirectory() && PartRecord::IsPartName(fd.cFileName))
            continue;
        if (!AddWriteEntry(pcFolder, cardFolder, depth, fd))
            return false;
    }
    return true;
}

void CardWriter::FreeWriteList()
{
    WriteList.clear();
    WriteList.shrink_to_fit();
}

int CardWriter::AskOverwriteWrite(const tagWRITE_LIST& entry)
{
    if (OverwriteAnswer == OverwriteAsker::YesToAll)
        return OverwriteAsker::YesToAll;
    const FindData* existing = s_.folders.FindCardEntry(entry.cardPath);
    if (existing == nullptr)
        return OverwriteAsker::Yes;
    OverwriteQuestion q;
    q.toCard = true;
    q.existingName = entry.cardPath;
    q.existing = *existing;
    q.iconPath = entry.pcPath;
    q.replacement = entry.find;
    OverwriteAnswer = s_.overwriteAsker ? s_.overwriteAsker->AskOverwrite(q) : OverwriteAsker::No;
    return OverwriteAnswer;
}

// Whether a name is taken in a folder the listing did not read whole is not
// known: a write into one is refused before it starts, rather than replacing
// a file nobody was asked about.
bool CardWriter::CheckFits(size_t first)
{
    CardFolders& t = s_.folders;
    if (!DropFolder.empty() && t.FindFolder(DropFolder) == nullptr && t.UnlistedFolder(DropFolder) == nullptr) {
        tooMany_ = true;  // the drop folder has no record
        return false;
    }
    for (size_t i = first; i < WriteList.size(); ++i) {
        if (const CardFolder* unlisted = t.UnlistedFolder(cardpath::Parent(WriteList[i].cardPath))) {
            s_.Fail(ST_FOLDERLIMIT, unlisted->RelativePath());
            return false;
        }
    }
    return true;
}

void CardWriter::StartWrite()
{
    s_.RunAndWait([this] { Write_Th(); });
}

void CardWriter::Write_Th()
{
    s_.SetResult({});
    s_.RunInTransfer(s_.flags.copyCancel, [this] { return WriteAll(); });
}

bool CardWriter::WriteAll()
{
    freeKnown_ = false;
    freeLeft_ = 0;
    cluster_ = 1;
    if (!s_.dummyMode) {
        // A locked card gets no changing command at all.
        if (CardProbe::Locked(s_.ope->status())) {
            s_.CardStatus = ST_LOCKED;
            return false;
        }
        uint32_t record[4] = {};
        if (s_.ope->GetFreeSpace(record)) {
            // Counted in 64 bits: a card with more than 4 GiB free must not
            // look nearly full, nor a big write look small.
            uint64_t free = uint64_t(record[0]) * record[1];
            if (free != 0 && record[2] > std::numeric_limits<uint64_t>::max() / free)
                free = std::numeric_limits<uint64_t>::max();
            else
                free *= record[2];
            if (WriteTotal > free) {
                s_.CardStatus = ST_CARDFULL;
                return false;
            }
            freeKnown_ = true;
            freeLeft_ = free;
            cluster_ = std::max<uint64_t>(uint64_t(record[1]) * record[2], 1);
        }
    }
    if (!s_.dummyMode) {
        // Temporaries an interrupted write left in the folders written into
        // go first (folders this write makes hold none).
        std::set<std::string> swept;
        for (const tagWRITE_LIST& e : WriteList) {
            const std::string folder = cardpath::Parent(e.cardPath);
            if ((folder == DropFolder || s_.folders.FindFolder(folder) != nullptr) &&
                swept.insert(cardpath::Upper(folder)).second)
                CardTempFiles::Sweep(*s_.ope, folder);
        }
    }
    for (const tagWRITE_LIST& e : WriteList) {
        if (!e.find.IsDirectory())
            continue;
        // Cancel is looked at before each folder too: the folders made so
        // far are whole and stay.
        if (s_.flags.copyCancel) {
            s_.CardStatus = ST_ABORT;
            return false;
        }
        if (!WriteFolder(e)) {
            s_.NameFailedItem(e.cardPath);
            return false;
        }
    }
    filesDone_ = 0;
    sent_ = 0;
    started_ = std::chrono::steady_clock::now();
    for (const tagWRITE_LIST& e : WriteList) {
        if (e.find.IsDirectory())
            continue;
        if (s_.flags.copyCancel) {
            s_.CardStatus = ST_ABORT;
            return false;
        }
        Progress(e.cardPath);
        if (!WriteFileEntry(e)) {
            s_.NameFailedItem(e.cardPath);
            return false;
        }
        filesDone_ += e.find.FileSize();
        Progress(e.cardPath);
    }
    return true;
}

double CardWriter::SecondsLeft(uint64_t done) const
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // Too early for a rate worth showing.
    if (sent_ == 0 || elapsed < 1.0)
        return -1;
    const uint64_t left = WriteTotal > done ? WriteTotal - done : 0;
    return static_cast<double>(left) * elapsed / static_cast<double>(sent_);
}

void CardWriter::Progress(const std::string& cardPath, uint64_t current)
{
    if (s_.progressSink == nullptr)
        return;
    const uint64_t done = filesDone_ + current;
    const int percent = WriteTotal == 0 ? 0 : static_cast<int>(std::min<uint64_t>(done * 100 / WriteTotal, 100));
    s_.progressSink->CopyProgressLeft(cardPath, percent, SecondsLeft(done));
}

namespace {

// The record a new entry goes into; the root of an empty card is counted first.
CardFolder* ParentRecord(CardFolders& folders, const std::string& cardPath)
{
    const std::string parent = cardpath::Parent(cardPath);
    return parent.empty() ? folders.EnsureRoot() : folders.FindFolder(parent);
}

// The folder-table entry for what was written: the card's attributes
// (`attributes`) and, like every card entry, local wall-clock times (the PC
// entry's times are UTC).
FindData CardEntry(const tagWRITE_LIST& written, uint32_t attributes)
{
    FindData shown = written.find;
    shown.dwFileAttributes = attributes;
    uint16_t times[6];
    CardWriter::CardTimes(written.find.ftCreationTime, times);
    platform::FileTime local;
    if (platform::DosDateTimeToFileTime(times[0], times[1], local))
        shown.ftCreationTime = shown.ftLastAccessTime = shown.ftLastWriteTime = local;
    return shown;
}

// Puts `entry` into `record`, replacing an entry of the same name.
bool PutEntry(CardFolder& record, const FindData& entry)
{
    if (FindData* existing = record.Entry(entry.cFileName)) {
        *existing = entry;
        return true;
    }
    return record.Add(entry);
}

}  // namespace

bool CardWriter::WriteFolder(const tagWRITE_LIST& entry)
{
    if (!s_.dummyMode && !s_.ope->MakeDir(cardpath::Full(entry.cardPath))) {
        // A folder the card holds already, which the user agreed to write
        // into, is refused by the device as existing: the write goes on into
        // it. Otherwise the card is asked: a lost reply, or the refused
        // resend of a MAKE DIR that was carried out, leaves the folder made.
        // Any other folder that cannot be made ends the write.
        const FindData* known = s_.folders.FindCardEntry(entry.cardPath);
        if (known == nullptr || !known->IsDirectory()) {
            FindData onCard;
            if (CardProbe::Look(*s_.ope, cardpath::Full(entry.cardPath), &onCard) != CardProbe::State::Present ||
                !onCard.IsDirectory()) {
                s_.CardStatus = ComErr(CMD_MAKE_DIR);
                return false;
            }
        }
    }
    if (freeLeft_ >= cluster_)
        freeLeft_ -= cluster_;
    bool ok = true;
    s_.View().Apply([this, &entry, &ok] { ok = AddFolderRecord(entry); });
    return ok;
}

bool CardWriter::AddFolderRecord(const tagWRITE_LIST& entry)
{
    if (s_.folders.FindFolder(entry.cardPath) != nullptr)
        return true;
    CardFolder* parent = ParentRecord(s_.folders, entry.cardPath);
    CardFolder* record = parent ? s_.folders.Append(static_cast<uint16_t>(cardpath::Depth(entry.cardPath)),
                                                    cardpath::Full(entry.cardPath))
                                : nullptr;
    if (record == nullptr) {
        s_.CardStatus = ST_TOOMANY;
        return false;
    }
    record->node = s_.View().AddFolderNode(*parent, *record);
    if (!PutEntry(*parent, CardEntry(entry, platform::FILE_ATTRIBUTE_DIRECTORY))) {
        s_.CardStatus = ST_TOOMANY;
        return false;
    }
    return true;
}

bool CardWriter::WriteFileEntry(const tagWRITE_LIST& entry)
{
    if (!WriteOneFile(entry))
        return false;
    bool ok = true;
    s_.View().Apply([this, &entry, &ok] { ok = AddFileEntry(entry); });
    return ok;
}

bool CardWriter::AddFileEntry(const tagWRITE_LIST& entry)
{
    CardFolder* parent = ParentRecord(s_.folders, entry.cardPath);
    // The table shows the entry as the card now holds it: archive, with the
    // local time the file was stamped with.
    if (parent == nullptr || !PutEntry(*parent, CardEntry(entry, platform::FILE_ATTRIBUTE_ARCHIVE))) {
        s_.CardStatus = ST_TOOMANY;
        return false;
    }
    return true;
}

bool CardWriter::PcFail(const tagWRITE_LIST& entry, int error)
{
    s_.Fail(ST_PCFILE, entry.pcPath, error);
    return false;
}

uint64_t CardWriter::OnCard(uint64_t size) const
{
    return (size + cluster_ - 1) / cluster_ * cluster_;
}

bool CardWriter::WriteOneFile(const tagWRITE_LIST& entry)
{
    if (s_.dummyMode)
        return true;

    // Without O_NONBLOCK a named pipe would hold the open until some other
    // program writes to it; only ordinary files are sent.
    const platform::UniqueFd file(open(entry.pcPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return PcFail(entry, errno);
    const int fd = file.get();
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return PcFail(entry, errno);
    if (!S_ISREG(st.st_mode))
        return PcFail(entry, EINVAL);

    if (entry.find.nFileSizeHigh != 0) {
        s_.CardStatus = ST_CARDFULL;  // no card file can be this big
        return false;
    }
    const uint32_t size = entry.find.nFileSizeLow;

    // Every file is written under a temporary name beside its place,
    // checked, and only then renamed to its own name, so that a failure, a
    // cancel or a killed program never leaves a cut-short file under the
    // real name, and an old file of that name stays whole until the new one
    // is complete. A replacement needs room for both; without it the old
    // file is written over, as agreed to.
    CardFolder* parent = s_.folders.FindFolder(cardpath::Parent(entry.cardPath));
    const int index = parent ? CardFolders::IndexInFolder(parent, entry.cardPath) : -1;
    const FindData* old = index >= 0 ? parent->entries[static_cast<size_t>(index)].get() : nullptr;
    const bool replacing = old != nullptr && !old->IsDirectory();
    const uint64_t oldOnCard = replacing ? OnCard(old->FileSize()) : 0;
    const bool viaTemp = !replacing || !freeKnown_ || freeLeft_ >= OnCard(size);

    std::string target = entry.cardPath;
    if (viaTemp && !TempName(entry.cardPath, target))
        return false;
    if (!SendFile(fd, entry, target, size, !viaTemp && replacing ? int64_t(old->nFileSizeLow) : -1))
        return false;
    if (viaTemp && !PutInPlace(target, entry.cardPath, size, replacing))
        return false;
    const uint64_t used = OnCard(size);
    freeLeft_ = freeLeft_ + oldOnCard >= used ? freeLeft_ + oldOnCard - used : 0;
    return true;
}

bool CardWriter::TempName(const std::string& cardPath, std::string& temp)
{
    const std::string folder = cardpath::Parent(cardPath);
    CardFolder* record = s_.folders.FindFolder(folder);
    for (int n = 0; n < 100; ++n) {
        const std::string name = CardTempFiles::Name(n);
        if (record != nullptr && CardFolders::IndexInFolder(record, folder + "\\" + name) >= 0)
            continue;
        // The table may be older than the card: the card has the last word.
        switch (CardProbe::Look(*s_.ope, cardpath::Full(folder + "\\" + name))) {
        case CardProbe::State::Absent:
            temp = folder + "\\" + name;
            return true;
        case CardProbe::State::Present:
            continue;
        case CardProbe::State::Unknown:
            s_.CardStatus = ComErr(CMD_FIND_FIRST);
            return false;
        }
    }
    s_.Fail(ComErr(CMD_OPEN), cardPath);
    return false;
}

void CardWriter::RemovePartial(const std::string& cardPath)
{
    const std::string full = cardpath::Full(cardPath);
    if (!s_.ope->Delete(full))
        CardProbe::Look(*s_.ope, full);  // nothing more can be done; the status says what failed
}

CardWriter::Match CardWriter::CompareOnCard(int fd, const std::string& full, uint32_t size)
{
    FileOpe& ope = *s_.ope;
    uint32_t handle = 0;
    ope.Open(full, kOpenRead, handle);
    if (handle == 0)
        return Match::Unknown;
    const uint32_t block = static_cast<uint32_t>(std::max(ope.BlockSize(), 1));
    std::vector<uint8_t> card(std::min(block, std::max<uint32_t>(size, 1)));
    std::vector<uint8_t> pc(card.size());
    const uint32_t step = static_cast<uint32_t>(card.size());
    Match result = Match::Same;
    for (uint32_t offset = 0; offset < size && result == Match::Same;) {
        if (s_.flags.copyCancel) {
            result = Match::Stopped;
            break;
        }
        const uint32_t want = std::min(step, size - offset);
        ssize_t n = pread(fd, pc.data(), want, offset);
        while (n < 0 && errno == EINTR)
            n = pread(fd, pc.data(), want, offset);
        if (n != static_cast<ssize_t>(want)) {
            pcErrno_ = n < 0 ? errno : EIO;
            result = Match::PcUnreadable;
            break;
        }
        // Bytes spoiled on the way back cannot turn into the right ones: one
        // read that matches shows the card holds them. A block that differs
        // is asked for again before the file is called wrong.
        bool same = false;
        for (int attempt = 0; attempt < kCompareReads && !same; ++attempt) {
            uint32_t count = 0;
            if (!ope.ReadBlock(handle, offset, want, card.data(), count) || count != want) {
                result = count == 0 ? Match::Unknown : Match::Differs;
                break;
            }
            same = std::memcmp(card.data(), pc.data(), want) == 0;
        }
        if (result == Match::Same && !same)
            result = Match::Differs;
        offset += want;
    }
    ope.Close(handle);
    return result;
}

bool CardWriter::SendFile(int fd, const tagWRITE_LIST& entry, const std::string& target, uint32_t size, int64_t oldSize)
{
    FileOpe& ope = *s_.ope;
    const std::string full = cardpath::Full(target);
    const uint64_t faultsAtStart = ope.faultCount();
    uint32_t handle = 0;
    XferOutcome opened = ope.Open(full, kOpenWrite, handle);
    if (handle == 0 && opened.replyLost && !s_.flags.copyCancel) {
        // The device may have opened the file on a handle we never heard of.
        // Ending the transfer mode closes every handle it holds; then the
        // OPEN is asked once more, on a device in a known state.
        s_.LeaveTransfer();
        if (!s_.OpenTransfer(s_.flags.copyCancel))
            return false;  // CardStatus says why the device could not be had again
        opened = ope.Open(full, kOpenWrite, handle);
    }
    if (!opened) {
        // No reply, or the device would not open the file: nothing may be
        // sent to a handle it never gave. An OPEN whose reply was lost (or
        // not understood) may have made or emptied the file; what it made
        // does not stay. A temporary name was free just before, so whatever
        // is there now came from this OPEN and is deleted without asking.
        s_.CardStatus = opened.status;
        if (target != entry.cardPath) {
            RemovePartial(target);
        } else if (opened.replyLost) {
            FindData onCard;
            if (CardProbe::Look(ope, full, &onCard) == CardProbe::State::Present && !onCard.IsDirectory() &&
                (oldSize < 0 || (onCard.nFileSizeLow == 0 && oldSize != 0)))
                RemovePartial(target);
        }
        return false;
    }
    // A WRITE DATA without an accepted reply may still have been carried
    // out: it ends the sending, but what it means is decided by what the
    // card then holds.
    bool dataFailed = false;
    std::vector<uint8_t> buffer(std::min<uint32_t>(size, kBlock));
    if (const XferOutcome begun = ope.WriteBegin(handle, 0, size); !begun) {
        s_.CardStatus = begun.status;
    } else {
        uint32_t offset = 0;
        while (offset < size) {
            // Cancel stops between blocks.
            if (s_.flags.copyCancel) {
                s_.CardStatus = ST_ABORT;
                break;
            }
            const uint32_t chunk = std::min<uint32_t>(size - offset, kBlock);
            ssize_t n = pread(fd, buffer.data(), chunk, offset);
            while (n < 0 && errno == EINTR)
                n = pread(fd, buffer.data(), chunk, offset);
            if (n != static_cast<ssize_t>(chunk)) {
                // Unreadable, or shorter than when it was listed.
                PcFail(entry, n < 0 ? errno : EIO);
                break;
            }
            if (!ope.WriteData(offset, chunk, buffer.data())) {
                dataFailed = true;
                break;
            }
            offset += chunk;
            sent_ += chunk;
            Progress(entry.cardPath, offset);
        }
    }
    // The result of CLOSE is not taken as the answer: a reply lost, or the
    // refused resend of a CLOSE the card carried out, says nothing about the
    // file. The size the card shows for it afterwards does.
    ope.Close(handle);
    if (s_.CardStatus != ST_OK) {
        RemovePartial(target);
        return false;
    }
    // What the card holds decides: the size it shows and, after a fault of
    // the link during this file or when asked to verify, every byte read
    // back.
    const uint32_t failed = dataFailed ? ComErr(CMD_WRITE_DATA) : ST_OK;
    FindData onCard;
    const CardProbe::State state = CardProbe::Look(ope, full, &onCard);
    uint32_t status = ST_OK;
    if (state == CardProbe::State::Unknown)
        status = failed != ST_OK ? failed : ComErr(CMD_FIND_FIRST);
    else if (state != CardProbe::State::Present || onCard.IsDirectory() || onCard.nFileSizeLow != size)
        status = failed != ST_OK ? failed : ST_VERIFY;
    else if (dataFailed || Verify || ope.faultCount() != faultsAtStart) {
        switch (CompareOnCard(fd, full, size)) {
        case Match::Same:
            break;
        case Match::Differs:
            status = failed != ST_OK ? failed : ST_VERIFY;
            break;
        case Match::Unknown:
            status = failed != ST_OK ? failed : ComErr(CMD_READ);
            break;
        case Match::Stopped:
            status = ST_ABORT;
            break;
        case Match::PcUnreadable:
            RemovePartial(target);
            return PcFail(entry, pcErrno_);
        }
    }
    if (status != ST_OK) {
        s_.Fail(status, status != ST_ABORT ? entry.cardPath : std::string());
        RemovePartial(target);
        return false;
    }

    uint16_t t[6];
    CardTimes(entry.find.ftCreationTime, t);
    if (const XferOutcome dated = ope.SetDateTime(full, {t[0], t[1]}, {t[2], t[3]}, {t[4], t[5]}); !dated) {
        s_.CardStatus = dated.status;
        // A temporary does not stay; a file under its own name is complete.
        if (target != entry.cardPath)
            RemovePartial(target);
        return false;
    }
    return true;
}

bool CardWriter::PutInPlace(const std::string& temp, const std::string& cardPath, uint32_t size, bool replacing)
{
    FileOpe& ope = *s_.ope;
    const std::string full = cardpath::Full(cardPath);
    const std::string fullTemp = cardpath::Full(temp);
    if (replacing && !ope.Delete(full) && CardProbe::Look(ope, full) != CardProbe::State::Absent) {
        // The old file stays as it was; the new one does not stay beside it.
        s_.Fail(ComErr(CMD_DELETE), cardPath);
        RemovePartial(temp);
        return false;
    }
    if (!ope.Rename(fullTemp, full)) {
        FindData onCard;
        const bool done = CardProbe::Look(ope, full, &onCard) == CardProbe::State::Present && !onCard.IsDirectory() &&
                          onCard.nFileSizeLow == size && CardProbe::Look(ope, fullTemp) == CardProbe::State::Absent;
        if (!done) {
            if (replacing) {
                // The old file is gone and the new one is complete under the
                // temporary name, which the result's path gives.
                s_.Fail(ComErr(CMD_RENAME), temp);
            } else {
                // Nothing was lost: the PC file is still there and the card
                // keeps no copy of it under another name.
                s_.Fail(ComErr(CMD_RENAME), cardPath);
                RemovePartial(temp);
            }
            return false;
        }
    }
    return true;
}

void CardWriter::CardTimes(const platform::FileTime& pcTime, uint16_t times[6])
{
    uint16_t date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
    uint16_t time = 0;
    platform::FileTime local;
    uint16_t d = 0, t = 0;
    if (platform::FileTimeToLocalFileTime(pcTime, local) && platform::FileTimeToDosDateTime(local, d, t)) {
        date = d;
        time = t;
    }
    for (int i = 0; i < 3; ++i) {
        times[2 * i] = date;
        times[2 * i + 1] = time;
    }
}

}  // namespace talvix
