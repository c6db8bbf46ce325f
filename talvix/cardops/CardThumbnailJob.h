#pragma once
#include "talvix/cardops/CardThumbnailFetcher.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace talvix {

class CardSession;
class ThumbnailCache;

// Fetches the previews of a list of card files, one file after another, as a
// card-thread body that gives way at once: the owner may reorder or replace
// the list while it runs (what is visible first), and a stop flag ends the
// work between files (a READ in flight is cut short too). Whatever is not
// done stays queued, so calling Run again goes on where it ended; a file cut
// off in the middle is fetched again from its start.
//
// Each file is looked up in the cache first; only files it lacks are read
// from the card, and the transfer mode is entered only when there is one.
// Files that are no JPEG by name are given "no preview" without a look at
// the card. A file that vanished from the card (OPEN refused) has none; a
// failure of the link ends the run.
class CardThumbnailJob {
public:
    struct Entry {
        std::string path;  // relative card path (CP932)
        uint32_t size = 0;
        uint64_t time = 0;     // last-write time as listed (FileTime ticks)
        uint64_t listing = 0;  // the cache key's digest of the folder (see ThumbnailCache::Key)
    };
    enum class Result { Done, Stopped, Failed };
    // Called on the running thread for every entry finished; `fromCache`
    // when no card traffic was needed for it.
    using Deliver = std::function<void(const Entry& entry, const Thumbnail& thumb, bool fromCache)>;

    // `stop` is read between files and becomes the link's stop flag while
    // the job talks to the card. `cache` may be null.
    CardThumbnailJob(CardSession& session, const std::atomic<bool>& stop, ThumbnailCache* cache = nullptr);

    // Replaces the queue (visible entries first). Safe while Run runs.
    void SetEntries(std::vector<Entry> entries);
    // Moves the queued entries named in `paths` to the front, in that order.
    void Prefer(const std::vector<std::string>& paths);
    // Forgets every queued entry.
    void Cancel();
    // Entries still to do.
    size_t Pending() const;

    // The body: works through the queue until it is empty (Done, ST_OK),
    // the stop flag is up (Stopped, ST_ABORT) or the link fails (Failed,
    // the session's CardStatus says why; the file being fetched stays
    // queued). Sets the session's CardStatus.
    Result Run();

    Deliver deliver;
    // READ bytes asked for by the last Run, and files it read from the card
    // or took from the cache.
    std::atomic<uint64_t> bytesRead{0};
    std::atomic<size_t> fetched{0};
    std::atomic<size_t> fromCache{0};

private:
    bool Take(Entry& entry, uint64_t& generation);
    // Puts an entry back at the front unless the queue was replaced since.
    void PutBack(Entry entry, uint64_t generation);
    // Fetches one file on the card (transfer open). False on a link failure.
    bool FetchFromCard(const Entry& entry, Thumbnail& thumb, bool& trusted);
    bool FetchFromDummy(const Entry& entry, Thumbnail& thumb);

    CardSession& s_;
    const std::atomic<bool>& stop_;
    ThumbnailCache* cache_;
    mutable std::mutex mutex_;
    std::deque<Entry> queue_;
    uint64_t generation_ = 0;
};

}  // namespace talvix
