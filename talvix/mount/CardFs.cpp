// Presents the card's folders as a FUSE file system: the Op* callbacks find the CardFs object
// through the FUSE context and forward each call, and the public operations take the one mutex m_
// before touching the listing cache, the open files or the link. Reads of a file opened read-only
// go to the card through the shared CardFileReader while transfer mode is held. A writer instead
// works on a local spool file, which Flush, Release or the end of the mount write back whole
// through CardWriter after leaving transfer mode. Listing and edits (rename, delete, make folder)
// also run outside transfer mode, and an idle thread leaves transfer mode once the link has gone
// unused for the configured time. A rename over an existing name first moves the old entry aside,
// and any such move not yet settled waits in openReplaces_.
#define FUSE_USE_VERSION 31
#include "talvix/mount/CardFs.h"

#include "platform/Cp932.h"
#include "platform/FileTime.h"
#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardNameCheck.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardProbe.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardWriter.h"
#include "talvix/cardops/PcTempFile.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/mount/CardAsideNames.h"
#include "talvix/mount/SpoolFile.h"

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace talvix {

using platform::FindData;

// One record per open handle. Its address is the fh handed to FUSE and the key of open_, which
// owns it. Writers are also indexed in writing_ under Key(pcPath), so Open and Create allow one
// writer per path and answer EBUSY or EEXIST to a second.
struct CardFs::OpenFile {
    std::string pcPath;
    std::string cardPath;  // relative, as the card spells it (a new file: the name it will get)
    FindData entry;        // the card entry when opened (size, times, attributes)
    bool writer = false;
    std::unique_ptr<SpoolFile> spool;         // writers: the bytes the card file is to get
    bool dirty = false;                       // the spool holds what the card does not
    std::optional<platform::FileTime> stamp;  // UTC last-write time asked for before the close
    std::optional<timespec> written;          // when the spool last changed
};

namespace {

// Serve passes this to fuse_new and OpInit returns it, so private_data is the CardFs during every
// callback; outside a FUSE call there is no context to read it from.
CardFs& Self()
{
    return *static_cast<CardFs*>(fuse_get_context()->private_data);
}

// At least four hex digits, e.g. status 0x1F gives "0x001F"; 16 bytes hold the prefix, eight
// digits and the terminator.
std::string Hex(uint32_t status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", status);
    return text;
}

// Card path for the log, CP932 turned into UTF-8 with "M:" before it; the root, an empty card
// path, shows as "M:\".
std::string Shown(const std::string& cardPath)
{
    return "M:" + platform::ToUtf8(cardPath.empty() ? std::string("\\") : cardPath);
}

// The card's DOS date and time for a PC time (UTC), and the card entry's time it becomes.
bool CardTime(const timespec& pc, DosDateTime& dos, platform::FileTime& local)
{
    // The six values of CardWriter::CardTimes give the DOS date and time in their first two slots.
    // The DOS pair is then turned back into a file time, so the cached entry holds what the card
    // will keep rather than the finer PC time. False when either conversion fails, and SetTimes
    // then answers EINVAL.
    platform::FileTime utc;
    if (!platform::TimespecToFileTime(pc, utc))
        return false;
    uint16_t times[6];
    CardWriter::CardTimes(utc, times);
    dos = DosDateTime{times[0], times[1]};
    return platform::DosDateTimeToFileTime(dos.date, dos.time, local);
}

timespec Now()
{
    // Zero-initialised, so a failed clock_gettime yields the epoch rather than garbage.
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// The FUSE glue: each operation is the object's.
int OpGetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    // The file handle is ignored: open writers are found by path through writing_ inside GetAttr.
    return Self().GetAttr(path, *st);
}

int OpReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags flags)
{
    // In plus mode each entry's stat is flagged as complete, so the kernel may keep it without a
    // getattr per name. The offset is ignored and every entry is filled in one pass, and the
    // callback turns a full buffer (fill not 0) into false, which stops ReadDir.
    const auto plus = static_cast<fuse_fill_dir_flags>(flags & FUSE_READDIR_PLUS ? FUSE_FILL_DIR_PLUS : 0);
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return Self().ReadDir(path, [&](const std::string& name, const struct stat& st) {
        return fill(buffer, name.c_str(), &st, 0, plus) == 0;
    });
}

int OpOpen(const char* path, fuse_file_info* fi)
{
    return Self().Open(path, *fi);
}

int OpCreate(const char* path, mode_t, fuse_file_info* fi)
{
    return Self().Create(path, *fi);
}

int OpRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    // FUSE may pass a null path for calls on an open handle; the empty string is given instead,
    // and Read works only from fi.fh.
    return Self().Read(path != nullptr ? path : "", buffer, size, offset, *fi);
}

int OpWrite(const char* path, const char* data, size_t size, off_t offset, fuse_file_info* fi)
{
    return Self().Write(path != nullptr ? path : "", data, size, offset, *fi);
}

int OpTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    return Self().Truncate(path != nullptr ? path : "", size, fi);
}

int OpFlush(const char* path, fuse_file_info* fi)
{
    return Self().Flush(path != nullptr ? path : "", *fi);
}

int OpFsync(const char* path, int, fuse_file_info* fi)
{
    // The datasync flag is not looked at: an fsync writes a dirty spool back exactly as a flush
    // does.
    return Self().Flush(path != nullptr ? path : "", *fi);
}

int OpRelease(const char* path, fuse_file_info* fi)
{
    return Self().Release(path != nullptr ? path : "", *fi);
}

int OpUnlink(const char* path)
{
    return Self().Unlink(path);
}

int OpMkdir(const char* path, mode_t)
{
    return Self().MakeDir(path);
}

int OpRmdir(const char* path)
{
    return Self().RemoveDir(path);
}

int OpRename(const char* from, const char* to, unsigned int flags)
{
    // The flags go through unchanged; Rename refuses any but RENAME_NOREPLACE.
    return Self().Rename(from, to, flags);
}

int OpStatFs(const char*, struct statvfs* st)
{
    return Self().StatFs(*st);
}

int OpUtimens(const char* path, const timespec times[2], fuse_file_info*)
{
    // Setting the times of the mount point itself rereads the card (see SetTimes).
    return Self().SetTimes(path, times);
}

// Owner and mode bits are not kept on the card: what the mount shows
// already is no change; anything else is refused.
int OpChmod(const char* path, mode_t mode, fuse_file_info*)
{
    // All of 07777 is compared, setuid and sticky bits included. For a writable file shown as
    // 0644, chmod 644 returns 0 and chmod 600 returns EPERM.
    struct stat st {};
    if (const int r = Self().GetAttr(path, st); r != 0)
        return r;
    return (st.st_mode & 07777) == (mode & 07777) ? 0 : -EPERM;
}

int OpChown(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    struct stat st {};
    if (const int r = Self().GetAttr(path, st); r != 0)
        return r;
    // An id of -1 means "leave as is", so it always matches; otherwise only the ids Stat already
    // reports (the mounting user's) are accepted.
    const bool same =
        (uid == static_cast<uid_t>(-1) || uid == st.st_uid) && (gid == static_cast<gid_t>(-1) || gid == st.st_gid);
    return same ? 0 : -EPERM;
}

void* OpInit(fuse_conn_info* conn, fuse_config* cfg)
{
    // Inode numbers are left to FUSE, since Stat fills no st_ino.
    cfg->use_ino = 0;
    // The kernel keeps a file's cached pages while its size and time stay the same.
    cfg->auto_cache = 1;
    // Names and attributes are kept for one second. Failed lookups are not kept at all, so a file
    // made on the card by another path shows at once.
    cfg->entry_timeout = 1.0;
    cfg->attr_timeout = 1.0;
    cfg->negative_timeout = 0.0;
    // With atomic O_TRUNC, open itself sees O_TRUNC instead of a separate truncate, and Open can
    // start an empty spool without copying the card file first.
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)
        conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    // The value returned becomes private_data for every later call, so it is passed on unchanged.
    return fuse_get_context()->private_data;
}

fuse_operations Operations()
{
    // Zeroed, so every operation not set here (links, symlinks, xattrs and so on) is absent and
    // FUSE answers it with ENOSYS.
    fuse_operations ops{};
    ops.getattr = OpGetAttr;
    ops.readdir = OpReadDir;
    ops.open = OpOpen;
    ops.create = OpCreate;
    ops.read = OpRead;
    ops.write = OpWrite;
    ops.truncate = OpTruncate;
    ops.flush = OpFlush;
    ops.fsync = OpFsync;
    ops.release = OpRelease;
    ops.unlink = OpUnlink;
    ops.mkdir = OpMkdir;
    ops.rmdir = OpRmdir;
    ops.rename = OpRename;
    ops.statfs = OpStatFs;
    ops.utimens = OpUtimens;
    ops.chmod = OpChmod;
    ops.chown = OpChown;
    ops.init = OpInit;
    return ops;
}

}  // namespace

// Points the session's readOnlyAsker at yes_ until the destructor clears it. mounted_ is the time
// shown for the root folder, which the card gives none.
CardFs::CardFs(CardSession& session, MountLog& log, Options options)
    : s_(session), log_(log), o_(std::move(options)), cache_(session.folders), reader_(*session.ope)
{
    s_.readOnlyAsker = &yes_;
    lastUse_ = std::chrono::steady_clock::now();
    mounted_ = Now();
}

// quit_ is set, and the lock released, before idle_.Stop(), because IdleLoop holds m_ outside its
// waits and must wake and see quit_ to return. Only then are the remaining writers written back
// and transfer mode left.
CardFs::~CardFs()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    wake_.notify_all();
    idle_.Stop();
    std::lock_guard<std::mutex> lock(m_);
    CloseAll();
    LeaveOwnTransfer();
    s_.readOnlyAsker = nullptr;
}

// Upper-cases ASCII letters only, so "/dir/a.txt" and "/DIR/A.TXT" give one key; bytes of 0x80 and
// above (UTF-8) stay as they are.
std::string CardFs::Key(const std::string& pcPath)
{
    std::string key = pcPath;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// Returns a positive errno, and callers negate it. The low byte chooses the class; ST_PCFILE and
// ST_PCFOLDER are failures on the PC side, so the PC's own errno is preferred. ENOSPC is given
// only when the whole status equals ST_CARDFULL; anything else unknown is EIO.
int CardFs::Errno(uint32_t status, int pcErrno)
{
    switch (status & 0xFF) {
    case ST_OK:
        return 0;
    case ST_LOCKED:
        return EROFS;
    case ST_NOCARD:
        return ENOMEDIUM;
    case ST_PCFILE:
    case ST_PCFOLDER:
        return pcErrno != 0 ? pcErrno : EIO;
    case ST_ABORT:
        return EINTR;
    default:
        break;
    }
    return status == ST_CARDFULL ? ENOSPC : EIO;
}

// Steady clock, so a change of the wall clock neither shortens nor stretches the idle timeout.
void CardFs::Used()
{
    lastUse_ = std::chrono::steady_clock::now();
}

// Forces a fresh listing and, when it works, logs any aside names an earlier failed rename left on
// the card.
int CardFs::Load()
{
    std::lock_guard<std::mutex> lock(m_);
    listed_ = false;
    const int r = EnsureListed();
    if (r == 0)
        ReportAsides();
    return r;
}

// The listing is kept until listed_ is cleared (Load, Refresh, Settle). Like every edit here, it
// runs with this object out of transfer mode. ST_FOLDERLIMIT still counts as listed: what was read
// is shown, and each folder read only in part is logged. locked_ is read again on each listing and
// drives Writable, the modes in Stat, StatFs and the ro option of the mount.
int CardFs::EnsureListed()
{
    if (listed_)
        return 0;
    LeaveOwnTransfer();
    CardLister lister(s_);
    lister.StartListing();
    cache_.Invalidate();
    const uint32_t status = s_.CardStatus;
    if (status != ST_OK && status != ST_FOLDERLIMIT) {
        log_.Error("the card could not be listed: error " + Hex(status));
        return -Errno(status, s_.Result().err);
    }
    // What a folder not listed whole holds beyond what was read is not shown.
    for (const std::string& folder : s_.folders.UnlistedFolders())
        log_.Error("folder not listed whole, only what was read is shown: " + Shown(folder));
    listed_ = true;
    locked_ = (s_.ope->status()[1] & 0x04) != 0;
    log_.Activity("card listed");
    return 0;
}

// Does nothing while in transfer mode. On failure, LeaveTransfer undoes whatever part of the entry
// succeeded, and LinkVerdict picks the status reported. The notify lets IdleLoop, which waits
// indefinitely outside transfer mode, start timing the idle period.
int CardFs::EnsureTransfer()
{
    if (inTransfer_)
        return 0;
    // A port that went away (an adapter put back since) is opened again first.
    if (s_.ope->selk().portGone())
        s_.ope->selk().Reopen();
    if (!s_.OpenTransfer(stop_)) {
        const uint32_t status = s_.LinkVerdict(s_.CardStatus);
        s_.LeaveTransfer();
        log_.Error("the card cannot be used: error " + Hex(status));
        return -Errno(status, 0);
    }
    inTransfer_ = true;
    log_.Activity("transfer mode entered");
    wake_.notify_all();
    return 0;
}

// Acts only when this object entered transfer mode. reader_.Close comes first because it sends
// CLOSE, which needs the link still in transfer mode.
void CardFs::LeaveOwnTransfer()
{
    if (!inTransfer_)
        return;
    reader_.Close();
    s_.LeaveTransfer();
    inTransfer_ = false;
    log_.Activity("transfer mode left");
}

// After a failed exchange nothing more is sent: the reader drops its handle without CLOSE, and
// transfer mode is left, so the next operation enters it afresh through EnsureTransfer.
void CardFs::Fault(const std::string& what)
{
    log_.Error(what);
    reader_.Forget();
    s_.LeaveTransfer();
    inTransfer_ = false;
}

// Only the path view is emptied. The session's folder table is kept in step separately
// (ApplyRename, AddFolder, entry times) or listed again.
void CardFs::Changed()
{
    cache_.Invalidate();
}

// EROFS for the read-only option or a card found locked at the last listing.
int CardFs::Writable() const
{
    return o_.readOnly || locked_ ? -EROFS : 0;
}

// Directories get no size and their mode ignores the entry's read-only attribute; files do not.
// Blocks are 512-byte units rounded up, e.g. 1000 bytes give 2. st_blksize is the card's block
// size, but never below 512.
void CardFs::Stat(const CardFsNode& node, struct stat& st) const
{
    st = {};
    const bool readOnly = o_.readOnly || locked_ || (node.entry.dwFileAttributes & platform::FILE_ATTRIBUTE_READONLY);
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    if (node.IsDirectory()) {
        st.st_mode = S_IFDIR | (o_.readOnly || locked_ ? 0555 : 0755);
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | (readOnly ? 0444 : 0644);
        st.st_nlink = 1;
        st.st_size = static_cast<off_t>(node.entry.FileSize());
        st.st_blocks = (st.st_size + 511) / 512;
    }
    st.st_blksize = std::max(s_.ope->BlockSize(), 512);
    // The card keeps local wall-clock times; shown as the moment they name, as copies stamp them.
    if (const auto t = PcTempFile::PcTime(node.entry.ftLastWriteTime)) {
        st.st_mtim = *t;
        st.st_ctim = *t;
        st.st_atim = *t;
    } else if (node.cardPath.empty()) {
        // The card keeps no time for its root: the mount's.
        st.st_mtim = mounted_;
        st.st_ctim = mounted_;
        st.st_atim = mounted_;
    }
}

// Overlays Stat's result with what the spool holds. A failed Size (negative) shows as 0 bytes, and
// a time asked for through utimens wins over the time of the last write.
void CardFs::StatOpen(const OpenFile& file, struct stat& st) const
{
    const int64_t size = file.spool->Size();
    st.st_size = size > 0 ? size : 0;
    st.st_blocks = (st.st_size + 511) / 512;
    // The time the card file is to get, else that of the last write.
    std::optional<timespec> time = file.written;
    if (file.stamp)
        time = platform::FileTimeToTimespec(*file.stamp);
    if (time) {
        st.st_mtim = *time;
        st.st_ctim = *time;
        st.st_atim = *time;
    }
}

// Paths being written are answered from writing_ first. A new file that exists only in its spool
// thus has attributes before it reaches the card, and a rewritten one shows its spool's size.
int CardFs::GetAttr(const std::string& path, struct stat& st)
{
    std::lock_guard<std::mutex> lock(m_);
    if (const int r = EnsureListed(); r != 0)
        return r;
    if (const auto it = writing_.find(Key(path)); it != writing_.end()) {
        CardFsNode node{path, it->second->cardPath, it->second->entry};
        Stat(node, st);
        StatOpen(*it->second, st);
        return 0;
    }
    const CardFsNode* node = cache_.Find(path);
    if (node == nullptr)
        return -ENOENT;
    Stat(*node, st);
    return 0;
}

// "/" is the root, and the folder prefix then becomes "" so keys read "/NAME". Children whose
// spool was used are remembered in shown, so that the second loop adds only writers not yet on the
// card. When add reports a full buffer, the listing ends early with success.
int CardFs::ReadDir(const std::string& path, const std::function<bool(const std::string&, const struct stat&)>& add)
{
    std::lock_guard<std::mutex> lock(m_);
    if (const int r = EnsureListed(); r != 0)
        return r;
    const CardFsNode* node = cache_.Find(path);
    if (node == nullptr)
        return -ENOENT;
    if (!node->IsDirectory())
        return -ENOTDIR;
    const std::vector<CardFsNode>* nodes = cache_.List(path);
    if (nodes == nullptr)
        return -EIO;
    const std::string folder = path == "/" ? std::string() : path;
    std::vector<const OpenFile*> shown;
    for (const CardFsNode& child : *nodes) {
        struct stat st {};
        Stat(child, st);
        // A file open for writing shows what its spool holds, as getattr does.
        if (const auto it = writing_.find(Key(folder + "/" + child.pcName)); it != writing_.end()) {
            StatOpen(*it->second, st);
            shown.push_back(it->second);
        }
        if (!add(child.pcName, st))
            return 0;
    }
    // New files still being written are listed too, as a local folder lists them.
    for (const auto& [key, file] : writing_) {
        // The key's part before its last slash must be this folder's key. For folder "/docs", the
        // key "/DOCS/NEW.TXT" gives "/DOCS" and matches; at the root, "/A.TXT" gives "" and
        // matches Key(""). The shown name comes from pcPath, so it keeps the case it was created
        // with.
        const size_t slash = key.rfind('/');
        if (slash == std::string::npos || key.substr(0, slash) != Key(folder) ||
            std::find(shown.begin(), shown.end(), file) != shown.end())
            continue;
        CardFsNode node{file->pcPath.substr(slash + 1), file->cardPath, file->entry};
        struct stat st {};
        Stat(node, st);
        StatOpen(*file, st);
        if (!add(node.pcName, st))
            break;
    }
    return 0;
}

// Splits at the last '/': "/a/b" gives name "b" and looks up "/a", while "/b" gives "b" and looks
// up "" for the root.
const CardFsNode* CardFs::Parent(const std::string& pcPath, std::string& name)
{
    const size_t slash = pcPath.rfind('/');
    name = slash == std::string::npos ? pcPath : pcPath.substr(slash + 1);
    return cache_.Find(slash == std::string::npos ? std::string() : pcPath.substr(0, slash));
}

// Lengths are counted in CP932 bytes, so a double-byte character takes two of the eight.
// "REPORT.TEXT" (stem 6, ext 4) and "LONGFILENAME" (stem 12) are refused. A name starting with a
// dot skips this test and is left to CardNameCheck. Duplicate returns EEXIST without a log line,
// which Rename relies on when replacing.
int CardFs::CardName(const std::string& pcPath, const std::string& name, const std::string& cardFolder,
                     std::string& cardName)
{
    std::string cp932;
    // No replacement character: a name the card's code page cannot hold is refused.
    if (!platform::Utf8ToCp932(name, cp932, "")) {
        log_.Error("refused, the card cannot hold the name: " + pcPath);
        return -EINVAL;
    }
    cardName = CardNameCheck::Upper(cp932);
    // More than 8 bytes before the last dot or 3 after it: no 8.3 name.
    const size_t dot = cardName.rfind('.');
    const size_t stem = dot == std::string::npos ? cardName.size() : dot;
    const size_t ext = dot == std::string::npos ? 0 : cardName.size() - dot - 1;
    if (dot != 0 && (stem > 8 || ext > 3)) {
        log_.Error("refused, no 8.3 name (at most 8 characters, a dot and 3): " + pcPath);
        return -ENAMETOOLONG;
    }
    switch (CardNameCheck::Check(cardName, cache_.CardNames(cardFolder))) {
    case CardNameCheck::Ok:
        return 0;
    case CardNameCheck::BadLength:
        log_.Error("refused, no 8.3 name (at most 8 characters, a dot and 3): " + pcPath);
        return -ENAMETOOLONG;
    case CardNameCheck::BadChars:
        log_.Error(std::string("refused, a character or dot the card cannot hold (") + CardNameCheck::kRefusedChars +
                   ", a blank, a leading or second dot): " + pcPath);
        return -EINVAL;
    case CardNameCheck::Duplicate:
        return -EEXIST;
    }
    return -EINVAL;
}

// Readers get no spool and share reader_. A writer is refused on a read-only mount or locked card,
// on an entry with the read-only attribute, or when the path already has a writer. Every early
// return happens before the record is entered in writing_ or open_, so the unique_ptr frees it and
// its spool.
int CardFs::Open(const std::string& path, fuse_file_info& fi)
{
    std::lock_guard<std::mutex> lock(m_);
    Used();
    if (const int r = EnsureListed(); r != 0)
        return r;
    const CardFsNode* node = cache_.Find(path);
    if (node == nullptr)
        return -ENOENT;
    if (node->IsDirectory())
        return -EISDIR;
    auto file = std::make_unique<OpenFile>();
    file->pcPath = path;
    file->cardPath = node->cardPath;
    file->entry = node->entry;
    const int access = fi.flags & O_ACCMODE;
    if (access != O_RDONLY) {
        if (const int r = Writable(); r != 0)
            return r;
        if (node->entry.dwFileAttributes & platform::FILE_ATTRIBUTE_READONLY)
            return -EACCES;
        if (writing_.count(Key(path)) != 0)
            return -EBUSY;
        file->writer = true;
        file->spool = std::make_unique<SpoolFile>();
        if (!file->spool->Create(o_.spoolFolder)) {
            log_.Error("no spool file in " + o_.spoolFolder + ": " + std::strerror(file->spool->error()));
            return -file->spool->error();
        }
        // O_TRUNC gives an empty spool marked dirty, so even a close with no writes sends the
        // emptied file to the card.
        if (fi.flags & O_TRUNC) {
            file->dirty = true;
            file->written = Now();
        } else {
            // The spool starts as the card file, block by block.
            if (const int r = EnsureTransfer(); r != 0)
                return r;
            // The copy goes in kWindow-sized requests. A result of 0 or -1 before size is reached
            // means the card stopped giving bytes, and the link is treated as faulted.
            std::vector<uint8_t> buffer(CardFileReader::kWindow);
            const uint64_t size = file->entry.FileSize();
            for (uint64_t at = 0; at < size;) {
                const int64_t n = reader_.Read(file->cardPath, size, at, buffer.size(), buffer.data());
                if (n <= 0) {
                    Fault("the card file could not be read: " + Shown(file->cardPath));
                    return -EIO;
                }
                const ssize_t w = file->spool->Write(buffer.data(), static_cast<size_t>(n), static_cast<off_t>(at));
                if (w < 0)
                    return static_cast<int>(w);
                at += static_cast<uint64_t>(n);
            }
        }
        writing_[Key(path)] = file.get();
        // Pages of the old content must not be taken for the new.
        fi.keep_cache = 0;
        // Page caching stays on; only the old pages are dropped.
        fi.direct_io = 0;
    }
    // fh holds the record's address; open_ owns the record until Release.
    fi.fh = reinterpret_cast<uint64_t>(file.get());
    open_[file.get()] = std::move(file);
    return 0;
}

// The new file exists only in its spool and in writing_ until the first write-back. Its card path
// is the parent's card folder plus the checked 8.3 name, and its entry has no size or time, so
// StatOpen supplies both.
int CardFs::Create(const std::string& path, fuse_file_info& fi)
{
    std::lock_guard<std::mutex> lock(m_);
    Used();
    if (const int r = EnsureListed(); r != 0)
        return r;
    if (const int r = Writable(); r != 0)
        return r;
    if (cache_.Find(path) != nullptr || writing_.count(Key(path)) != 0)
        return -EEXIST;
    std::string name;
    const CardFsNode* parent = Parent(path, name);
    if (parent == nullptr)
        return -ENOENT;
    if (!parent->IsDirectory())
        return -ENOTDIR;
    std::string cardName;
    const std::string folder = parent->cardPath;
    if (const int r = CardName(path, name, folder, cardName); r != 0)
        return r;
    auto file = std::make_unique<OpenFile>();
    file->pcPath = path;
    file->cardPath = folder + "\\" + cardName;
    file->entry.cFileName = cardName;
    file->entry.dwFileAttributes = platform::FILE_ATTRIBUTE_ARCHIVE;
    file->writer = true;
    file->dirty = true;  // a new file is made on the card even when nothing is written
    file->written = Now();
    file->spool = std::make_unique<SpoolFile>();
    if (!file->spool->Create(o_.spoolFolder)) {
        log_.Error("no spool file in " + o_.spoolFolder + ": " + std::strerror(file->spool->error()));
        return -file->spool->error();
    }
    writing_[Key(path)] = file.get();
    fi.fh = reinterpret_cast<uint64_t>(file.get());
    open_[file.get()] = std::move(file);
    return 0;
}

// fi.fh is fixed for the handle, so it is read before taking the lock. A writer reads its spool
// and so sees its own bytes not yet on the card. A reader counts the READ requests this call
// caused; a request answered from the window logs nothing.
int CardFs::Read(const std::string&, char* buffer, size_t size, off_t offset, fuse_file_info& fi)
{
    auto* file = reinterpret_cast<OpenFile*>(fi.fh);
    std::lock_guard<std::mutex> lock(m_);
    Used();
    if (offset < 0)
        return -EINVAL;
    if (file->spool)
        return static_cast<int>(file->spool->Read(buffer, size, offset));
    if (const int r = EnsureTransfer(); r != 0)
        return r;
    const uint64_t before = reader_.reads();
    const int64_t n = reader_.Read(file->cardPath, file->entry.FileSize(), static_cast<uint64_t>(offset), size,
                                   reinterpret_cast<uint8_t*>(buffer));
    if (n < 0) {
        Fault("READ failed: " + Shown(file->cardPath) + " at " + std::to_string(offset));
        return -EIO;
    }
    if (reader_.reads() != before)
        log_.Activity("READ " + Shown(file->cardPath) + " at " + std::to_string(offset) + ": " +
                      std::to_string(reader_.reads() - before) + " blocks");
    return static_cast<int>(n);
}

// Only a handle opened for writing has a spool; a read-only handle answers EBADF.
int CardFs::Write(const std::string&, const char* data, size_t size, off_t offset, fuse_file_info& fi)
{
    auto* file = reinterpret_cast<OpenFile*>(fi.fh);
    std::lock_guard<std::mutex> lock(m_);
    if (!file->spool)
        return -EBADF;
    // The card's files end below 4 GiB.
    if (offset < 0 || static_cast<uint64_t>(offset) + size > UINT32_MAX)
        return -EFBIG;
    const ssize_t n = file->spool->Write(data, size, offset);
    // Only a write that stored bytes marks the spool dirty and moves its time.
    if (n > 0) {
        file->dirty = true;
        file->written = Now();
    }
    return static_cast<int>(n);
}

// FUSE passes fi for ftruncate on a handle and only a path otherwise; a path with a writer uses
// that writer's spool.
int CardFs::Truncate(const std::string& path, off_t size, fuse_file_info* fi)
{
    if (size < 0 || static_cast<uint64_t>(size) > UINT32_MAX)
        return -EFBIG;
    OpenFile* file = fi != nullptr ? reinterpret_cast<OpenFile*>(fi->fh) : nullptr;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (file == nullptr)
            if (const auto it = writing_.find(Key(path)); it != writing_.end())
                file = it->second;
        if (file != nullptr) {
            if (!file->spool)
                return -EBADF;
            const int r = file->spool->Truncate(size);
            if (r == 0) {
                file->dirty = true;
                file->written = Now();
            }
            return r;
        }
    }
    // A card file no one has open: opened for writing, cut and written back at once.
    fuse_file_info own{};
    // Cutting to 0 opens with O_TRUNC and skips copying the card file; any other size copies it
    // into the spool first. The lock is dropped around Open, Flush and Release because each takes
    // m_ itself and std::mutex is not recursive.
    own.flags = size == 0 ? (O_WRONLY | O_TRUNC) : O_RDWR;
    if (const int r = Open(path, own); r != 0)
        return r;
    int r = 0;
    {
        std::lock_guard<std::mutex> lock(m_);
        r = reinterpret_cast<OpenFile*>(own.fh)->spool->Truncate(size);
        reinterpret_cast<OpenFile*>(own.fh)->dirty = true;
    }
    const int flushed = r == 0 ? Flush(path, own) : 0;
    const int released = Release(path, own);
    // The truncate's error comes first, then the flush's, then the release's.
    return r != 0 ? r : flushed != 0 ? flushed : released;
}

// dirty is cleared first, so a write-back that fails is not repeated by the next flush or release
// unless the file is written again. The card file gets the time set through utimens, else the
// current time.
int CardFs::WriteBack(OpenFile& file)
{
    Used();
    file.dirty = false;
    LeaveOwnTransfer();
    CardWriter writer(s_);
    const timespec now = Now();
    platform::FileTime stamp;
    if (file.stamp)
        stamp = *file.stamp;
    else
        platform::TimespecToFileTime(now, stamp);
    const int64_t size = file.spool->Size();
    if (size < 0)
        return static_cast<int>(size);
    // Entries a failed rename left aside are put back when the card lets us
    // (the write's clean-up of its temporaries never takes them).
    if (!openReplaces_.empty())
        SettleOpen();
    // When BuildFileWrite fails, StartWrite is skipped and CardStatus alone decides the result.
    // The reader's window for the path is dropped either way, so no stale bytes are served.
    if (writer.BuildFileWrite(file.spool->path(), file.cardPath, stamp))
        writer.StartWrite();
    reader_.Drop(file.cardPath);
    Changed();
    const uint32_t status = s_.CardStatus;
    if (status != ST_OK) {
        const int err = Errno(status, s_.Result().err);
        log_.Error("not written to the card: " + Shown(file.cardPath) + ": error " + Hex(status) + " (" +
                   std::strerror(err) + ")");
        return -err;
    }
    log_.Activity("written " + Shown(file.cardPath) + " (" + std::to_string(size) + " bytes)");
    // The cached entry is taken again, so the handle holds the card's own size and time after the
    // write.
    if (const CardFsNode* node = cache_.Find(file.pcPath))
        file.entry = node->entry;
    return 0;
}

int CardFs::Flush(const std::string&, fuse_file_info& fi)
{
    auto* file = reinterpret_cast<OpenFile*>(fi.fh);
    std::lock_guard<std::mutex> lock(m_);
    // Readers and writers with nothing new spooled return at once; an error of the write-back
    // reaches close().
    if (!file->writer || !file->dirty)
        return 0;
    return WriteBack(*file);
}

// The record is moved out of open_, so it and its spool are destroyed when Release returns.
// writing_ is cleared only if it still points at this record.
int CardFs::Release(const std::string&, fuse_file_info& fi)
{
    std::lock_guard<std::mutex> lock(m_);
    const auto owned = open_.find(reinterpret_cast<OpenFile*>(fi.fh));
    if (owned == open_.end())
        return -EBADF;
    std::unique_ptr<OpenFile> file = std::move(owned->second);
    open_.erase(owned);
    int r = 0;
    // A close without flush (the kernel sends one on every close, so only a
    // crashed writer gets here with bytes still spooled).
    if (file->writer && file->dirty)
        r = WriteBack(*file);
    if (const auto it = writing_.find(Key(file->pcPath)); it != writing_.end() && it->second == file.get())
        writing_.erase(it);
    return r;
}

// The entry is looked up in the session's folder table under its parent card folder. A folder is
// deleted as a tree, and a file as a one-entry list.
int CardFs::Delete(const CardFsNode& node)
{
    const std::string cardPath = node.cardPath;
    const std::string folder = cardpath::Parent(cardPath);
    CardFolder* record = s_.folders.FindFolder(folder);
    const int index = CardFolders::IndexInFolder(record, cardPath);
    if (record == nullptr || index < 0)
        return -ENOENT;
    const FindData* entry = record->entries[static_cast<size_t>(index)].get();
    LeaveOwnTransfer();
    reader_.Drop(cardPath);
    CardEditor editor(s_);
    editor.ClearDelList();
    const bool listed = node.IsDirectory() ? editor.BuildDelListFromTree(cardPath, nullptr, nullptr)
                                           : editor.BuildDelListFromList({{nullptr, entry}}, record->RelativePath());
    if (!listed) {
        log_.Error("not deleted: " + Shown(cardPath) + ": error " + Hex(s_.CardStatus));
        // A list that failed with CardStatus still OK is reported as ST_ABORT, i.e. EINTR.
        return -Errno(s_.CardStatus != ST_OK ? s_.CardStatus.load() : ST_ABORT, s_.Result().err);
    }
    if (!editor.Skipped.empty()) {
        log_.Error("not deleted, the name cannot be sent as a card path: " + Shown(cardPath));
        return -EINVAL;
    }
    editor.DeleteAndWait();
    Changed();
    if (s_.CardStatus != ST_OK) {
        log_.Error("not deleted: " + Shown(cardPath) + ": error " + Hex(s_.CardStatus));
        return -Errno(s_.CardStatus, s_.Result().err);
    }
    log_.Activity("deleted " + Shown(cardPath));
    return 0;
}

// Edits start from a current listing on a writable card. Pending put-backs are settled first, and
// the listing is ensured again because Settle may have marked it stale.
int CardFs::BeginChange()
{
    Used();
    if (const int r = EnsureListed(); r != 0)
        return r;
    if (const int r = Writable(); r != 0)
        return r;
    // Restores a failed rename left waiting go first; they may list again.
    SettleOpen();
    return EnsureListed();
}

int CardFs::Unlink(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_);
    if (const int r = BeginChange(); r != 0)
        return r;
    const CardFsNode* node = cache_.Find(path);
    if (node == nullptr)
        return -ENOENT;
    if (node->IsDirectory())
        return -EISDIR;
    if (writing_.count(Key(path)) != 0)
        return -EBUSY;
    // Delete runs Changed, which empties the cache the node lives in, so a copy is passed.
    const CardFsNode copy = *node;
    return Delete(copy);
}

int CardFs::RemoveDir(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_);
    if (const int r = BeginChange(); r != 0)
        return r;
    const CardFsNode* node = cache_.Find(path);
    if (node == nullptr)
        return -ENOENT;
    if (!node->IsDirectory())
        return -ENOTDIR;
    // The root has an empty card path and cannot be removed.
    if (node->cardPath.empty())
        return -EBUSY;
    const CardFolder* record = s_.folders.FindFolder(node->cardPath);
    // A folder that was not listed whole may hold entries not seen here, so it counts as not
    // empty.
    if (record != nullptr && (record->count() > 0 || !record->listed))
        return -ENOTEMPTY;
    const CardFsNode copy = *node;
    return Delete(copy);
}

int CardFs::MakeDir(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_);
    if (const int r = BeginChange(); r != 0)
        return r;
    if (cache_.Find(path) != nullptr)
        return -EEXIST;
    std::string name;
    const CardFsNode* parent = Parent(path, name);
    if (parent == nullptr)
        return -ENOENT;
    if (!parent->IsDirectory())
        return -ENOTDIR;
    const std::string folder = parent->cardPath;
    std::string cardName;
    if (const int r = CardName(path, name, folder, cardName); r != 0)
        return r;
    // The folder is made outside transfer mode. times holds the current time, and its slots 4 and
    // 5 give the date and time the table records for the new folder.
    LeaveOwnTransfer();
    s_.folders.EnsureRoot();
    uint16_t times[6];
    CardEditor::NowTimes(times);
    CardEditor editor(s_);
    const std::string made = folder + "\\" + cardName;
    editor.StartMakeDir(made, times);
    Changed();
    if (s_.CardStatus != ST_OK) {
        log_.Error("folder not made: " + Shown(made) + ": error " + Hex(s_.CardStatus));
        return -Errno(s_.CardStatus, s_.Result().err);
    }
    // The table learns of the folder as the windows' tree does.
    CardFolder* record = folder.empty() ? s_.folders.EnsureRoot() : s_.folders.FindFolder(folder);
    platform::FileTime time;
    platform::DosDateTimeToFileTime(times[4], times[5], time);
    if (record != nullptr)
        s_.folders.AddFolder(*record, cardName, time);
    log_.Activity("folder made " + Shown(made));
    return 0;
}

int CardFs::Rename(const std::string& from, const std::string& to, unsigned int flags)
{
    std::lock_guard<std::mutex> lock(m_);
    Used();
    if (const int r = EnsureListed(); r != 0)
        return r;
    if (const int r = Writable(); r != 0)
        return r;
    // Only RENAME_NOREPLACE is supported; RENAME_EXCHANGE and RENAME_WHITEOUT give EINVAL.
    if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE))
        return -EINVAL;
    const CardFsNode* found = cache_.Find(from);
    if (found == nullptr)
        return -ENOENT;
    if (found->cardPath.empty())
        return -EBUSY;
    const CardFsNode source = *found;
    if (writing_.count(Key(from)) != 0 || writing_.count(Key(to)) != 0)
        return -EBUSY;
    std::string name;
    const CardFsNode* parent = Parent(to, name);
    if (parent == nullptr)
        return -ENOENT;
    if (!parent->IsDirectory())
        return -ENOTDIR;
    // Card paths are compared upper-cased, as the card matches names. A move to another folder
    // gives EXDEV, so tools fall back to copy and delete.
    const std::string folder = cardpath::Parent(source.cardPath);
    // The card renames within a folder; a move to another folder is a copy (mv does it).
    if (cardpath::Upper(parent->cardPath) != cardpath::Upper(folder))
        return -EXDEV;
    if (const CardFsNode* target = cache_.Find(to)) {
        // E.g. "/A.TXT" renamed to "/a.txt" finds the same entry. When the upper-cased CP932 name
        // equals the stored one, there is nothing to do.
        if (cardpath::Upper(target->cardPath) == cardpath::Upper(source.cardPath)) {
            // The same entry under another case: the card's name stays as it is.
            std::string cp932;
            if (platform::Utf8ToCp932(name, cp932, "") && CardNameCheck::Upper(cp932) == source.entry.cFileName)
                return 0;
        } else {
            if (flags & RENAME_NOREPLACE)
                return -EEXIST;
            if (target->IsDirectory() && !source.IsDirectory())
                return -EISDIR;
            if (!target->IsDirectory() && source.IsDirectory())
                return -ENOTDIR;
            if (target->IsDirectory()) {
                const CardFolder* record = s_.folders.FindFolder(target->cardPath);
                if (record != nullptr && (record->count() > 0 || !record->listed))
                    return -ENOTEMPTY;
            }
            // The card renames only to a free name: what is renamed over
            // steps aside to a temporary name until the source is in place.
            const CardFsNode old = *target;
            std::string cardName;
            // EEXIST is expected here, since the name is held by the very entry being replaced.
            if (const int r = CardName(to, name, folder, cardName); r != 0 && r != -EEXIST)
                return r;
            return Replace(source, old, folder + "\\" + cardName);
        }
    }
    std::string cardName;
    if (const int r = CardName(to, name, folder, cardName); r != 0)
        return r;
    const std::string renamed = folder + "\\" + cardName;
    if (const int r = CardRename(source.cardPath, renamed); r != 0)
        return r;
    log_.Activity("renamed " + Shown(source.cardPath) + " -> " + Shown(renamed));
    return 0;
}

// The window is dropped for both names. On success, the session's table is renamed in place rather
// than listed again.
int CardFs::CardRename(const std::string& from, const std::string& to)
{
    LeaveOwnTransfer();
    reader_.Drop(from);
    reader_.Drop(to);
    CardEditor editor(s_);
    editor.StartRename(from, to);
    Changed();
    if (s_.CardStatus != ST_OK) {
        log_.Error("not renamed: " + Shown(from) + " -> " + Shown(to) + ": error " + Hex(s_.CardStatus));
        return -Errno(s_.CardStatus, s_.Result().err);
    }
    s_.folders.ApplyRename(cardpath::Parent(from) + "\\", cardpath::LastComponent(from), cardpath::LastComponent(to));
    return 0;
}

// Tries the 100 aside names in turn, skipping those the cache already lists, and asks the card
// about the rest. The first absent name is chosen; an unanswered probe faults the link.
int CardFs::FreeAside(const std::string& folder, std::string& temp)
{
    std::vector<std::string> taken = cache_.CardNames(folder);
    for (std::string& name : taken)
        name = cardpath::Upper(name);
    if (const int r = EnsureTransfer(); r != 0)
        return r;
    for (int n = 0; n < 100; ++n) {
        const std::string name = CardAsideNames::Name(n);
        if (std::find(taken.begin(), taken.end(), name) != taken.end())
            continue;
        // The table may be older than the card: the card has the last word.
        switch (CardProbe::Look(*s_.ope, cardpath::Full(folder + "\\" + name))) {
        case CardProbe::State::Absent:
            temp = folder + "\\" + name;
            return 0;
        case CardProbe::State::Present:
            continue;
        case CardProbe::State::Unknown:
            Fault("FIND FIRST failed: " + Shown(folder + "\\" + name));
            return -EIO;
        }
    }
    log_.Error("no free name to move an entry aside in " + Shown(folder));
    return -EIO;
}

// Three steps: the target goes to a free aside name, the source takes the target's name, and the
// aside entry is deleted. After a failed step, Settle probes the card to learn which of these
// states it holds.
int CardFs::Replace(const CardFsNode& source, const CardFsNode& target, const std::string& renamed)
{
    SettleOpen();
    std::string temp;
    if (const int r = FreeAside(cardpath::Parent(target.cardPath), temp); r != 0)
        return r;
    const Replacing replacing{temp, target.cardPath, source.cardPath, source.entry};
    if (const int r = CardRename(target.cardPath, temp); r != 0) {
        // The card may hold the old entry under either name.
        if (const Settled settled = Settle(replacing); settled == Settled::Open || settled == Settled::Left) {
            log_.Error("the old " + Shown(target.cardPath) + " may be kept as " + Shown(temp) +
                       " until it can be put back");
            openReplaces_.push_back(replacing);
        }
        return r;
    }
    if (const int r = CardRename(source.cardPath, renamed); r != 0) {
        // Left and Done both mean the source reached its name, so the rename succeeds; with Left,
        // the aside entry still waits to be deleted. Undone put the old entry back; Open could not
        // tell.
        switch (Settle(replacing)) {
        case Settled::Left:
            openReplaces_.push_back(replacing);
            [[fallthrough]];
        case Settled::Done:
            log_.Activity("renamed " + Shown(source.cardPath) + " -> " + Shown(renamed));
            return 0;
        case Settled::Undone:
            return r;
        case Settled::Open:
            log_.Error("the old " + Shown(renamed) + " is kept as " + Shown(temp) + " until it can be put back");
            openReplaces_.push_back(replacing);
            return r;
        }
    }
    // The source has the name: the old entry goes. Should that fail, it is
    // tried again before the next change.
    if (Delete(CardFsNode{std::string(), temp, target.entry}) != 0) {
        log_.Error("the replaced entry is left as " + Shown(temp));
        openReplaces_.push_back(replacing);
    }
    log_.Activity("renamed " + Shown(source.cardPath) + " -> " + Shown(renamed) + " over the old one");
    return 0;
}

// Probes the aside name, the target name and the source name. An absent aside means nothing moved.
// An absent target gets the old entry renamed back.
CardFs::Settled CardFs::Settle(const Replacing& r)
{
    if (EnsureTransfer() != 0)
        return Settled::Open;
    FileOpe& ope = *s_.ope;
    platform::FindData atTarget;
    const CardProbe::State temp = CardProbe::Look(ope, cardpath::Full(r.temp));
    const CardProbe::State target = CardProbe::Look(ope, cardpath::Full(r.target), &atTarget);
    const CardProbe::State source = CardProbe::Look(ope, cardpath::Full(r.source));
    if (temp == CardProbe::State::Unknown || target == CardProbe::State::Unknown ||
        source == CardProbe::State::Unknown) {
        Fault("FIND FIRST failed while putting back " + Shown(r.target));
        return Settled::Open;
    }
    // Nothing under the temporary name: the old entry never left its name.
    if (temp == CardProbe::State::Absent)
        return Settled::Undone;
    if (target == CardProbe::State::Absent) {
        if (CardRename(r.temp, r.target) != 0)
            return Settled::Open;
        log_.Note("put back " + Shown(r.target));
        return Settled::Undone;
    }
    // The source has the name (its RENAME went through, the reply did not
    // come): the old entry goes.
    const bool sourceThere = source == CardProbe::State::Absent &&
                             atTarget.IsDirectory() == r.sourceEntry.IsDirectory() &&
                             atTarget.nFileSizeLow == r.sourceEntry.nFileSizeLow &&
                             atTarget.ftLastWriteTime.ticks == r.sourceEntry.ftLastWriteTime.ticks;
    if (!sourceThere) {
        log_.Error("the old " + Shown(r.target) + " is kept as " + Shown(r.temp) + ": the name is taken");
        listed_ = false;
        return Settled::Undone;
    }
    // The listing is forced before the delete, because Delete needs the aside entry in the
    // session's table.
    listed_ = false;
    if (EnsureListed() != 0)
        return Settled::Left;
    if (const platform::FindData* entry = s_.folders.FindCardEntry(r.temp)) {
        const CardFsNode old{std::string(), r.temp, *entry};
        if (Delete(old) != 0) {
            log_.Error("the replaced entry is left as " + Shown(r.temp));
            return Settled::Left;
        }
    }
    return Settled::Done;
}

// Keeps each record whose state is Open or Left; Done and Undone are removed.
void CardFs::SettleOpen()
{
    for (auto it = openReplaces_.begin(); it != openReplaces_.end();) {
        if (const Settled settled = Settle(*it); settled == Settled::Open || settled == Settled::Left)
            ++it;
        else
            it = openReplaces_.erase(it);
    }
}

void CardFs::ReportAsides()
{
    // At least slot 0 is checked, even when the card reports no folders.
    for (int slot = 0; slot < std::max(s_.folders.CardFolderCount, 1); ++slot) {
        const CardFolder* record = s_.folders.Slot(slot);
        if (record == nullptr)
            continue;
        for (const auto& entry : record->entries)
            if (CardAsideNames::IsAside(entry->cFileName))
                log_.Error("the card holds " + Shown(record->RelativePath() + "\\" + entry->cFileName) +
                           ", an entry a rename over it moved aside and could not put back: rename it back");
    }
}

// The cluster size is the product of the record's second and third values, or 512 when that is 0.
// Free and available blocks are both its first value.
int CardFs::StatFs(struct statvfs& st)
{
    std::lock_guard<std::mutex> lock(m_);
    Used();
    if (const int r = EnsureListed(); r != 0)
        return r;
    if (const int r = EnsureTransfer(); r != 0)
        return r;
    uint32_t record[4] = {};
    if (!s_.ope->GetFreeSpace(record)) {
        Fault("FREE SPACE failed");
        return -EIO;
    }
    const uint64_t cluster = uint64_t(record[1]) * record[2];
    st = {};
    st.f_bsize = cluster != 0 ? cluster : 512;
    st.f_frsize = st.f_bsize;
    st.f_bfree = record[0];
    st.f_bavail = record[0];
    // The card tells only what is free: the size shown is that and what the files take.
    st.f_blocks = st.f_bfree + cache_.UsedBytes(st.f_bsize) / st.f_bsize;
    // 12 is the longest 8.3 name: eight characters, a dot and three.
    st.f_namemax = 12;
    if (o_.readOnly || locked_)
        st.f_flag |= ST_RDONLY;
    return 0;
}

// The caller holds m_ (SetTimes). The listing is forced again, but unlike Load, aside names are
// not reported.
int CardFs::Refresh()
{
    reader_.Drop(std::string());
    listed_ = false;
    const int r = EnsureListed();
    if (r == 0)
        log_.Note("the card was read again");
    return r;
}

int CardFs::SetTimes(const std::string& path, const struct timespec times[2])
{
    std::lock_guard<std::mutex> lock(m_);
    Used();
    // A touch of the mount point reads the card again.
    if (path == "/" || path.empty())
        return Refresh();
    if (const int r = EnsureListed(); r != 0)
        return r;
    const timespec now = Now();
    // UTIME_NOW takes the current time; UTIME_OMIT leaves that time as it is.
    const timespec access = times[0].tv_nsec == UTIME_NOW ? now : times[0];
    const timespec write = times[1].tv_nsec == UTIME_NOW ? now : times[1];
    // A file being written only records the write time, which WriteBack stamps on the card file;
    // the access time is not kept.
    if (const auto it = writing_.find(Key(path)); it != writing_.end()) {
        // Stamped on the card file when it is written.
        if (times[1].tv_nsec != UTIME_OMIT) {
            platform::FileTime stamp;
            if (!platform::TimespecToFileTime(write, stamp))
                return -EINVAL;
            it->second->stamp = stamp;
        }
        return 0;
    }
    const CardFsNode* node = cache_.Find(path);
    if (node == nullptr)
        return -ENOENT;
    if (const int r = Writable(); r != 0)
        return r;
    const std::string cardPath = node->cardPath;
    FindData* entry = s_.folders.FindCardEntry(cardPath);
    if (entry == nullptr)
        return -ENOENT;
    // Every time the card has is sent, starting from the entry's own. Only those not omitted are
    // replaced, and the creation time never changes.
    DosDateTime created{}, accessed{}, written{};
    platform::FileTime accessedLocal = entry->ftLastAccessTime, writtenLocal = entry->ftLastWriteTime;
    platform::FileTimeToDosDateTime(entry->ftCreationTime, created.date, created.time);
    platform::FileTimeToDosDateTime(entry->ftLastAccessTime, accessed.date, accessed.time);
    platform::FileTimeToDosDateTime(entry->ftLastWriteTime, written.date, written.time);
    if (times[0].tv_nsec != UTIME_OMIT && !CardTime(access, accessed, accessedLocal))
        return -EINVAL;
    if (times[1].tv_nsec != UTIME_OMIT && !CardTime(write, written, writtenLocal))
        return -EINVAL;
    if (const int r = EnsureTransfer(); r != 0)
        return r;
    if (!s_.ope->SetDateTime(cardpath::Full(cardPath), created, accessed, written)) {
        Fault("SET DATE TIME failed: " + Shown(cardPath));
        return -EIO;
    }
    // The entry is updated with the times converted back from DOS, i.e. what the card now holds.
    entry->ftLastAccessTime = accessedLocal;
    entry->ftLastWriteTime = writtenLocal;
    reader_.Drop(cardPath);
    Changed();
    log_.Activity("times set " + Shown(cardPath));
    return 0;
}

// The caller holds m_. Write-back errors cannot be returned from here and are left to WriteBack's
// log; clearing open_ destroys every record and spool.
void CardFs::CloseAll()
{
    for (auto& [key, file] : open_)
        if (file->writer && file->dirty)
            WriteBack(*file);
    writing_.clear();
    open_.clear();
}

// Runs on idle_'s thread, holding m_ except while waiting. Out of transfer mode it waits for
// EnsureTransfer's notify; in it, it waits until lastUse_ plus the idle time. Each Used pushes
// that moment later, and since the deadline is computed again after every wake, spurious wakes do
// no harm.
void CardFs::IdleLoop()
{
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
        if (!inTransfer_) {
            wake_.wait(lock);
            continue;
        }
        const auto due = lastUse_ + o_.idle;
        if (std::chrono::steady_clock::now() >= due) {
            LeaveOwnTransfer();
            continue;
        }
        wake_.wait_until(lock, due);
    }
}

int CardFs::Serve(const std::string& mountPoint, const std::function<void()>& ready)
{
    // default_permissions lets the kernel check the modes Stat reports. ro is fixed by the state
    // at mount time.
    std::string options = "fsname=tvcard,subtype=tvcard,default_permissions";
    if (o_.readOnly || locked_)
        options += ",ro";
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    fuse_opt_add_arg(&args, "tvcard");
    fuse_opt_add_arg(&args, "-o");
    fuse_opt_add_arg(&args, options.c_str());
    const fuse_operations ops = Operations();
    fuse* f = fuse_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);
    if (f == nullptr) {
        log_.Error("the file system could not be set up");
        return 1;
    }
    if (fuse_mount(f, mountPoint.c_str()) != 0) {
        log_.Error("could not mount on " + mountPoint);
        fuse_destroy(f);
        return 1;
    }
    fuse_session* session = fuse_get_session(f);
    // Signal handlers let an interrupt end fuse_loop, so the clean-up after it still runs.
    const bool handlers = fuse_set_signal_handlers(session) == 0;
    // The idle thread starts before ready(), so the first transfer is already timed; on failure,
    // everything set up so far is undone in reverse.
    if (!idle_.Post([this] { IdleLoop(); })) {
        log_.Error("the idle timer could not be started");
        if (handlers)
            fuse_remove_signal_handlers(session);
        fuse_unmount(f);
        fuse_destroy(f);
        return 1;
    }
    ready();
    const int loop = fuse_loop(f);
    if (handlers)
        fuse_remove_signal_handlers(session);
    // Unmounted first, so no new operations arrive while spools are written back and pending
    // asides are logged under the lock.
    fuse_unmount(f);
    {
        std::lock_guard<std::mutex> lock(m_);
        CloseAll();
        LeaveOwnTransfer();
        for (const Replacing& r : openReplaces_)
            log_.Error("left on the card: " + Shown(r.temp) + ", the entry that was " + Shown(r.target) +
                       " before a rename over it");
        quit_ = true;
    }
    wake_.notify_all();
    // The idle thread is stopped only after quit_ is set and the lock released, for the same
    // reason as in the destructor.
    idle_.Stop();
    fuse_destroy(f);
    if (loop < 0) {
        log_.Error(std::string("the mount ended on an error: ") + std::strerror(-loop));
        return 1;
    }
    return 0;
}

}  // namespace talvix
