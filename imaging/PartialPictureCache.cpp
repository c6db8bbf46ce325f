#include "imaging/PartialPictureCache.h"

#include <algorithm>
#include <utility>

namespace imaging {

PartialPictureCache::PartialPictureCache(size_t capacity) : capacity_(std::max<size_t>(capacity, 1))
{
    worker_ = std::thread([this] { WorkerLoop(); });
}

PartialPictureCache::~PartialPictureCache()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
        firstPicture_.reset();
        released_.clear();
    }
    changed_.notify_all();
    worker_.join();
}

PartialPictureCache::Entry* PartialPictureCache::FindLocked(const std::string& path)
{
    for (Entry& e : entries_) {
        if (e.path == path)
            return &e;
    }
    return nullptr;
}

void PartialPictureCache::StoreLocked(const std::string& path, const FileStamp& stamp,
                                      std::shared_ptr<PartialPicture> picture)
{
    Entry* e = FindLocked(path);
    if (e == nullptr) {
        if (entries_.size() >= capacity_) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
            entries_.erase(oldest);
        }
        entries_.push_back(Entry{path, {}, nullptr, 0});
        e = &entries_.back();
    }
    e->stamp = stamp;
    e->picture = std::move(picture);
    e->lastUse = ++useCounter_;
}

std::shared_ptr<PartialPicture> PartialPictureCache::Get(const std::string& path)
{
    const FileStamp stamp = FileStamp::Of(path);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return opening_ != path; });
        if (Entry* e = FindLocked(path); e != nullptr && e->stamp == stamp) {
            e->lastUse = ++useCounter_;
            return e->picture;
        }
        ++opens_;
    }
    std::shared_ptr<PartialPicture> picture = PartialPicture::Open(path);
    std::lock_guard<std::mutex> lock(mutex_);
    StoreLocked(path, stamp, picture);
    return picture;
}

void PartialPictureCache::SetCurrent(std::shared_ptr<PartialPicture> picture, bool complete)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (picture == current_) {
            // Current already: it may now need the rest decoded (shown at a
            // zoom after "Fit to window").
            if (!complete || !currentDone_ || !current_)
                return;
            currentDone_ = false;
        } else {
            // The picture stepped away from lets go of its pixels: as a
            // neighbour it is opened again and only its first view decoded.
            // The worker frees them, which takes a few milliseconds for a
            // large one.
            if (current_) {
                entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                              [&](const Entry& e) { return e.picture == current_; }),
                               entries_.end());
                released_.push_back(std::move(current_));
            }
            current_ = std::move(picture);
            currentDone_ = current_ == nullptr || !complete;
        }
    }
    changed_.notify_all();
}

void PartialPictureCache::Preload(const std::vector<std::string>& paths, Prepare prepare)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.assign(paths.begin(), paths.end());
        prepare_ = std::move(prepare);
        // Pictures that are no longer next to the current one go (on the worker).
        for (auto e = entries_.begin(); e != entries_.end();) {
            // A picture that cannot be shown holds nothing and is kept, so
            // that it is not opened again at every paint.
            const bool wanted = !e->picture || e->picture == current_ ||
                                std::find(paths.begin(), paths.end(), e->path) != paths.end();
            if (wanted) {
                ++e;
                continue;
            }
            if (e->picture)
                released_.push_back(std::move(e->picture));
            e = entries_.erase(e);
        }
    }
    changed_.notify_all();
}

void PartialPictureCache::RunFirst(std::shared_ptr<PartialPicture> picture, Prepare job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        firstPicture_ = std::move(picture);
        firstJob_ = firstPicture_ ? std::move(job) : Prepare();
    }
    changed_.notify_all();
}

PartialPictureCache::Hold::Hold(PartialPictureCache& cache) : cache_(cache)
{
    std::lock_guard<std::mutex> lock(cache_.mutex_);
    ++cache_.held_;
}

PartialPictureCache::Hold::~Hold()
{
    {
        std::lock_guard<std::mutex> lock(cache_.mutex_);
        --cache_.held_;
    }
    cache_.changed_.notify_all();
}

void PartialPictureCache::WaitIdle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
        return !firstPicture_ && released_.empty() && queue_.empty() && currentDone_ && !busy_ && opening_.empty();
    });
}

bool PartialPictureCache::Holds(const std::string& path)
{
    const FileStamp stamp = FileStamp::Of(path);
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* e = FindLocked(path);
    return e != nullptr && e->stamp == stamp;
}

uint64_t PartialPictureCache::OpenCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

void PartialPictureCache::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] {
            return stop_ || (held_ == 0 && (firstPicture_ || !released_.empty() || !currentDone_ || !queue_.empty()));
        });
        if (stop_)
            return;
        busy_ = true;
        if (!released_.empty()) {
            std::vector<std::shared_ptr<PartialPicture>> release;
            release.swap(released_);
            lock.unlock();
            release.clear();
            lock.lock();
        } else if (firstPicture_) {
            const std::shared_ptr<PartialPicture> picture = std::exchange(firstPicture_, nullptr);
            const Prepare job = std::exchange(firstJob_, Prepare());
            lock.unlock();
            if (job)
                job(*picture);
            lock.lock();
        } else if (!currentDone_) {
            // The current picture first, a band at a time, so that a new
            // current picture or a stop is seen between bands.
            std::shared_ptr<PartialPicture> picture = current_;
            lock.unlock();
            const bool more = picture->DecodeNextBand();
            lock.lock();
            if (!more && picture == current_)
                currentDone_ = true;
        } else {
            const std::string path = queue_.front();
            queue_.pop_front();
            const Prepare prepare = prepare_;
            // Opened first and stored, so that a Get of the same picture
            // meanwhile takes this one; then its first view is decoded.
            std::shared_ptr<PartialPicture> picture;
            const FileStamp stamp = FileStamp::Of(path);
            if (Entry* e = FindLocked(path); e != nullptr && e->stamp == stamp) {
                picture = e->picture;
            } else {
                opening_ = path;
                ++opens_;
                lock.unlock();
                picture = PartialPicture::Open(path);
                lock.lock();
                StoreLocked(path, stamp, picture);
                opening_.clear();
                changed_.notify_all();
            }
            lock.unlock();
            if (picture && prepare)
                prepare(*picture);
            lock.lock();
        }
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace imaging
