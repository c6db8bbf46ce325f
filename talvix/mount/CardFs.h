#pragma once
#include "talvix/cardops/ReadOnlyAsker.h"
#include "talvix/mount/CardFileReader.h"
#include "talvix/mount/CardFsCache.h"
#include "talvix/mount/MountLog.h"
#include "platform/Worker.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct fuse_file_info;

namespace talvix {

class CardSession;
class SpoolFile;

// The card as a folder: the file-system operations of the mount, on the
// card engine. Paths are PC paths below the mount point ("/DCIM/IMG.JPG").
//
// One card operation runs at a time (every operation holds the one lock).
// Reads go to the card at offsets (see CardFileReader); the transfer mode is
// entered on first use and left after kIdle without a card operation, and
// before the engine's own operations (listing, write, edit), which enter and
// leave it themselves. A failed card command gives EIO for that call and
// ends the transfer mode; the next call enters it again with the engine's
// recovery.
//
// Writes go to a private spool file and reach the card when the file is
// closed (flush), through the engine's write by temporary name and rename
// with the size check; the error of that write is close()'s error. A name
// the card cannot hold (no 8.3 name in CP932, a character it refuses) is
// refused with ENAMETOOLONG or EINVAL and logged, never changed; ASCII
// letters become upper case, as on the card's file system.
//
// A change of the mount point's times (touch MOUNTPOINT) reads the card's
// folders again, for changes the device made itself.
class CardFs {
public:
    struct Options {
        bool readOnly = false;
        std::chrono::milliseconds idle{3000};
        std::string spoolFolder;  // where spool files go
    };

    CardFs(CardSession& session, MountLog& log, Options options);
    ~CardFs();
    CardFs(const CardFs&) = delete;
    CardFs& operator=(const CardFs&) = delete;

    // Lists the card. 0, or -errno with the reason logged.
    int Load();
    // True when the card said it is locked (the mount is then read-only).
    bool locked() const { return locked_; }

    // Mounts at `mountPoint`, calls `ready` once the mount stands, and serves
    // until unmounted or ended by SIGINT, SIGTERM or SIGHUP; then leaves the
    // transfer mode. 0, or 1 when the mount could not be made (logged).
    int Serve(const std::string& mountPoint, const std::function<void()>& ready);

    // The operations (public for the FUSE glue; each returns 0/count or -errno).
    int GetAttr(const std::string& path, struct stat& st);
    int ReadDir(const std::string& path, const std::function<bool(const std::string&, const struct stat&)>& add);
    int Open(const std::string& path, fuse_file_info& fi);
    int Create(const std::string& path, fuse_file_info& fi);
    int Read(const std::string& path, char* buffer, size_t size, off_t offset, fuse_file_info& fi);
    int Write(const std::string& path, const char* data, size_t size, off_t offset, fuse_file_info& fi);
    int Truncate(const std::string& path, off_t size, fuse_file_info* fi);
    int Flush(const std::string& path, fuse_file_info& fi);
    int Release(const std::string& path, fuse_file_info& fi);
    int Unlink(const std::string& path);
    int MakeDir(const std::string& path);
    int RemoveDir(const std::string& path);
    int Rename(const std::string& from, const std::string& to, unsigned int flags);
    int StatFs(struct statvfs& st);
    int SetTimes(const std::string& path, const struct timespec times[2]);

    // The errno for a failed card operation's status.
    static int Errno(uint32_t status, int pcErrno);

private:
    struct OpenFile;
    class YesAsker : public ReadOnlyAsker {
    public:
        Answer AskReadOnlyDelete(const std::string&, bool) override { return Yes; }
    };

    // Each card operation starts here: notes the use for the idle timer.
    void Used();
    int EnsureListed();
    int EnsureTransfer();
    void LeaveOwnTransfer();
    // After a failed card command: the handle is gone with the mode.
    void Fault(const std::string& what);
    void Changed();
    void Stat(const CardFsNode& node, struct stat& st) const;
    // What an open writer shows over its card entry: the spool's size and
    // the time the card file is to get (the last write's until then).
    void StatOpen(const OpenFile& file, struct stat& st) const;
    // The card name for the new PC name `name` in the card folder
    // `cardFolder`: 0, or -ENAMETOOLONG / -EINVAL / -EEXIST (logged).
    int CardName(const std::string& pcPath, const std::string& name, const std::string& cardFolder,
                 std::string& cardName);
    // The parent's node and the last component of a PC path.
    const CardFsNode* Parent(const std::string& pcPath, std::string& name);
    int WriteBack(OpenFile& file);
    int Delete(const CardFsNode& node);
    // RENAME of `from` to `to` (relative card paths in one folder) with the
    // editor's check after a failure, and the table after it. 0 or -errno.
    int CardRename(const std::string& from, const std::string& to);
    // A free aside name (CardAsideNames) in the card folder `folder` (relative path in `temp`). 0 or -errno.
    int FreeAside(const std::string& folder, std::string& temp);
    // Renames `source` over the existing `target` so that it has the card
    // path `renamed`; on a failure the old entry keeps (or gets back) its name.
    int Replace(const CardFsNode& source, const CardFsNode& target, const std::string& renamed);

    // A rename over an existing entry moves that entry to an aside name
    // first. Until the rename is done or undone, this says where what is.
    struct Replacing {
        std::string temp;    // the aside name the old entry was put under
        std::string target;  // its own name, which the source is to take
        std::string source;  // the source's name
        platform::FindData sourceEntry;
    };
    enum class Settled { Undone, Done, Left, Open };
    // Looks at the card and finishes a replace that failed half-way: the old
    // entry goes back to its name when the source did not take it (Undone),
    // the old entry goes when the source did (Done; Left while it could not
    // go yet); Open when the card could not tell or refused. Left and Open
    // are tried again before the next change.
    Settled Settle(const Replacing& r);
    // Tries the replaces still open.
    void SettleOpen();
    // Logs the entries the card holds under aside names (left by a mount
    // that could not put them back), so the user can rename them back.
    void ReportAsides();
    // The start of a change to the card's entries (lock held): notes the
    // use, lists the card, refuses on a read-only mount and settles waiting
    // restores. 0, or -errno.
    int BeginChange();
    int Refresh();
    int Writable() const;
    void IdleLoop();
    static std::string Key(const std::string& pcPath);

    CardSession& s_;
    MountLog& log_;
    Options o_;
    CardFsCache cache_;
    CardFileReader reader_;
    YesAsker yes_;
    bool listed_ = false;
    bool locked_ = false;
    bool inTransfer_ = false;
    std::atomic<bool> stop_{false};

    // Files open for writing, by ASCII-folded PC path: their spool stands
    // for the card file until the last one is closed.
    std::map<std::string, OpenFile*> writing_;
    // Every open file, until its release (or the end of the mount, when the
    // kernel's last releases have not come).
    std::map<const OpenFile*, std::unique_ptr<OpenFile>> open_;
    // Writes back what open files still hold and lets them go.
    void CloseAll();

    std::mutex m_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point lastUse_;
    bool quit_ = false;
    // Replaces that failed half-way and could not be put right yet.
    std::vector<Replacing> openReplaces_;
    // Shown as the root folder's time (the card keeps none for it).
    timespec mounted_{};
    // Runs the idle loop while the mount serves. Last member: stopped first.
    platform::Worker idle_;
};

}  // namespace talvix
