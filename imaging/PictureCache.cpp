/*
 * Joins the generic cache core to picture decoding. The constructor hands the core two things: a
 * step that takes one queued path and decodes it on the worker, and a byte measure of four bytes
 * per decoded pixel (zero for a broken picture). Get and the worker both go through Decode, so
 * both store the same Decoded form, and a failed decode is held like any other.
 */
#include "imaging/PictureCache.h"

#include "imaging/PictureLoader.h"

namespace imaging {

PictureCache::PictureCache(size_t capacity, size_t byteBudget, ShownSize shown)
    : shown_(std::move(shown)),
      core_(
          capacity, [this](PictureCacheCore<Decoded>::Lock& lock) { return Step(lock); }, byteBudget,
          [](const Decoded& d) { return d.image ? d.image->pixels.size() * sizeof(uint32_t) : 0; })
{}

PictureCache::~PictureCache()
{
    // The worker is ended before any member goes, as the core requires, so no step can call Decode
    // on a cache being torn down.
    core_.Stop();
}

PictureCache::Decoded PictureCache::Decode(const std::string& path) const
{
    Decoded d;
    auto image = std::make_shared<Rgb32Image>();
    // The image is kept only when the load succeeds. Otherwise it stays nullptr with fullSize {0,
    // 0}, and this broken result is stored too, so the file is not decoded again until its stamp
    // changes.
    if (LoadPictureRgb32(path, shown_, *image, d.fullSize.first, d.fullSize.second))
        d.image = std::move(image);
    return d;
}

std::shared_ptr<const Rgb32Image> PictureCache::Get(const std::string& path, std::pair<int32_t, int32_t>* fullSize)
{
    // Decoding it now makes a queued request for it useless.
    const Decoded d = core_.Get(
        path, [this](const std::string& p) { return Decode(p); }, true);
    if (fullSize != nullptr)
        *fullSize = d.fullSize;
    return d.image;
}

void PictureCache::Preload(const std::vector<std::string>& paths)
{
    {
        std::lock_guard<std::mutex> lock(core_.mutex());
        // The new list replaces requests not yet started. Wake is called after the lock is
        // released, because it takes the mutex itself.
        core_.SetQueueLocked(paths);
    }
    core_.Wake();
}

bool PictureCache::Step(PictureCacheCore<Decoded>::Lock& lock)
{
    std::string path;
    // Returning false without releasing the lock tells the worker's run that there is nothing
    // left, which ends that run.
    if (!core_.PopQueuedLocked(path))
        return false;
    core_.MakeQueuedLocked(lock, path, [this](const std::string& p) { return Decode(p); });
    return true;
}

void PictureCache::WaitIdle()
{
    core_.WaitIdle();
}

bool PictureCache::Holds(const std::string& path)
{
    return core_.Holds(path);
}

uint64_t PictureCache::DecodeCount()
{
    return core_.MadeCount();
}

}  // namespace imaging
