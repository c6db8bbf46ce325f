#include "imaging/PartialPictureCache.h"

#include <algorithm>
#include <utility>

namespace imaging {

namespace {

std::shared_ptr<PartialPicture> Open(const std::string& path)
{
    return PartialPicture::Open(path);
}

}  // namespace

PartialPictureCache::PartialPictureCache(size_t capacity)
    : core_(capacity, [this](Core::Lock& lock) { return Step(lock); })
{}

PartialPictureCache::~PartialPictureCache()
{
    core_.Stop();
}

std::shared_ptr<PartialPicture> PartialPictureCache::Get(const std::string& path)
{
    return core_.Get(path, Open, false);
}

void PartialPictureCache::SetCurrent(std::shared_ptr<PartialPicture> picture, bool complete)
{
    {
        std::lock_guard<std::mutex> lock(core_.mutex());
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
                const std::shared_ptr<PartialPicture>& old = current_;
                core_.KeepOnlyLocked([&](const Core::Entry& e) { return e.value != old; });
                core_.ReleaseLocked(std::move(current_));
            }
            current_ = std::move(picture);
            currentDone_ = current_ == nullptr || !complete;
        }
    }
    core_.Wake();
}

void PartialPictureCache::Preload(const std::vector<std::string>& paths, Prepare prepare)
{
    {
        std::lock_guard<std::mutex> lock(core_.mutex());
        core_.SetQueueLocked(paths);
        prepare_ = std::move(prepare);
        // Pictures that are no longer next to the current one go (on the
        // worker). A picture that cannot be shown holds nothing and is
        // kept, so that it is not opened again at every paint.
        core_.KeepOnlyLocked([&](const Core::Entry& e) {
            return !e.value || e.value == current_ || std::find(paths.begin(), paths.end(), e.path) != paths.end();
        });
    }
    core_.Wake();
}

void PartialPictureCache::RunFirst(std::shared_ptr<PartialPicture> picture, Prepare job)
{
    {
        std::lock_guard<std::mutex> lock(core_.mutex());
        firstPicture_ = std::move(picture);
        firstJob_ = firstPicture_ ? std::move(job) : Prepare();
    }
    core_.Wake();
}

PartialPictureCache::Hold::Hold(PartialPictureCache& cache) : cache_(cache)
{
    cache_.core_.Pause();
}

PartialPictureCache::Hold::~Hold()
{
    cache_.core_.Resume();
}

void PartialPictureCache::WaitIdle()
{
    core_.WaitIdle();
}

bool PartialPictureCache::Holds(const std::string& path)
{
    return core_.Holds(path);
}

uint64_t PartialPictureCache::OpenCount()
{
    return core_.MadeCount();
}

bool PartialPictureCache::Step(Core::Lock& lock)
{
    if (firstPicture_) {
        const std::shared_ptr<PartialPicture> picture = std::exchange(firstPicture_, nullptr);
        const Prepare job = std::exchange(firstJob_, Prepare());
        lock.unlock();
        if (job)
            job(*picture);
        lock.lock();
        return true;
    }
    if (!currentDone_) {
        // The current picture first, a band at a time, so that a new
        // current picture or a stop is seen between bands.
        std::shared_ptr<PartialPicture> picture = current_;
        lock.unlock();
        const bool more = picture->DecodeNextBand();
        lock.lock();
        if (!more && picture == current_)
            currentDone_ = true;
        return true;
    }
    std::string path;
    if (!core_.PopQueuedLocked(path))
        return false;
    const Prepare prepare = prepare_;
    // Opened first and stored, so that a Get of the same picture meanwhile
    // takes this one; then its first view is decoded.
    const std::shared_ptr<PartialPicture> picture = core_.MakeQueuedLocked(lock, path, Open);
    lock.unlock();
    if (picture && prepare)
        prepare(*picture);
    lock.lock();
    // Its first view made, a neighbour needs its file's bytes no longer
    // until it is stepped to; they are read again then.
    if (picture && picture != current_) {
        lock.unlock();
        picture->LetGoOfFile();
        lock.lock();
    }
    return true;
}

}  // namespace imaging
