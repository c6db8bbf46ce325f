#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/PictureCacheCore.h"
#include "imaging/PictureLoader.h"
#include "imaging/Rgb32Image.h"

namespace imaging {

// Decoded pictures kept between draws, checked against their files.
//
// A picture is decoded once and handed out again as long as its file has the
// same size, modification time and inode; a file changed on disk (rotated,
// edited) is decoded again at the next Get(). Pictures that are likely to be
// asked for next can be decoded ahead of time on the cache's own worker
// thread. The least recently used pictures beyond the capacity, or beyond
// the byte budget, are dropped (the one just stored always stays).
class PictureCache {
public:
    static constexpr size_t kDefaultBudget = size_t(640) << 20;

    // With `shown`, pictures are decoded for that shown size (the
    // LoadPictureRgb32 rules for it): a JPEG at a reduced DCT scale.
    explicit PictureCache(size_t capacity = 4, size_t byteBudget = kDefaultBudget, ShownSize shown = {});
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // The picture of `path` (LoadPictureRgb32 rules), decoded now unless a
    // current copy is held or the worker is decoding it at this moment (then
    // this waits for it). nullptr when the picture cannot be shown.
    // With `fullSize`, the picture's own upright size is put there ({0, 0}
    // when it cannot be shown).
    std::shared_ptr<const Rgb32Image> Get(const std::string& path, std::pair<int32_t, int32_t>* fullSize = nullptr);

    // Asks the worker to decode these pictures, in order; requests not yet
    // started are replaced by these.
    void Preload(const std::vector<std::string>& paths);

    // Waits until the worker has nothing left to do (for tests and benchmarks).
    void WaitIdle();

    // True when a current decoded copy of `path` is held (no decoding).
    bool Holds(const std::string& path);

    // Number of decodes done so far (for tests and benchmarks).
    uint64_t DecodeCount();

private:
    struct Decoded {
        std::shared_ptr<const Rgb32Image> image;  // nullptr: broken
        std::pair<int32_t, int32_t> fullSize{0, 0};
    };

    Decoded Decode(const std::string& path) const;
    bool Step(PictureCacheCore<Decoded>::Lock& lock);

    const ShownSize shown_;
    PictureCacheCore<Decoded> core_;
};

}  // namespace imaging
