#include "talvix/cardops/CardThumbnailJob.h"

#include "platform/Cp932.h"
#include "platform/FindData.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/ThumbnailCache.h"
#include "talvix/cardops/ThumbnailReader.h"
#include "talvix/filexfer/FileOpe.h"

#include <algorithm>
#include <fstream>
#include <utility>

namespace talvix {

namespace {

// READs on an open card file; counts the bytes asked for.
class CardReader : public ThumbnailReader {
public:
    CardReader(FileOpe& ope, uint32_t handle, std::atomic<uint64_t>& asked) : ope_(ope), handle_(handle), asked_(asked)
    {}
    bool ReadAt(uint32_t offset, uint32_t length, uint8_t* into, uint32_t& got) override
    {
        asked_ += length;
        got = 0;
        const XferOutcome read = ope_.ReadBlock(handle_, offset, length, into, got);
        if (!read && (CardSession::CommandFailure(CMD_READ, read) & 0xFF) == ST_REFUSED)
            refused_ = true;
        return read.ok();
    }
    // Whether the device refused a READ of this file.
    bool Refused() const { return refused_; }

private:
    bool refused_ = false;
    FileOpe& ope_;
    uint32_t handle_;
    std::atomic<uint64_t>& asked_;
};

// A file of the dummy card, a PC file.
class PcFileReader : public ThumbnailReader {
public:
    explicit PcFileReader(const std::string& path) : in_(path, std::ios::binary) {}
    bool ReadAt(uint32_t offset, uint32_t length, uint8_t* into, uint32_t& got) override
    {
        got = 0;
        in_.clear();
        if (!in_.seekg(offset))
            return true;
        in_.read(reinterpret_cast<char*>(into), length);
        got = static_cast<uint32_t>(std::max<std::streamsize>(in_.gcount(), 0));
        return true;
    }

private:
    std::ifstream in_;
};

}  // namespace

CardThumbnailJob::CardThumbnailJob(CardSession& session, const std::atomic<bool>& stop, ThumbnailCache* cache)
    : s_(session), stop_(stop), cache_(cache)
{}

void CardThumbnailJob::SetEntries(std::vector<Entry> entries)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    ++generation_;
}

void CardThumbnailJob::Prefer(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Entry> front;
    for (const std::string& path : paths) {
        const auto it = std::find_if(queue_.begin(), queue_.end(), [&path](const Entry& e) { return e.path == path; });
        if (it != queue_.end()) {
            front.push_back(std::move(*it));
            queue_.erase(it);
        }
    }
    queue_.insert(queue_.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
}

void CardThumbnailJob::Cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    ++generation_;
}

size_t CardThumbnailJob::Pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

bool CardThumbnailJob::Take(Entry& entry, uint64_t& generation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty())
        return false;
    entry = std::move(queue_.front());
    queue_.pop_front();
    generation = generation_;
    return true;
}

void CardThumbnailJob::PutBack(Entry entry, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_)
        queue_.push_front(std::move(entry));
}

CardThumbnailJob::Result CardThumbnailJob::Run()
{
    bytesRead = 0;
    fetched = 0;
    fromCache = 0;
    s_.SetResult({});
    bool open = false;
    Result result = Result::Done;
    Entry entry;
    uint64_t generation = 0;
    while (Take(entry, generation)) {
        if (stop_) {
            PutBack(std::move(entry), generation);
            result = Result::Stopped;
            break;
        }
        Thumbnail thumb;
        const ThumbnailCache::Key key{s_.volumeLabel, entry.path, entry.size, entry.time, entry.listing};
        if (!CardThumbnailFetcher::IsJpegName(cardpath::LastComponent(entry.path))) {
            if (deliver)
                deliver(entry, thumb, true);
            continue;
        }
        if (cache_ != nullptr && cache_->Load(key, thumb)) {
            ++fromCache;
            if (deliver)
                deliver(entry, thumb, true);
            continue;
        }
        bool trusted = true;
        if (s_.dummyMode) {
            if (!FetchFromDummy(entry, thumb)) {
                PutBack(std::move(entry), generation);
                result = Result::Failed;
                break;
            }
        } else {
            // The card is asked only for files the cache lacks.
            if (!open) {
                open = true;
                if (!s_.OpenTransfer(stop_)) {
                    PutBack(std::move(entry), generation);
                    result = stop_ ? Result::Stopped : Result::Failed;
                    break;
                }
            }
            if (!FetchFromCard(entry, thumb, trusted)) {
                PutBack(std::move(entry), generation);
                // A READ cut short by the stop is the stop, not a failure.
                result = stop_ && s_.ope->fileIO().cutByAbort() ? Result::Stopped : Result::Failed;
                break;
            }
        }
        ++fetched;
        // Shown first: the cache's write is not waited for.
        if (deliver)
            deliver(entry, thumb, false);
        // Bytes read after a fault of the link may be spoiled in ways the
        // checks miss: shown, but not kept.
        if (cache_ != nullptr && trusted)
            cache_->Store(key, thumb);
    }
    if (result == Result::Stopped)
        s_.CardStatus = ST_ABORT;
    if (open)
        s_.LeaveTransfer();
    return result;
}

bool CardThumbnailJob::FetchFromCard(const Entry& entry, Thumbnail& thumb, bool& trusted)
{
    FileOpe& ope = *s_.ope;
    const uint64_t faults = ope.faultCount();
    uint32_t handle = 0;
    const XferOutcome opened = ope.Open(cardpath::Full(entry.path), kOpenRead, handle);
    if (handle == 0) {
        // The card answered that it cannot open the file: gone since the
        // listing, or unreadable. That file has no preview; the rest goes on.
        if (opened.deviceError != 0 && !opened.replyLost) {
            thumb = Thumbnail{};
            trusted = false;
            return true;
        }
        s_.CardStatus = s_.LinkVerdict(opened.status);
        return false;
    }
    CardReader reader(ope, handle, bytesRead);
    const CardThumbnailFetcher::Outcome outcome =
        CardThumbnailFetcher::Fetch(reader, entry.size, static_cast<uint32_t>(std::max(ope.BlockSize(), 0)), thumb);
    // A read-mode CLOSE changes nothing on the card; its outcome does not matter.
    ope.Close(handle);
    if (outcome == CardThumbnailFetcher::Outcome::ReadFailed && reader.Refused()) {
        // The card refused to read the file, as it may refuse to open one:
        // that file has no preview; the rest goes on.
        thumb = Thumbnail{};
        trusted = false;
        return true;
    }
    if (outcome == CardThumbnailFetcher::Outcome::ReadFailed) {
        s_.CardStatus = s_.LinkVerdict(ComErr(CMD_READ));
        return false;
    }
    trusted = ope.faultCount() == faults;
    return true;
}

bool CardThumbnailJob::FetchFromDummy(const Entry& entry, Thumbnail& thumb)
{
    // The dummy card's names are CP932 card names; find the PC entries they stand for.
    std::string source = s_.programPath + "MMC";
    for (const std::string& part : cardpath::Split(entry.path)) {
        std::string name;
        if (!platform::ResolvePcName(source, platform::ToUtf8(part), name)) {
            thumb = Thumbnail{};
            return true;
        }
        source += "/" + name;
    }
    PcFileReader reader(source);
    CardThumbnailFetcher::Fetch(reader, entry.size, CardThumbnailFetcher::kDefaultBlock, thumb);
    return true;
}

}  // namespace talvix
