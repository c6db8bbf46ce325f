#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imaging/FileStamp.h"
#include "imaging/JpegRegionDecoder.h"
#include "imaging/PictureTurn.h"
#include "imaging/Rgb32Image.h"

namespace imaging {

// A picture decoded in parts, as a viewer needs it: opening reads the file
// and its headers only; EnsureRegion decodes the part the view shows,
// DecodeNextBand the rest, a band of rows at a time, on a worker; Scaled
// gives the whole picture at a reduced DCT scale. A JPEG is set upright by
// its EXIF orientation (all coordinates here are upright ones); a bitmap
// file is decoded whole when opened. A JPEG too large to hold whole is
// this picture at the largest DCT scale that is not (JpegWholeSize): its
// width() and height() are those of that reduced picture. Parts may be decoded on several
// threads at once: each pixel is written once, before the call that asked
// for it returns, and is never written again, so a drawing thread may read
// what it asked for while other parts are being filled in.
class PartialPicture {
public:
    // nullptr when the file cannot be shown (the LoadPictureRgb32 rules:
    // kind by extension, a JPEG cut off before its end, headers that fail).
    static std::shared_ptr<PartialPicture> Open(const std::string& path);

    PartialPicture(const PartialPicture&) = delete;
    PartialPicture& operator=(const PartialPicture&) = delete;
    ~PartialPicture();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The upright pixels, width() per row; only the parts decoded so far
    // hold the picture. The first call takes the memory for the whole
    // picture and moves a part held aside (HoldRegion) into it.
    const uint32_t* Pixels();

    // Decodes what is not yet decoded of columns [x0, x1) of rows [y0, y1)
    // (clamped to the picture). False when the picture turned out broken.
    bool EnsureRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // Decodes columns [x0, x1) of rows [y0, y1) for a picture that is not
    // shown yet, held aside at its own size rather than in the memory of
    // the whole picture, which is taken only once the pixels are asked for
    // (then the part is copied in and let go of). A later call for a part
    // outside the one held replaces it. Once the whole picture's memory is
    // taken, this is EnsureRegion. False when the picture turned out broken.
    bool HoldRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // The part held aside, upright, and where its top-left pixel lies in
    // the picture; nullptr once the pixels were asked for (or when none is
    // held). A viewer may draw from it meanwhile: it stays valid while held.
    std::shared_ptr<const Rgb32Image> HeldPart(int32_t& x, int32_t& y);

    // Whether the memory of the whole picture was taken (Pixels was called).
    bool PixelsMade();

    // Whether columns [x0, x1) of rows [y0, y1) are decoded already.
    bool HasRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // Decodes the next band not yet whole; false when none is left or the
    // picture turned out broken.
    bool DecodeNextBand();

    bool Complete();
    bool Broken();

    // Whether the file was found changed (size, time or inode) when its
    // bytes were to be read again: a decode that failed for that reason
    // leaves the picture not broken, and the file is to be opened anew as
    // a new picture.
    bool FileChanged();

    // Lets go of the file's bytes and the decoders' state: a neighbour once
    // its first view is made, the current picture once it is whole. They
    // are read again from the file when a decode needs them, and only while
    // the file keeps the stamp it had when it was opened.
    void LetGoOfFile();

    // The whole picture at the smallest DCT scale that is at least
    // minWidth x minHeight (upright sizes); nullptr when broken. The last
    // one made is kept and given again while the same scale is asked for.
    std::shared_ptr<const Rgb32Image> Scaled(int32_t minWidth, int32_t minHeight);

    // What Scaled would give, if it was decoded already; nullptr otherwise.
    // Never decodes and never waits for a decode in progress.
    std::shared_ptr<const Rgb32Image> ScaledIfDecoded(int32_t minWidth, int32_t minHeight);

    // The small picture a camera stores in the EXIF block, upright, to show
    // until the picture itself is decoded; nullptr when there is none, it
    // cannot be decoded, or its sides are not in the picture's proportion
    // (a thumbnail with bands, or one left from before the picture was
    // turned). Decoded on the first call.
    std::shared_ptr<const Rgb32Image> Preview();

    // Memory held for pixels that were written (for the cache's budget).
    size_t BytesDecoded();

private:
    PartialPicture() = default;

    // A band of stored rows and the one run of stored columns decoded in it.
    struct Band {
        int32_t from = 0, to = 0;
    };
    static constexpr int32_t kBandRows = 16;

    // Writes the columns of `part` (stored rows from y0, stored columns from
    // x0) that are not yet decoded; caller holds mutex_.
    void PasteLocked(const Rgb32Image& part, int32_t x0, int32_t y0);
    // The stored rectangle under the upright one, clamped to the picture;
    // false when nothing of it lies inside.
    bool StoredRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t& sx0, int32_t& sy0, int32_t& sx1,
                    int32_t& sy1) const;
    // What EnsureRegion and HoldRegion return at once when there is nothing
    // to decode: true for a bitmap file (decoded whole), whether the picture
    // is not broken when nothing of the rectangle lies inside. Otherwise
    // nothing, with the stored rectangle to decode.
    std::optional<bool> NothingToDecode(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t& sx0, int32_t& sy0,
                                        int32_t& sx1, int32_t& sy1);

    // The file (as found on disk) and its stamp when opened; the bytes read
    // from it, until let go of. bytes_ is guarded by fileMutex_.
    std::string path_;
    FileStamp stamp_;
    std::mutex fileMutex_;
    std::shared_ptr<const std::string> bytes_;
    // The file's bytes, read again when they were let go of; nullptr (and
    // fileChanged_ set when that is why) when they cannot be had.
    std::shared_ptr<const std::string> FileBytes();
    // A decoder over the file's bytes at the picture's scale; nullptr when
    // the bytes cannot be had or no longer give the picture opened.
    std::unique_ptr<JpegRegionDecoder> MakeDecoder();
    // Marks the picture broken unless the file changed; caller holds mutex_.
    void FailLocked() { broken_ = broken_ || !fileChanged_; }
    PictureTurn::Op op_ = PictureTurn::kNone;
    int32_t width_ = 0, height_ = 0;              // upright
    int32_t storedWidth_ = 0, storedHeight_ = 0;  // as in the file, at the scale below
    int32_t fileWidth_ = 0, fileHeight_ = 0;      // the file's own size
    // The DCT scale of the parts: 1/1 unless the picture is too large to hold whole.
    int scaleNum_ = 1, scaleDenom_ = 1;
    // Made when the pixels are first asked for; left uninitialised: pages
    // are taken as parts are written. Guarded by mutex_.
    std::unique_ptr<uint32_t[]> buffer_;
    std::shared_ptr<const Rgb32Image> whole_;  // a bitmap file, decoded at once
    const uint32_t* pixels_ = nullptr;
    // HoldRegion's part, upright, from upright pixel (heldX_, heldY_), until
    // buffer_ is made; it is the stored rectangle [heldSx0_, heldSx1_) x
    // [heldSy0_, heldSy1_), whole bands. Guarded by mutex_.
    std::shared_ptr<const Rgb32Image> held_;
    int32_t heldX_ = 0, heldY_ = 0;
    int32_t heldSx0_ = 0, heldSy0_ = 0, heldSx1_ = 0, heldSy1_ = 0;

    // Makes buffer_ and moves the held part into it; caller holds mutex_.
    void MakeBufferLocked();
    // Whether the stored rectangle is decoded; caller holds mutex_.
    bool RegionDecodedLocked(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) const;
    // Whether the held part covers the stored rectangle; caller holds mutex_.
    bool RegionHeldLocked(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) const;

    // Marks the view's decoder as busy while it lives; the caller holds viewMutex_.
    class ViewBusy {
    public:
        explicit ViewBusy(PartialPicture& picture);
        ~ViewBusy();
        ViewBusy(const ViewBusy&) = delete;
        ViewBusy& operator=(const ViewBusy&) = delete;

    private:
        PartialPicture& picture_;
    };

    std::mutex mutex_;                    // guards bands_, nextBand_, broken_, fileChanged_, decoded_, viewBusy_
    std::condition_variable bandPasted_;  // a band was written, the picture broke, or the view's decoder is free
    std::vector<Band> bands_;
    size_t nextBand_ = 0;
    bool broken_ = false;
    bool fileChanged_ = false;
    bool viewBusy_ = false;
    uint64_t decoded_ = 0;

    std::mutex viewMutex_;  // the decoder for EnsureRegion
    std::unique_ptr<JpegRegionDecoder> viewDecoder_;
    std::mutex bandMutex_;  // the decoder for DecodeNextBand, made when first needed
    std::unique_ptr<JpegRegionDecoder> bandDecoder_;
    // The scale Scaled decodes at for a minimum size (upright sizes).
    void ScaledSize(int32_t minWidth, int32_t minHeight, int32_t& width, int32_t& height) const;

    std::mutex scaledMutex_;  // one scaled decode at a time
    std::mutex resultMutex_;  // guards scaled_, preview_, previewTried_
    std::shared_ptr<const Rgb32Image> scaled_;
    std::shared_ptr<const Rgb32Image> preview_;
    bool previewTried_ = false;
};

}  // namespace imaging
