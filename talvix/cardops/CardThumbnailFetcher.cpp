#include "talvix/cardops/CardThumbnailFetcher.h"

#include "imaging/BitmapFile.h"
#include "imaging/ExifPatch.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureTurn.h"
#include "talvix/cardops/ThumbnailReader.h"

#include <algorithm>
#include <cstring>

namespace talvix {

namespace {

// Quality a reduced preview is encoded with.
constexpr int kReducedQuality = 90;

// A stretch of the file held in memory: bytes [base, base + bytes.size()).
class Window {
public:
    Window(ThumbnailReader& reader, uint32_t fileSize, uint32_t block)
        : reader_(reader), fileSize_(fileSize), block_(block)
    {}

    enum class Got { Yes, Short, Failed };

    // Makes [from, to) available, reading only what the window lacks: more
    // at its end when `from` lies in it, else a new window at `from`.
    // Short when the file ends before `to`.
    Got Ensure(uint32_t from, uint32_t to)
    {
        if (to > fileSize_)
            return Got::Short;
        const uint32_t end = base_ + static_cast<uint32_t>(bytes_.size());
        if (from >= base_ && to <= end)
            return Got::Yes;
        if (from < base_ || from > end) {
            ++moves_;
            base_ = from;
            bytes_.clear();
        }
        uint32_t at = base_ + static_cast<uint32_t>(bytes_.size());
        while (at < to) {
            const uint32_t want = std::min(block_, to - at);
            const size_t old = bytes_.size();
            bytes_.resize(old + want);
            uint32_t got = 0;
            if (!reader_.ReadAt(at, want, bytes_.data() + old, got)) {
                bytes_.resize(old);
                return Got::Failed;
            }
            got = std::min(got, want);
            bytes_.resize(old + got);
            at += got;
            // The card ended the file before the size it listed.
            if (got < want)
                return Got::Short;
        }
        return Got::Yes;
    }

    const uint8_t* At(uint32_t offset) const { return bytes_.data() + (offset - base_); }
    int moves() const { return moves_; }

private:
    ThumbnailReader& reader_;
    uint32_t fileSize_;
    uint32_t block_;
    uint32_t base_ = 0;
    std::vector<uint8_t> bytes_;
    int moves_ = 0;
};

enum class Scan { Found, None, Failed };

// Fill bytes in a row before a marker.
constexpr int kMaxFills = 16;

// Walks the marker segments from the start of the file to the first
// "Exif" APP1 segment and completes it in the window; `segment` and
// `segmentEnd` are where it lies.
Scan FindExifSegment(Window& w, uint32_t fileSize, uint32_t& segment, uint32_t& segmentEnd)
{
    uint32_t pos = 2;
    int fills = 0;
    while (pos < CardThumbnailFetcher::kSearchLimit) {
        // The header, and the six bytes an APP1 names itself with.
        const uint32_t want = std::min<uint32_t>(pos + 10, fileSize);
        if (want < pos + 4)
            return Scan::None;
        const Window::Got got = w.Ensure(pos, want);
        if (got == Window::Got::Failed)
            return Scan::Failed;
        if (got != Window::Got::Yes || w.moves() > CardThumbnailFetcher::kMaxHops)
            return Scan::None;
        const uint8_t* h = w.At(pos);
        if (h[0] != 0xFF)
            return Scan::None;
        if (h[1] == 0xFF) {  // fill byte; a run of them is no JPEG worth following
            if (++fills > kMaxFills)
                return Scan::None;
            ++pos;
            continue;
        }
        fills = 0;
        // The EXIF block stands among the application segments in front of
        // the frame; tables, the frame header or the picture data mean none.
        const bool application = (h[1] >= 0xE0 && h[1] <= 0xEF) || h[1] == 0xFE;
        if (!application)
            return Scan::None;
        const uint32_t length = (uint32_t(h[2]) << 8) | h[3];
        if (length < 2)
            return Scan::None;
        const uint32_t end = pos + 2 + length;
        if (h[1] == 0xE1 && length >= 8 && want >= pos + 10 && std::memcmp(h + 4, "Exif\0\0", 6) == 0) {
            if (end > fileSize)
                return Scan::None;
            const Window::Got whole = w.Ensure(pos, end);
            if (whole == Window::Got::Failed)
                return Scan::Failed;
            if (whole != Window::Got::Yes)
                return Scan::None;
            segment = pos;
            segmentEnd = end;
            return Scan::Found;
        }
        pos = end;
    }
    return Scan::None;
}

// The EXIF thumbnail of the APP1 segment [segment, segmentEnd) of the window.
bool ThumbnailOf(const Window& w, uint32_t segment, uint32_t segmentEnd, Thumbnail& out, int& orientation)
{
    // The segment behind a start-of-image marker reads as a JPEG of its own.
    std::vector<uint8_t> head = {0xFF, 0xD8};
    head.insert(head.end(), w.At(segment), w.At(segment) + (segmentEnd - segment));
    orientation = imaging::ExifPatch::Orientation(head.data(), head.size());
    size_t offset = 0, length = 0;
    if (!imaging::ExifPatch::FindThumbnail(head.data(), head.size(), offset, length))
        return false;
    out.jpeg.assign(head.begin() + long(offset), head.begin() + long(offset + length));
    // Only a thumbnail that decodes is one.
    imaging::Rgb32Image pixels;
    if (!imaging::DecodeJpegRgb32(out.jpeg.data(), out.jpeg.size(), pixels)) {
        out.jpeg.clear();
        return false;
    }
    out.kind = Thumbnail::Kind::Exif;
    out.orientation = orientation;
    return true;
}

// A small file read whole, decoded reduced and encoded again.
CardThumbnailFetcher::Outcome Reduced(Window& w, uint32_t fileSize, Thumbnail& out)
{
    const Window::Got got = w.Ensure(0, fileSize);
    if (got == Window::Got::Failed)
        return CardThumbnailFetcher::Outcome::ReadFailed;
    if (got != Window::Got::Yes)
        return CardThumbnailFetcher::Outcome::None;
    const uint8_t* data = w.At(0);
    int32_t width = 0, height = 0;
    if (!imaging::ReadJpegSize(data, fileSize, width, height))
        return CardThumbnailFetcher::Outcome::None;
    const int side = CardThumbnailFetcher::kPreviewSide;
    imaging::Rgb32Image pixels;
    if (!imaging::DecodeJpegScaledRgb32(data, fileSize, width >= height ? side : 0, width >= height ? 0 : side, pixels))
        return CardThumbnailFetcher::Outcome::None;
    std::vector<uint8_t> jpeg;
    if (!imaging::EncodeJpeg(imaging::BlockFromRgb32(pixels), kReducedQuality, jpeg))
        return CardThumbnailFetcher::Outcome::None;
    out.kind = Thumbnail::Kind::Reduced;
    out.jpeg = std::move(jpeg);
    out.orientation = imaging::ExifPatch::Orientation(data, fileSize);
    return CardThumbnailFetcher::Outcome::Found;
}

}  // namespace

CardThumbnailFetcher::Outcome CardThumbnailFetcher::Fetch(ThumbnailReader& reader, uint32_t fileSize,
                                                          uint32_t blockSize, Thumbnail& out)
{
    out = Thumbnail{};
    if (fileSize < 4)
        return Outcome::None;
    Window w(reader, fileSize, blockSize > 0 ? blockSize : kDefaultBlock);
    const Window::Got head = w.Ensure(0, std::min(fileSize, blockSize > 0 ? blockSize : kDefaultBlock));
    if (head == Window::Got::Failed)
        return Outcome::ReadFailed;
    if (head != Window::Got::Yes || w.At(0)[0] != 0xFF || w.At(0)[1] != 0xD8)
        return Outcome::None;

    uint32_t segment = 0, segmentEnd = 0;
    const Scan scan = FindExifSegment(w, fileSize, segment, segmentEnd);
    if (scan == Scan::Failed)
        return Outcome::ReadFailed;
    int orientation = 1;
    if (scan == Scan::Found && ThumbnailOf(w, segment, segmentEnd, out, orientation))
        return Outcome::Found;
    out = Thumbnail{};
    if (fileSize > kWholeLimit)
        return Outcome::None;
    const Outcome reduced = Reduced(w, fileSize, out);
    if (reduced != Outcome::Found)
        out = Thumbnail{};
    return reduced;
}

bool CardThumbnailFetcher::Upright(const Thumbnail& thumb, imaging::Rgb32Image& out)
{
    imaging::Rgb32Image stored;
    if (thumb.jpeg.empty() || !imaging::DecodeJpegRgb32(thumb.jpeg.data(), thumb.jpeg.size(), stored))
        return false;
    out = imaging::PictureTurn::Apply(stored, imaging::PictureTurn::FromExifOrientation(thumb.orientation));
    return true;
}

bool CardThumbnailFetcher::IsJpegName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext == "JPG" || ext == "JPEG" || ext == "JPE";
}

}  // namespace talvix
