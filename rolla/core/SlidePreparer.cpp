#include "rolla/core/SlidePreparer.h"

#include "imaging/Resampler.h"

namespace rolla {

SlidePreparer::SlidePreparer(int16_t mode, int32_t screenWidth, int32_t screenHeight)
    : mode_(mode), screenWidth_(screenWidth), screenHeight_(screenHeight),
      cache_(std::make_shared<imaging::PictureCache>(
          3, imaging::PictureCache::kDefaultBudget,
          [mode, screenWidth, screenHeight](int32_t w, int32_t h, int32_t& shownWidth, int32_t& shownHeight) {
              // A JPEG is decoded at the smallest DCT scale that still
              // covers the placed size, then resampled to it.
              const Placement place = PlacePicture(mode, w, h, screenWidth, screenHeight);
              shownWidth = place.draw ? place.width : w;
              shownHeight = place.draw ? place.height : h;
          }))
{}

SlidePreparer::~SlidePreparer()
{
    if (ahead_)
        ahead_->Finish();
}

std::shared_ptr<const Slide> SlidePreparer::Make(const std::shared_ptr<const imaging::Rgb32Image>& source,
                                                 std::pair<int32_t, int32_t> fullSize) const
{
    if (!source)
        return nullptr;
    // Placed by the picture's own size, whatever scale it was decoded at.
    const Placement place = PlacePicture(mode_, fullSize.first, fullSize.second, screenWidth_, screenHeight_);
    if (!place.draw)
        return nullptr;
    auto slide = std::make_shared<Slide>();
    slide->source = source;
    slide->placement = place;
    if (place.width == source->width && place.height == source->height) {
        slide->pixels = source;
    } else {
        auto scaled = std::make_shared<imaging::Rgb32Image>(imaging::ResizeRgb32(*source, place.width, place.height));
        if (scaled->Empty())
            return nullptr;
        slide->pixels = std::move(scaled);
    }
    return slide;
}

std::shared_ptr<const Slide> SlidePreparer::Get(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ahead_ && aheadPath_ == path) {
        ahead_->Finish();
        ahead_.reset();
        current_ = std::move(aheadSlide_);
        currentPath_ = path;
    }
    // The cache hands out the same decoded picture while the file is unchanged.
    std::pair<int32_t, int32_t> fullSize;
    std::shared_ptr<const imaging::Rgb32Image> source = cache_->Get(path, &fullSize);
    if (currentPath_ == path && current_ && current_->source == source)
        return current_;
    current_ = Make(source, fullSize);
    currentPath_ = path;
    return current_;
}

void SlidePreparer::PrepareAhead(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ahead_)
        ahead_->Finish();
    aheadSlide_.reset();
    aheadPath_ = path;
    ahead_ = std::make_unique<platform::Worker>();
    const bool posted = ahead_->Post([this, path] {
        std::pair<int32_t, int32_t> fullSize;
        std::shared_ptr<const imaging::Rgb32Image> source = cache_->Get(path, &fullSize);
        aheadSlide_ = Make(source, fullSize);
    });
    // No thread to be had: the slide is made when it is asked for.
    if (!posted)
        ahead_.reset();
}

}  // namespace rolla
