/*
 * Shows a picture file upright while decoding only the parts asked for. A kind that is not JPEG is
 * loaded whole at Open. A JPEG keeps its file bytes and decodes rectangles through
 * JpegRegionDecoder, at the DCT scale its limits allow. Before the full pixel buffer exists,
 * HoldRegion keeps one decoded rectangle of whole bands apart; once Pixels, EnsureRegion or
 * DecodeNextBand makes the buffer, each part is pasted into it turned by the EXIF orientation, and
 * each band of kBandRows stored rows records the one run of stored columns it has. mutex_ guards
 * bands, buffer and held part, with bandPasted_ signalled after pastes; viewMutex_ and bandMutex_
 * guard the two decoders, fileMutex_ the bytes, resultMutex_ the scaled picture and preview.
 */
#include "imaging/PartialPicture.h"

#include <algorithm>
#include <cstring>

#include "imaging/ExifPatch.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"
#include "platform/AtomicFile.h"
#include "platform/FindData.h"

namespace imaging {

std::shared_ptr<PartialPicture> PartialPicture::Open(const std::string& path)
{
    // A path of no known picture kind is refused before the file is touched.
    const PictureKind kind = PictureKindOf(path);
    if (kind == PictureKind::kNone)
        return nullptr;
    const std::string real = platform::FindExistingPath(path);
    std::shared_ptr<PartialPicture> p(new PartialPicture());
    // The loaded picture serves as the pixels at once, so whole_ being set means nothing is ever
    // decoded in parts, and width and height are the same stored and upright.
    if (kind == PictureKind::kBitmap) {
        auto whole = std::make_shared<Rgb32Image>();
        if (!LoadPictureRgb32(real, *whole))
            return nullptr;
        p->width_ = p->storedWidth_ = whole->width;
        p->height_ = p->storedHeight_ = whole->height;
        p->pixels_ = whole->pixels.data();
        p->whole_ = std::move(whole);
        return p;
    }
    p->path_ = real;
    // The stamp lets FileBytes tell, when it reads the file again after LetGoOfFile, whether it is
    // still the same file.
    p->stamp_ = FileStamp::Of(real);
    auto bytes = std::make_shared<std::string>();
    if (platform::AtomicFile::Read(real, *bytes, kMaxJpegFileBytes) != platform::AtomicFile::ReadResult::Ok)
        return nullptr;
    p->bytes_ = bytes;
    // A picture too large to hold whole is this picture at the largest DCT
    // scale that is not.
    if (!ReadJpegSize(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), p->fileWidth_, p->fileHeight_))
        return nullptr;
    // With the file's own size as the minimum, no reduction reaches it, so the factor is the one
    // the file is shown whole at: 1/1 unless the limits need a smaller scale.
    JpegScaleFactor(p->fileWidth_, p->fileHeight_, p->fileWidth_, p->fileHeight_, p->scaleNum_, p->scaleDenom_);
    p->viewDecoder_ = std::make_unique<JpegRegionDecoder>(bytes, p->scaleNum_, p->scaleDenom_);
    // Open also refuses a file cut off before its end or still beyond the limits at this scale;
    // the decoder is kept as the view decoder.
    if (!p->viewDecoder_->Open())
        return nullptr;
    p->op_ = PictureTurn::FromExifOrientation(
        ExifPatch::Orientation(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    // Stored sizes are those at the chosen scale, not the file header's, and all band and
    // rectangle coordinates are in them.
    p->storedWidth_ = p->viewDecoder_->width();
    p->storedHeight_ = p->viewDecoder_->height();
    const bool swap = PictureTurn::SwapsSides(p->op_);
    p->width_ = swap ? p->storedHeight_ : p->storedWidth_;
    p->height_ = swap ? p->storedWidth_ : p->storedHeight_;
    // One band per kBandRows stored rows, rounded up, so a last partial band holds the leftover
    // rows.
    p->bands_.resize(size_t((p->storedHeight_ + kBandRows - 1) / kBandRows));
    return p;
}

PartialPicture::~PartialPicture() = default;

// Returns the shared file bytes, reading them again after LetGoOfFile; decoders made from them
// keep them alive on their own.
std::shared_ptr<const std::string> PartialPicture::FileBytes()
{
    std::lock_guard<std::mutex> file(fileMutex_);
    if (bytes_)
        return bytes_;
    // Read again only while the file is the one opened: a changed file is
    // a new picture, which the viewer opens anew, not a broken one.
    auto bytes = std::make_shared<std::string>();
    // The stamp is checked before and after the read: a file replaced while it is read is taken as
    // changed, not decoded.
    const bool same = FileStamp::Of(path_) == stamp_;
    const bool read =
        same && platform::AtomicFile::Read(path_, *bytes, kMaxJpegFileBytes) == platform::AtomicFile::ReadResult::Ok;
    if (!same || (read && !(FileStamp::Of(path_) == stamp_))) {
        // mutex_ is taken while fileMutex_ is held, so no code may take fileMutex_ while holding
        // mutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        fileChanged_ = true;
        return nullptr;
    }
    // A read that fails on an unchanged file gives nothing but does not mark the file changed.
    if (!read)
        return nullptr;
    bytes_ = std::move(bytes);
    return bytes_;
}

std::unique_ptr<JpegRegionDecoder> PartialPicture::MakeDecoder()
{
    std::shared_ptr<const std::string> bytes = FileBytes();
    if (!bytes)
        return nullptr;
    auto decoder = std::make_unique<JpegRegionDecoder>(std::move(bytes), scaleNum_, scaleDenom_);
    // A decoder of another size would paste bands that do not line up with those already in the
    // picture, so it is refused.
    if (!decoder->Open() || decoder->width() != storedWidth_ || decoder->height() != storedHeight_)
        return nullptr;
    return decoder;
}

void PartialPicture::LetGoOfFile()
{
    if (whole_)
        return;
    // The decoders share the bytes: they go first.
    std::scoped_lock decoders(viewMutex_, bandMutex_);
    viewDecoder_.reset();
    bandDecoder_.reset();
    std::lock_guard<std::mutex> file(fileMutex_);
    bytes_.reset();
}

bool PartialPicture::FileChanged()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fileChanged_;
}

// Called with mutex_ held. Makes the full upright buffer on first need, uninitialised: which
// pixels are valid is known only from the bands.
void PartialPicture::MakeBufferLocked()
{
    if (buffer_ || whole_)
        return;
    buffer_ = std::make_unique_for_overwrite<uint32_t[]>(size_t(width_) * size_t(height_));
    pixels_ = buffer_.get();
    if (!held_)
        return;
    // The held part is already upright, so its rows go in at heldX_, heldY_ unchanged.
    for (int32_t y = 0; y < held_->height; ++y) {
        std::memcpy(buffer_.get() + size_t(heldY_ + y) * size_t(width_) + size_t(heldX_), held_->Row(y),
                    size_t(held_->width) * 4);
    }
    // Bands gain columns only once the buffer exists, so before this they are all empty and may be
    // set outright; the held part covers whole bands, so each one it touches is fully known for
    // its columns.
    for (int32_t k = heldSy0_ / kBandRows; k * kBandRows < heldSy1_; ++k) {
        bands_[size_t(k)].from = heldSx0_;
        bands_[size_t(k)].to = heldSx1_;
    }
    decoded_ += uint64_t(heldSx1_ - heldSx0_) * uint64_t(heldSy1_ - heldSy0_);
    held_.reset();
}

// Gives the part held before the buffer exists and its upright position; null once it has been
// moved into the buffer.
std::shared_ptr<const Rgb32Image> PartialPicture::HeldPart(int32_t& x, int32_t& y)
{
    std::lock_guard<std::mutex> lock(mutex_);
    x = heldX_;
    y = heldY_;
    return buffer_ ? nullptr : held_;
}

bool PartialPicture::PixelsMade()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_ || whole_;
}

const uint32_t* PartialPicture::Pixels()
{
    std::lock_guard<std::mutex> lock(mutex_);
    MakeBufferLocked();
    return pixels_;
}

// Clamps an upright rectangle to the picture and gives the stored rectangle under it; false when
// nothing is left after clamping.
bool PartialPicture::StoredRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t& sx0, int32_t& sy0,
                                int32_t& sx1, int32_t& sy1) const
{
    x0 = std::clamp(x0, 0, width_);
    x1 = std::clamp(x1, 0, width_);
    y0 = std::clamp(y0, 0, height_);
    y1 = std::clamp(y1, 0, height_);
    if (x1 <= x0 || y1 <= y0)
        return false;
    // The inverse operation maps upright corners back to stored ones.
    PictureTurn::Op inverse = PictureTurn::kNone;
    // The inverse is whichever of the turns, applied after op_, gives no turn.
    for (int op = PictureTurn::kNone; op <= PictureTurn::kTurn270; ++op) {
        if (PictureTurn::Then(op_, PictureTurn::Op(op)) == PictureTurn::kNone)
            inverse = PictureTurn::Op(op);
    }
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    PictureTurn::MapPoint(inverse, width_, height_, x0, y0, ax, ay);
    // Corners are the last pixels, x1 - 1 and y1 - 1, so they lie inside the picture even when x1
    // equals width_; the +1 below makes the bounds exclusive again.
    PictureTurn::MapPoint(inverse, width_, height_, x1 - 1, y1 - 1, bx, by);
    sx0 = std::min(ax, bx);
    sx1 = std::max(ax, bx) + 1;
    sy0 = std::min(ay, by);
    sy1 = std::max(ay, by) + 1;
    return true;
}

// Called with mutex_ held and the buffer made. Copies a stored part whose top-left is x0, y0 into
// the upright buffer, only into whole bands and only the columns each band lacks.
void PartialPicture::PasteLocked(const Rgb32Image& part, int32_t x0, int32_t y0)
{
    const int32_t x1 = x0 + part.width;
    // Where a stored pixel lands upright, and how far one step to the right
    // in the stored row moves it.
    int32_t baseX = 0, baseY = 0, nextX = 0, nextY = 0;
    PictureTurn::MapPoint(op_, storedWidth_, storedHeight_, 0, 0, baseX, baseY);
    // When the stored picture is one column wide both points are the same and the step is zero,
    // which is right as only one column is written.
    PictureTurn::MapPoint(op_, storedWidth_, storedHeight_, std::min(1, storedWidth_ - 1), 0, nextX, nextY);
    const int64_t stepX = nextX - baseX, stepY = nextY - baseY;
    for (size_t k = size_t(y0 / kBandRows); k < bands_.size(); ++k) {
        const int32_t r0 = int32_t(k) * kBandRows;
        const int32_t r1 = std::min(r0 + kBandRows, storedHeight_);
        if (r0 < y0)
            continue;  // a band only partly in the part is left for a later decode
        if (r1 > y0 + part.height)
            break;
        Band& band = bands_[k];
        const bool empty = band.to <= band.from;
        // A band keeps one run of columns, so a part that neither touches nor overlaps it is left
        // out.
        if (!empty && (x1 < band.from || x0 > band.to))
            continue;  // the run of decoded columns would have a gap
        // The new columns: left and right of what the band has.
        const std::pair<int32_t, int32_t> pieces[2] = {
            {x0, empty ? x1 : std::min(x1, band.from)},
            {empty ? x1 : std::max(x0, band.to), x1},
        };
        // Only new columns are written and counted: a band with [100, 200) given a part of [50,
        // 250) gets [50, 100) and [200, 250), then has [50, 250).
        for (const auto& [from, to] : pieces) {
            if (to <= from)
                continue;
            for (int32_t y = r0; y < r1; ++y) {
                const uint32_t* src = part.Row(y - y0) + (from - x0);
                // With no turn, stored and upright coordinates are the same and a row is one copy.
                if (op_ == PictureTurn::kNone) {
                    std::memcpy(buffer_.get() + size_t(y) * size_t(width_) + size_t(from), src, size_t(to - from) * 4);
                    continue;
                }
                int32_t ux = 0, uy = 0;
                PictureTurn::MapPoint(op_, storedWidth_, storedHeight_, from, y, ux, uy);
                // Each step right in the stored row moves the upright index by stepY rows and
                // stepX columns.
                int64_t at = int64_t(uy) * width_ + ux;
                const int64_t step = stepY * width_ + stepX;
                for (int32_t x = from; x < to; ++x, at += step)
                    buffer_[size_t(at)] = src[x - from];
            }
            decoded_ += uint64_t(to - from) * uint64_t(r1 - r0);
        }
        band.from = empty ? x0 : std::min(band.from, x0);
        band.to = empty ? x1 : std::max(band.to, x1);
    }
}

// True when every band touched by stored rows sy0 to sy1 - 1 has a run covering sx0 to sx1.
bool PartialPicture::RegionDecodedLocked(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) const
{
    for (int32_t k = sy0 / kBandRows; k <= (sy1 - 1) / kBandRows; ++k) {
        const Band& band = bands_[size_t(k)];
        if (band.to <= band.from || band.from > sx0 || band.to < sx1)
            return false;
    }
    return true;
}

bool PartialPicture::RegionHeldLocked(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) const
{
    return held_ && sx0 >= heldSx0_ && sy0 >= heldSy0_ && sx1 <= heldSx1_ && sy1 <= heldSy1_;
}

// Gives a result when no decode is needed: a whole picture, or a rectangle that is empty after
// clamping, which counts as done unless the picture is broken. Otherwise fills the stored
// rectangle and gives nothing.
std::optional<bool> PartialPicture::NothingToDecode(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t& sx0,
                                                    int32_t& sy0, int32_t& sx1, int32_t& sy1)
{
    if (whole_)
        return true;
    if (!StoredRect(x0, y0, x1, y1, sx0, sy0, sx1, sy1))
        return !Broken();
    return std::nullopt;
}

// Decodes an upright rectangle for display without making the full buffer, keeping it as the one
// held part, which replaces any held before.
bool PartialPicture::HoldRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    if (const std::optional<bool> done = NothingToDecode(x0, y0, x1, y1, sx0, sy0, sx1, sy1))
        return *done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_)
            return false;
        // Checked once without viewMutex_ and again with it: another caller may have held the same
        // region while this one waited.
        if (RegionHeldLocked(sx0, sy0, sx1, sy1))
            return true;
    }
    std::unique_lock<std::mutex> view(viewMutex_);
    bool inBuffer = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_)
            return false;
        if (RegionHeldLocked(sx0, sy0, sx1, sy1))
            return true;
        inBuffer = buffer_ != nullptr;
    }
    if (inBuffer) {
        // EnsureRegion takes viewMutex_ itself, so it is let go first.
        view.unlock();
        return EnsureRegion(x0, y0, x1, y1);
    }
    ViewBusy busy(*this);
    // Whole bands, so that the part can be moved into the picture as it is.
    const int32_t r0 = sy0 / kBandRows * kBandRows;
    const int32_t r1 = std::min((sy1 + kBandRows - 1) / kBandRows * kBandRows, storedHeight_);
    auto part = std::make_shared<Rgb32Image>();
    if (!viewDecoder_)
        viewDecoder_ = MakeDecoder();
    const bool ok = viewDecoder_ && viewDecoder_->Decode(sx0, r0, sx1, r1, *part);
    std::lock_guard<std::mutex> lock(mutex_);
    // The buffer may have been made while decoding ran without mutex_; then the part is pasted,
    // since a held part would no longer be shown.
    if (!ok) {
        FailLocked();
    } else if (buffer_) {
        // The pixels were asked for meanwhile: the part goes straight in.
        PasteLocked(*part, sx0, r0);
    } else {
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        PictureTurn::MapPoint(op_, storedWidth_, storedHeight_, sx0, r0, ax, ay);
        PictureTurn::MapPoint(op_, storedWidth_, storedHeight_, sx1 - 1, r1 - 1, bx, by);
        if (op_ != PictureTurn::kNone)
            *part = PictureTurn::Apply(*part, op_);
        held_ = std::move(part);
        heldX_ = std::min(ax, bx);
        heldY_ = std::min(ay, by);
        heldSx0_ = sx0;
        heldSy0_ = r0;
        heldSx1_ = sx1;
        heldSy1_ = r1;
    }
    // Waiters in EnsureRegion check again after each change, success or failure.
    bandPasted_.notify_all();
    return ok;
}

// Decodes every pixel of an upright rectangle into the full buffer, which it makes first.
bool PartialPicture::EnsureRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    if (const std::optional<bool> done = NothingToDecode(x0, y0, x1, y1, sx0, sy0, sx1, sy1))
        return *done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        MakeBufferLocked();
    }
    // One caller at a time decodes with the view's decoder, a whole region
    // at once, so that it does not start over for other columns between
    // bands. A caller that finds it busy waits band by band: the rows it
    // needs may be among the first of the other's region.
    std::unique_lock<std::mutex> view(viewMutex_, std::try_to_lock);
    if (!view.owns_lock()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits until the other decode fails, ends, or has pasted every band this region
            // needs.
            bandPasted_.wait(lock, [&] { return broken_ || !viewBusy_ || RegionDecodedLocked(sx0, sy0, sx1, sy1); });
            if (broken_)
                return false;
            if (RegionDecodedLocked(sx0, sy0, sx1, sy1))
                return true;
        }
        view.lock();
    }
    // Marks the view decoder busy, so other callers of EnsureRegion wait for bands and not for the
    // lock alone.
    ViewBusy busy(*this);
    // The bands that lack some of the columns, and the one run of columns
    // that covers what they lack and what they have.
    int32_t first = -1, last = -1, from = sx0, to = sx1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_)
            return false;
        // One run from..to for all lacking bands, widened by the runs they already have, so the
        // decoder keeps its columns from band to band and each band's run stays unbroken: a band
        // with [0, 100) asked for [300, 400) decodes [0, 400) and fills [100, 400).
        for (int32_t k = sy0 / kBandRows; k <= (sy1 - 1) / kBandRows; ++k) {
            const Band& band = bands_[size_t(k)];
            const bool empty = band.to <= band.from;
            if (!empty && band.from <= sx0 && band.to >= sx1)
                continue;
            if (first < 0)
                first = k;
            last = k;
            if (!empty) {
                from = std::min(from, band.from);
                to = std::max(to, band.to);
            }
        }
        // Every band already has the columns.
        if (first < 0)
            return true;
    }
    // A band at a time, so that only one band's rows are held besides the
    // picture; the decoder carries on from one band to the next.
    Rgb32Image part;
    if (!viewDecoder_)
        viewDecoder_ = MakeDecoder();
    for (int32_t k = first; k <= last; ++k) {
        const int32_t r0 = k * kBandRows;
        const int32_t r1 = std::min(r0 + kBandRows, storedHeight_);
        // Decoding runs without mutex_, so views and other callers read the bands pasted so far
        // meanwhile.
        const bool ok = viewDecoder_ && viewDecoder_->Decode(from, r0, to, r1, part);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ok) {
            FailLocked();
            bandPasted_.notify_all();
            return false;
        }
        PasteLocked(part, from, r0);
        bandPasted_.notify_all();
    }
    return true;
}

// Sets viewBusy_ for the life of one view decode; the destructor clears it and wakes waiters so
// they can take viewMutex_.
PartialPicture::ViewBusy::ViewBusy(PartialPicture& picture) : picture_(picture)
{
    std::lock_guard<std::mutex> lock(picture_.mutex_);
    picture_.viewBusy_ = true;
}

PartialPicture::ViewBusy::~ViewBusy()
{
    std::lock_guard<std::mutex> lock(picture_.mutex_);
    picture_.viewBusy_ = false;
    picture_.bandPasted_.notify_all();
}

// True for a whole picture, an empty rectangle, or a region in the buffer or held part; it does
// not look at broken_.
bool PartialPicture::HasRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (whole_)
        return true;
    int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    if (!StoredRect(x0, y0, x1, y1, sx0, sy0, sx1, sy1))
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return RegionDecodedLocked(sx0, sy0, sx1, sy1) || RegionHeldLocked(sx0, sy0, sx1, sy1);
}

// Decodes the first band lacking any column at full width with the band decoder, which is apart
// from the view decoder so that neither starts over for the other's rows and columns; false when
// it cannot go on.
bool PartialPicture::DecodeNextBand()
{
    int32_t k = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_ || whole_)
            return false;
        MakeBufferLocked();
        // Bands already whole, also from view decodes, are passed over for good.
        while (nextBand_ < bands_.size() && bands_[nextBand_].from == 0 && bands_[nextBand_].to == storedWidth_)
            ++nextBand_;
        k = int32_t(nextBand_);
    }
    // Every band is whole: the decoders and file bytes are let go.
    if (size_t(k) >= bands_.size()) {
        // Whole: the decoders and the file's bytes are no longer needed.
        LetGoOfFile();
        return false;
    }
    const int32_t r0 = k * kBandRows;
    const int32_t r1 = std::min(r0 + kBandRows, storedHeight_);
    Rgb32Image part;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(bandMutex_);
        if (!bandDecoder_) {
            // Made when first needed: a picture only looked at in part needs one decoder.
            bandDecoder_ = MakeDecoder();
        }
        ok = bandDecoder_ && bandDecoder_->Decode(0, r0, storedWidth_, r1, part);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    bandPasted_.notify_all();
    if (!ok) {
        FailLocked();
        return false;
    }
    PasteLocked(part, 0, r0);
    return true;
}

// True when the picture is whole and no decode has failed; advances nextBand_ the same way
// DecodeNextBand does.
bool PartialPicture::Complete()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (whole_)
        return true;
    while (nextBand_ < bands_.size() && bands_[nextBand_].from == 0 && bands_[nextBand_].to == storedWidth_)
        ++nextBand_;
    return !broken_ && nextBand_ >= bands_.size();
}

bool PartialPicture::Broken()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
}

// The upright size the picture has at the scale chosen for an upright minimum. For a picture
// turned by a quarter, the minimum's sides are swapped into stored terms before the scale is
// chosen, and the result is swapped back.
void PartialPicture::ScaledSize(int32_t minWidth, int32_t minHeight, int32_t& width, int32_t& height) const
{
    const bool swap = PictureTurn::SwapsSides(op_);
    int32_t w = 0, h = 0;
    JpegScaledSize(fileWidth_, fileHeight_, swap ? minHeight : minWidth, swap ? minWidth : minHeight, w, h);
    width = swap ? h : w;
    height = swap ? w : h;
}

// Gives the one kept scaled picture only when its size is what this minimum gives now; other
// minimums that lead to the same scale share it.
std::shared_ptr<const Rgb32Image> PartialPicture::ScaledIfDecoded(int32_t minWidth, int32_t minHeight)
{
    if (whole_)
        return whole_;
    int32_t w = 0, h = 0;
    ScaledSize(minWidth, minHeight, w, h);
    std::lock_guard<std::mutex> lock(resultMutex_);
    if (scaled_ && scaled_->width == w && scaled_->height == h)
        return scaled_;
    return nullptr;
}

std::shared_ptr<const Rgb32Image> PartialPicture::Scaled(int32_t minWidth, int32_t minHeight)
{
    if (whole_)
        return whole_;
    if (Broken())
        return nullptr;
    // A second caller asking for the same scale waits for the first's decode
    // and takes its result.
    std::lock_guard<std::mutex> decoding(scaledMutex_);
    if (std::shared_ptr<const Rgb32Image> done = ScaledIfDecoded(minWidth, minHeight))
        return done;
    const bool swap = PictureTurn::SwapsSides(op_);
    auto image = std::make_shared<Rgb32Image>();
    const std::shared_ptr<const std::string> bytes = FileBytes();
    // No bytes, a changed file among them, counts as a failed decode.
    if (!bytes || !DecodeJpegScaledRgb32(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(),
                                         swap ? minHeight : minWidth, swap ? minWidth : minHeight, *image)) {
        std::lock_guard<std::mutex> state(mutex_);
        FailLocked();
        return nullptr;
    }
    if (op_ != PictureTurn::kNone)
        *image = PictureTurn::Apply(*image, op_);
    std::lock_guard<std::mutex> lock(resultMutex_);
    // Only one scale is kept: a new one replaces the last.
    scaled_ = std::move(image);
    return scaled_;
}

// The EXIF thumbnail, turned upright, tried once per picture: a failed lookup is not tried again.
std::shared_ptr<const Rgb32Image> PartialPicture::Preview()
{
    if (whole_)
        return whole_;
    std::lock_guard<std::mutex> lock(resultMutex_);
    if (previewTried_)
        return preview_;
    const std::shared_ptr<const std::string> bytes = FileBytes();
    if (!bytes)
        return nullptr;  // tried again once the bytes can be had
    previewTried_ = true;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    size_t offset = 0, length = 0;
    if (!ExifPatch::FindThumbnail(data, bytes->size(), offset, length))
        return nullptr;
    auto thumb = std::make_shared<Rgb32Image>();
    // A thumbnail under 8 pixels a side, or not smaller than the stored picture on both sides, is
    // refused.
    if (!DecodeJpegRgb32(data + offset, length, *thumb) || thumb->width < 8 || thumb->height < 8 ||
        thumb->width >= storedWidth_ || thumb->height >= storedHeight_)
        return nullptr;
    // In proportion when its height is within a pixel of the picture's
    // proportion at its width.
    const int64_t off = int64_t(thumb->width) * storedHeight_ - int64_t(thumb->height) * storedWidth_;
    // Off over storedWidth_ is the thumbnail height's distance from the picture's proportion at
    // its width: 4000x3000 with 160x120 gives 0 and is taken, with 160x90 gives 120000 and is
    // refused.
    if (off > storedWidth_ || -off > storedWidth_)
        return nullptr;
    if (op_ != PictureTurn::kNone)
        *thumb = PictureTurn::Apply(*thumb, op_);
    preview_ = std::move(thumb);
    return preview_;
}

// The memory held: scaled picture, preview, file bytes, and either the whole picture or the pixels
// pasted so far and the held part.
size_t PartialPicture::BytesDecoded()
{
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> lock(resultMutex_);
        bytes += scaled_ ? scaled_->pixels.size() * 4 : 0;
        bytes += preview_ ? preview_->pixels.size() * 4 : 0;
    }
    {
        std::lock_guard<std::mutex> file(fileMutex_);
        bytes += bytes_ ? bytes_->size() : 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (whole_)
        return bytes + whole_->pixels.size() * 4;
    // The pixels pasted so far are counted, not the buffer's full size.
    return bytes + size_t(decoded_) * 4 + (held_ ? held_->pixels.size() * 4 : 0);
}

}  // namespace imaging
