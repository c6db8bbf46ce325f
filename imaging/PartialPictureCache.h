#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/PartialPicture.h"
#include "imaging/PictureCacheCore.h"

namespace imaging {

// The pictures of a viewer, each decoded in parts (PartialPicture), kept
// between draws and checked against their files: a picture is handed out
// again while its file has the same stamp, and opened anew once the file
// changed. The cache's worker decodes the rest of the current picture
// first; when that is done it opens the neighbours asked for and decodes
// what a view of them would show first. The least recently used pictures
// beyond the capacity are dropped.
class PartialPictureCache {
public:
    // Decodes the part of a neighbour a view would show first; runs on the worker.
    using Prepare = std::function<void(PartialPicture&)>;

    explicit PartialPictureCache(size_t capacity = 4);
    ~PartialPictureCache();
    PartialPictureCache(const PartialPictureCache&) = delete;
    PartialPictureCache& operator=(const PartialPictureCache&) = delete;

    // The picture of `path`, opened now (its file read, its headers checked,
    // no pixels decoded) unless a current copy is held or the worker is
    // opening it at this moment (then this waits for it); nullptr when the
    // picture cannot be shown.
    std::shared_ptr<PartialPicture> Get(const std::string& path);

    // Makes `picture` the current one. With `complete`, the worker decodes
    // the rest of it before anything else; without, it is kept at what was
    // decoded of it (a picture shown at "Fit to window" needs no more), until
    // it is made current again with `complete`. The picture that was current
    // before is dropped from the cache (its pixels go once nobody holds it);
    // asked for again, it is opened anew.
    void SetCurrent(std::shared_ptr<PartialPicture> picture, bool complete = true);

    // Asks the worker to open these pictures, in order, and run `prepare`
    // on each, then let go of their files' bytes (PartialPicture::LetGoOfFile)
    // unless the picture became the current one; requests not yet started
    // are replaced by these. Pictures
    // held that are neither these nor the current one are let go: only the
    // current picture and its neighbours stay.
    void Preload(const std::vector<std::string>& paths, Prepare prepare);

    // Runs `job` on `picture` on the worker before anything else it has to
    // do (after the band or job in progress); a job not yet started is
    // replaced by a later one.
    void RunFirst(std::shared_ptr<PartialPicture> picture, Prepare job);

    // While one is held, the worker starts no further work: a paint that
    // decodes what it shows keeps the processor to itself. The worker
    // finishes the band it is decoding first.
    class Hold {
    public:
        explicit Hold(PartialPictureCache& cache);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PartialPictureCache& cache_;
    };

    // Waits until the worker has nothing left to do (for tests and benchmarks).
    void WaitIdle();

    // True when a current copy of `path` is held (nothing is opened).
    bool Holds(const std::string& path);

    // Number of pictures opened so far (for tests and benchmarks).
    uint64_t OpenCount();

private:
    using Core = PictureCacheCore<std::shared_ptr<PartialPicture>>;
    bool Step(Core::Lock& lock);

    // The worker's own state, guarded by the core's mutex.
    Prepare prepare_;
    std::shared_ptr<PartialPicture> firstPicture_;  // RunFirst's, nullptr when none is waiting
    Prepare firstJob_;
    std::shared_ptr<PartialPicture> current_;
    bool currentDone_ = true;
    Core core_;  // last: its worker is stopped before the state above goes
};

}  // namespace imaging
