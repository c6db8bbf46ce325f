#include "talvix/cardops/CardCopier.h"

#include "platform/FileTime.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardProbe.h"
#include "talvix/cardops/CardTempFiles.h"
#include "talvix/cardops/PcPartFile.h"
#include "talvix/cardops/PcTempFile.h"
#include "talvix/cardops/CopyProgressSink.h"
#include "talvix/cardops/OverwriteAsker.h"
#include "talvix/filexfer/FileOpe.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

namespace talvix {

using platform::FindData;

CardCopier::CardCopier(CardSession& session) : s_(session) {}

void CardCopier::BeginCopyList()
{
    CopyTotal = 0;
    CopyDone = 0;
    CopyList.clear();
    Skipped.clear();
    Renamed.clear();
    Copied.clear();
    BytesRead = 0;
    BytesResumed = 0;
    claims_.Clear();
    Unlisted.clear();
    OverwriteAnswer = OverwriteAsker::Yes;
    // A status left by an earlier operation (a listing that named a folder
    // it could not read whole) is no failure of this list.
    s_.SetResult({});
}

bool CardCopier::Fail()
{
    CopyList.clear();
    CopyTotal = 0;
    return false;
}

bool CardCopier::PcFail(uint32_t status, const std::string& path, int error)
{
    s_.Fail(status, path, error);
    return false;
}

bool CardCopier::AddCopySelection(const FindData& entry, const std::string& folder)
{
    const std::string path = folder + "\\" + entry.cFileName;
    std::string destFolder = CopyDest;
    if (!destFolder.empty() && destFolder.back() == '/')
        destFolder.pop_back();
    bool taken = false;
    std::string dest;
    if (!Take(entry, path, 0, destFolder, taken, dest))
        return Fail();
    if (taken && entry.IsDirectory() && !ExpandFolder(path, 1, dest))
        return Fail();
    return true;
}

bool CardCopier::BuildCopyList(const std::vector<const FindData*>& selected, const std::string& treeFolder)
{
    BeginCopyList();
    if (!selected.empty()) {
        for (const FindData* entry : selected)
            if (entry != nullptr && !AddCopySelection(*entry, treeFolder))
                return false;
        return true;
    }

    // Nothing selected in the list: the tree's folder itself, unless it is the root.
    if (cardpath::Depth(treeFolder) == 0)
        return false;
    CardFolder* parent = s_.folders.FindFolder(cardpath::Parent(treeFolder));
    const FindData* entry = parent ? parent->Entry(cardpath::LastComponent(treeFolder)) : nullptr;
    if (entry == nullptr)
        return false;
    return AddCopySelection(*entry, cardpath::Parent(treeFolder));
}

void CardCopier::FreeCopyList()
{
    CopyList.clear();
    CopyList.shrink_to_fit();
}

bool CardCopier::UniqueDest(const std::string& destFolder, const std::string& pcName, bool folder, std::string& dest)
{
    std::string name;
    if (!claims_.Claim(destFolder, pcName, folder, name))
        return false;
    dest = destFolder + "/" + name;
    return true;
}

bool CardCopier::Take(const FindData& entry, const std::string& path, int depth, const std::string& destFolder,
                      bool& taken, std::string& dest)
{
    taken = false;
    std::string pcName;
    if (!cardpath::ToPcName(entry.cFileName, pcName)) {
        Skipped.push_back(path);
        return true;
    }
    // The PC path is claimed even when the answer below is No: a later entry
    // of the same name must not be asked about (or written over) the file
    // this one was kept from replacing.
    if (!UniqueDest(destFolder, pcName, entry.IsDirectory(), dest)) {
        Skipped.push_back(path);
        return true;
    }
    const bool renamed = dest != destFolder + "/" + pcName;
    CopyItem item{entry, path, depth, dest};
    switch (AskOverwriteCopy(item)) {
    case OverwriteAsker::Cancel:
        return false;
    case OverwriteAsker::No:
        return true;
    default:
        break;
    }
    if (renamed)
        Renamed.emplace_back(path, dest);
    if (!entry.IsDirectory())
        CopyTotal += entry.FileSize();
    CopyList.push_back(std::move(item));
    taken = true;
    return true;
}

bool CardCopier::ExpandFolder(const std::string& path, int depth, const std::string& destFolder)
{
    CardFolder* record = s_.folders.FindFolder(path);
    // A folder the listing did not read whole: what it read is copied, and
    // the copy does not end as complete (copying it as it stands in the
    // table would lose its other files without a word).
    if (record == nullptr || !record->listed)
        Unlisted.push_back(path);
    if (record == nullptr)
        return true;
    // Subfolders first, each followed by its own contents; then the files.
    for (int pass = 0; pass < 2; ++pass) {
        const bool folders = pass == 0;
        for (size_t i = 0; i < record->entries.size(); ++i) {
            const FindData& entry = *record->entries[i];
            if (entry.IsDirectory() != folders)
                continue;
            const std::string child = path + "\\" + entry.cFileName;
            bool taken = false;
            std::string dest;
            if (!Take(entry, child, depth, destFolder, taken, dest))
                return false;
            if (taken && folders && !ExpandFolder(child, depth + 1, dest))
                return false;
        }
    }
    return true;
}

int CardCopier::AskOverwriteCopy(const CopyItem& item)
{
    if (OverwriteAnswer == OverwriteAsker::YesToAll)
        return OverwriteAsker::YesToAll;
    OverwriteQuestion q;
    q.existingName = DestinationName(item);
    if (!platform::GetFindData(q.existingName, q.existing))
        return OverwriteAsker::Yes;
    q.toCard = false;
    q.iconPath = q.existingName;
    q.replacement = item.find;
    // Without anyone to ask, what is there stays.
    OverwriteAnswer = s_.overwriteAsker ? s_.overwriteAsker->AskOverwrite(q) : OverwriteAsker::No;
    return OverwriteAnswer;
}

std::string CardCopier::DestinationName(const CopyItem& item) const
{
    if (!item.dest.empty())
        return item.dest;
    const std::vector<std::string> parts = cardpath::Split(item.path);
    const size_t keep = static_cast<size_t>(item.depth) + 1;
    const size_t first = parts.size() > keep ? parts.size() - keep : 0;
    std::string out = CopyDest;
    if (out.empty() || out.back() != '/')
        out += '/';
    for (size_t i = first; i < parts.size(); ++i) {
        if (i > first)
            out += '/';
        std::string pcName;
        // Unsafe names never reach the list; should one come anyway, it
        // becomes a harmless placeholder instead of a path step.
        out += cardpath::ToPcName(parts[i], pcName) ? pcName : std::string("_");
    }
    return out;
}

bool CardCopier::SavePcFile(const uint8_t* data, size_t size, const std::string& dest, const FindData& item, int* error)
{
    platform::AtomicFile::ReplaceOptions options;
    options.modified = PcTempFile::PcTime(item.ftLastWriteTime);
    options.kind = platform::ReplacingFile::Kind::Fresh;
    return platform::AtomicFile::Replace(dest, data, size, options, error);
}

void CardCopier::StartCopy()
{
    s_.RunAndWait([this] { Copy_Th(); }, CardThread::Priority::BelowNormal);
    if (s_.CardStatus == ST_OK && !Unlisted.empty()) {
        s_.Fail(ST_FOLDERLIMIT, Unlisted.front());
    }
}

void CardCopier::Copy_Th()
{
    s_.SetResult({});
    s_.RunInTransfer(s_.flags.copyCancel, [this] { return CopyAll(); });
}

bool CardCopier::StillOnCard(const PartRecord& record)
{
    // A folder the listing did not reach tells nothing: the file is kept.
    if (s_.folders.FindFolder(cardpath::Parent(record.cardPath)) == nullptr)
        return true;
    const FindData* entry = s_.folders.FindCardEntry(record.cardPath);
    return entry != nullptr && !entry->IsDirectory() && entry->FileSize() == record.cardSize &&
           entry->ftLastWriteTime.ticks == record.cardTime;
}

void CardCopier::SweepPartialFiles()
{
    std::set<std::string> folders;
    for (const CopyItem& item : CopyList)
        if (!item.find.IsDirectory())
            folders.insert(platform::AtomicFile::FolderOf(DestinationName(item)));
    const time_t now = std::time(nullptr);
    for (const std::string& folder : folders)
        PcPartFile::Sweep(folder, now, [this](const PartRecord& record) { return StillOnCard(record); });
}

bool CardCopier::CopyAll()
{
    Copied.clear();
    BytesRead = 0;
    BytesResumed = 0;
    started_ = std::chrono::steady_clock::now();
    if (!s_.dummyMode) {
        SweepPartialFiles();
        // Temporaries an interrupted write left in the card folders copied
        // from go now; a locked card gets no changing command.
        if (!CardProbe::Locked(s_.ope->status())) {
            std::set<std::string> swept;
            for (const CopyItem& item : CopyList) {
                const std::string folder = item.find.IsDirectory() ? item.path : cardpath::Parent(item.path);
                if (swept.insert(cardpath::Upper(folder)).second)
                    CardTempFiles::Sweep(*s_.ope, folder);
            }
        }
    }
    for (const CopyItem& item : CopyList) {
        if (s_.flags.copyCancel) {
            s_.CardStatus = ST_ABORT;
            return false;
        }
        if (item.find.IsDirectory()) {
            // Folders that exist already are accepted.
            const std::string folder = DestinationName(item);
            errno = 0;
            if (!platform::AtomicFile::CreateFolders(folder))
                return PcFail(ST_PCFOLDER, folder, errno != 0 ? errno : ENOTDIR);
            continue;
        }
        CopyCurrent = item.path;
        if (!CopyOneFile(item)) {
            s_.NameFailedItem(item.path);
            return false;
        }
        CopyDone += item.find.FileSize();
        SendProgress();
    }
    return true;
}

std::string CardCopier::TimeLeftText(double seconds)
{
    if (!(seconds >= 0) || seconds >= 1e7)
        return "--:--";
    const long secs = static_cast<long>(seconds + 0.5);
    char text[32];
    if (secs >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", secs / 3600, secs / 60 % 60, secs % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", secs / 60, secs % 60);
    return text;
}

double CardCopier::SecondsLeft(uint64_t current) const
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const uint64_t read = BytesRead;
    const uint64_t done = CopyDone + current;
    // Too early for a rate worth showing.
    if (read == 0 || elapsed < 1.0)
        return -1;
    const uint64_t left = CopyTotal > done ? CopyTotal - done : 0;
    return static_cast<double>(left) * elapsed / static_cast<double>(read);
}

void CardCopier::SendProgress(uint64_t current)
{
    const uint64_t total = CopyTotal;
    const uint64_t done = CopyDone + current;
    const int percent = total == 0 ? 0 : static_cast<int>(std::min<uint64_t>(done * 100 / total, 100));
    if (s_.progressSink != nullptr)
        s_.progressSink->CopyProgressLeft(CopyCurrent, percent, SecondsLeft(current));
}

bool CardCopier::CopyOneFile(const CopyItem& item)
{
    SendProgress();
    const std::string dest = DestinationName(item);
    if (s_.dummyMode)
        return CopyDummyFile(item, dest);

    // Nothing can be renamed over a folder: said before anything is read.
    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return PcFail(ST_PCFILE, dest, EISDIR);

    // The bytes go straight into a file beside the destination, one block
    // at a time; only a complete file is renamed over it, so a failure or a
    // cancel never leaves a partial file at the destination and memory does
    // not grow with the size the card claims. That file is a partial file
    // kept for a later copy to go on with; where none can be had (a name
    // too long for its hidden name, another copy writing it) a temporary
    // file that goes with the copy does the same.
    const uint32_t size = item.find.nFileSizeLow;
    PartRecord wanted;
    wanted.cardPath = item.path;
    wanted.cardSize = size;
    wanted.cardTime = item.find.ftLastWriteTime.ticks;
    PcPartFile part;
    PcTempFile temp;
    const bool resumable = part.Open(dest, wanted);
    if (!resumable && !temp.Create(dest))
        return PcFail(ST_PCFILE, dest, temp.error());

    FileOpe& ope = *s_.ope;
    const uint64_t faultsAtStart = ope.faultCount();
    uint32_t handle = 0;
    const XferOutcome opened = ope.Open(cardpath::Full(item.path), kOpenRead, handle);
    if (!opened) {
        // An error value is the device's refusal; without one no answer came.
        s_.CardStatus = opened.deviceError != 0 ? Refused(CMD_OPEN, opened.deviceError) : opened.status;
        // An empty partial file made just now is no use to anyone.
        if (resumable && part.received() == 0)
            part.Discard();
        return false;
    }
    const uint32_t block = static_cast<uint32_t>(std::max(ope.BlockSize(), 1));
    std::vector<uint8_t> buffer(std::min(block, std::max<uint32_t>(size, 1)));
    const uint32_t step = static_cast<uint32_t>(buffer.size());
    uint32_t offset = 0;

    // Going on from a partial file: from its length rounded down to whole
    // blocks, once the last whole block it holds has been read again and
    // found equal. Any difference, and anything the file cannot show, means
    // starting from the first byte.
    if (resumable && part.received() > 0) {
        const uint64_t whole = std::min<uint64_t>(part.received(), size) / step * step;
        bool same = false;
        if (whole >= step) {
            const uint32_t at = static_cast<uint32_t>(whole - step);
            uint32_t count = 0;
            const XferOutcome read = ope.ReadBlock(handle, at, step, buffer.data(), count);
            if (!read || count == 0) {
                s_.CardStatus = ReadFailure(read);
                ope.Close(handle);
                return false;
            }
            BytesRead += count;
            std::vector<uint8_t> kept(step);
            same = count == step && part.ReadBack(at, step, kept.data()) &&
                   std::memcmp(kept.data(), buffer.data(), step) == 0;
        }
        if (!part.Truncate(same ? whole : 0)) {
            ope.Close(handle);
            return PcFail(ST_PCFILE, part.dataPath(), part.error());
        }
        offset = static_cast<uint32_t>(part.received());
        BytesResumed += offset;
    }
    const uint32_t resumedFrom = offset;

    using Clock = std::chrono::steady_clock;
    auto lastCheckpoint = Clock::now();
    int lastPercent = -1;
    // From the first fault of the link in this file on (and with Verify
    // from the start) every block is read again and taken only when two
    // reads agree: a reply spoiled in a way the checksum misses, or one that
    // answered an earlier request, does not come twice alike.
    while (offset < size) {
        if (s_.flags.copyCancel) {
            s_.CardStatus = ST_ABORT;
            break;
        }
        const uint32_t want = std::min<uint32_t>(step, size - offset);
        uint32_t count = 0;
        // A card that ends the file before the size it listed has not given
        // the file: that is a failed READ, not a shorter copy.
        const XferOutcome read = ope.ReadBlock(handle, offset, want, buffer.data(), count);
        if (!read || count == 0) {
            s_.CardStatus = ReadFailure(read);
            break;
        }
        BytesRead += count;
        if (Verify || ope.faultCount() != faultsAtStart) {
            const uint32_t status = ConfirmBlock(handle, offset, want, buffer, count);
            if (status != ST_OK) {
                s_.CardStatus = status;
                break;
            }
        }
        const bool written = resumable ? part.Write(buffer.data(), count) : temp.Write(buffer.data(), count);
        if (!written) {
            PcFail(ST_PCFILE, dest, resumable ? part.error() : temp.error());
            break;
        }
        offset += count;
        // What has arrived is made safe now and then, so that even a kill
        // loses no more than the last moments.
        if (resumable && Clock::now() - lastCheckpoint >= std::chrono::seconds(1)) {
            part.Checkpoint();
            lastCheckpoint = Clock::now();
        }
        const uint64_t total = CopyTotal;
        const int percent = total == 0 ? 0 : static_cast<int>((CopyDone + offset) * 100 / total);
        if (percent != lastPercent && offset < size) {
            lastPercent = percent;
            SendProgress(offset);
        }
    }
    // A read-mode CLOSE changes nothing on the card. When every byte has
    // been read, a CLOSE whose reply was lost, or one refused (for instance
    // the resend of a CLOSE the card had carried out), does not make the
    // bytes wrong: the file is saved. Before that the copy has failed anyway.
    ope.Close(handle);
    if (s_.CardStatus != ST_OK) {
        // Kept for the next copy when it holds anything.
        if (resumable) {
            if (part.received() > 0 && part.Checkpoint())
                part.Close();
            else
                part.Discard();
        }
        return false;
    }
    const bool committed =
        resumable ? part.Commit(PcTempFile::PcTime(item.find.ftLastWriteTime)) : temp.Commit(item.find.ftLastWriteTime);
    if (!committed)
        return PcFail(ST_PCFILE, dest, resumable ? part.error() : temp.error());
    Copied.push_back({item.path, dest, size, resumedFrom});
    return true;
}

uint32_t CardCopier::ReadFailure(const XferOutcome& read)
{
    // The device's refusal is told as one; a READ that was answered but
    // gave no bytes, or got no usable answer, is a failed READ.
    return read ? ComErr(CMD_READ) : CardSession::CommandFailure(CMD_READ, read);
}

uint32_t CardCopier::ConfirmBlock(uint32_t handle, uint32_t offset, uint32_t want, std::vector<uint8_t>& block,
                                  uint32_t& count)
{
    FileOpe& ope = *s_.ope;
    // Every read of this block so far; one that agrees with any of them is
    // the card's.
    std::vector<std::vector<uint8_t>> reads;
    reads.emplace_back(block.begin(), block.begin() + count);
    std::vector<uint8_t> again(want);
    for (int attempt = 1; attempt < kConfirmReads; ++attempt) {
        if (s_.flags.copyCancel)
            return ST_ABORT;
        uint32_t n = 0;
        const XferOutcome read = ope.ReadBlock(handle, offset, want, again.data(), n);
        if (!read || n == 0)
            return ReadFailure(read);
        BytesRead += n;
        for (const std::vector<uint8_t>& earlier : reads) {
            if (earlier.size() == n && std::memcmp(earlier.data(), again.data(), n) == 0) {
                std::memcpy(block.data(), again.data(), n);
                count = n;
                return ST_OK;
            }
        }
        reads.emplace_back(again.begin(), again.begin() + n);
    }
    // No two reads alike: the line does not carry this block.
    return ComErr(CMD_READ);
}

bool CardCopier::CopyDummyFile(const CopyItem& item, const std::string& dest)
{
    // The dummy card's names are CP932 card names (8.3 aliases included);
    // find the PC entries they stand for.
    std::string source = s_.programPath + "MMC";
    for (const std::string& part : cardpath::Split(item.path)) {
        std::string name;
        if (!platform::ResolvePcName(source, platform::ToUtf8(part), name))
            return PcFail(ST_PCFILE, source + "/" + platform::ToUtf8(part), ENOENT);
        source += "/" + name;
    }
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return PcFail(ST_PCFILE, source, EIO);
    // The dummy entry carries the PC file's UTC time; SavePcFile wants card local time.
    FindData stamp = item.find;
    platform::FileTime local;
    if (platform::FileTimeToLocalFileTime(item.find.ftLastWriteTime, local))
        stamp.ftLastWriteTime = local;
    int saveError = 0;
    if (!SavePcFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), dest, stamp, &saveError))
        return PcFail(ST_PCFILE, dest, saveError);
    return true;
}

}  // namespace talvix
