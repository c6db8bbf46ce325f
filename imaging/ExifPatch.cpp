#include "imaging/ExifPatch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace imaging {

namespace {

constexpr uint16_t kTagWidth = 0x0100;
constexpr uint16_t kTagHeight = 0x0101;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTagPixelX = 0xA002;
constexpr uint16_t kTagPixelY = 0xA003;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// The TIFF data inside an EXIF block, in its own byte order.
struct Tiff {
    uint8_t* p;
    size_t n;
    bool big;

    uint16_t U16(size_t at) const
    {
        return big ? uint16_t((p[at] << 8) | p[at + 1]) : uint16_t(p[at] | (p[at + 1] << 8));
    }
    uint32_t U32(size_t at) const
    {
        return big ? (uint32_t(U16(at)) << 16) | U16(at + 2) : uint32_t(U16(at)) | (uint32_t(U16(at + 2)) << 16);
    }
    void Put16(size_t at, uint16_t v)
    {
        p[at + (big ? 0 : 1)] = uint8_t(v >> 8);
        p[at + (big ? 1 : 0)] = uint8_t(v);
    }
    void Put32(size_t at, uint32_t v)
    {
        Put16(at + (big ? 0 : 2), uint16_t(v >> 16));
        Put16(at + (big ? 2 : 0), uint16_t(v));
    }
};

// Calls `visit(tag, type, count, entryOffset)` for every entry of the IFD at
// `ifd`; false when the directory does not fit in the data.
template <typename Visit>
bool WalkIfd(const Tiff& t, uint32_t ifd, Visit visit)
{
    if (ifd < 8 || size_t(ifd) + 2 > t.n)
        return false;
    const uint16_t count = t.U16(ifd);
    if (size_t(ifd) + 2 + size_t(count) * 12 > t.n)
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = size_t(ifd) + 2 + size_t(i) * 12;
        visit(t.U16(e), t.U16(e + 2), t.U32(e + 4), e);
    }
    return true;
}

bool OpenTiff(uint8_t* payload, size_t size, Tiff& t)
{
    if (size < 6 + 8 || std::memcmp(payload, "Exif\0\0", 6) != 0)
        return false;
    t.p = payload + 6;
    t.n = size - 6;
    if (t.p[0] == 'I' && t.p[1] == 'I')
        t.big = false;
    else if (t.p[0] == 'M' && t.p[1] == 'M')
        t.big = true;
    else
        return false;
    return t.U16(2) == 42;
}

// Writes a size into a SHORT or LONG entry holding one value.
void PutSize(Tiff& t, uint16_t type, uint32_t count, size_t entry, uint32_t value)
{
    if (count != 1)
        return;
    if (type == kTypeLong)
        t.Put32(entry + 8, value);
    else if (type == kTypeShort && value <= 0xFFFF)
        t.Put16(entry + 8, uint16_t(value));
}

// Where IFD0's next-IFD link lies; false when IFD0 does not fit.
bool FindNextIfdLink(const Tiff& t, size_t& link)
{
    const uint32_t ifd0 = t.U32(4);
    if (ifd0 < 8 || size_t(ifd0) + 2 > t.n)
        return false;
    link = size_t(ifd0) + 2 + size_t(t.U16(ifd0)) * 12;
    return link + 4 <= t.n;
}

// Bytes one value of each TIFF type takes (0 for types we do not know).
size_t TypeSize(uint16_t type)
{
    static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

// Whether some directory, or some value stored outside its directory entry,
// reaches into [from, to) of the TIFF data: IFD0, IFD1 and the EXIF, GPS and
// interoperability directories are looked through. An unknown type or a
// directory that cannot be read counts as reaching in.
bool SomethingLivesIn(const Tiff& t, size_t from, size_t to)
{
    std::vector<uint32_t> ifds = {t.U32(4)};
    size_t link = 0;
    if (FindNextIfdLink(t, link) && t.U32(link) != 0)
        ifds.push_back(t.U32(link));
    bool found = false;
    for (size_t i = 0; i < ifds.size() && !found; ++i) {
        if (i >= 8)
            return true;  // more directories than any camera writes: take none of the zeros
        const size_t ifd = ifds[i];
        if (ifd < 8 || ifd + 2 > t.n)
            return true;
        const size_t end = ifd + 2 + size_t(t.U16(ifd)) * 12 + 4;
        if (ifd < to && end > from)
            return true;
        const bool ok = WalkIfd(t, uint32_t(ifd), [&](uint16_t tag, uint16_t type, uint32_t count, size_t e) {
            if ((tag == 0x8769 || tag == 0x8825 || tag == 0xA005) && count == 1 && type == kTypeLong)
                ifds.push_back(t.U32(e + 8));
            const size_t unit = TypeSize(type);
            if (unit == 0) {
                found = true;
                return;
            }
            const uint64_t bytes = uint64_t(unit) * count;
            if (bytes <= 4)
                return;
            const uint64_t at = t.U32(e + 8);
            if (at < to && at + bytes > from)
                found = true;
        });
        if (!ok)
            return true;
    }
    return found;
}

// The JPEG thumbnail of IFD1 (offsets within the TIFF data) and the
// entries that describe it; entry offsets are 0 when there is no such entry.
struct ThumbnailPlace {
    uint32_t at = 0;
    uint32_t length = 0;
    size_t lengthEntry = 0;
    uint16_t lengthType = 0;
    size_t orientationEntry = 0;
    size_t room = 0;  // the length, and the zero bytes after it when they run to the end
};

// Finds the thumbnail IFD1 points at; false when there is none, its place
// does not lie inside the data or it does not start like a JPEG.
bool LocateThumbnail(const Tiff& t, ThumbnailPlace& place)
{
    size_t link = 0;
    if (!FindNextIfdLink(t, link))
        return false;
    const bool ok = WalkIfd(t, t.U32(link), [&](uint16_t tag, uint16_t type, uint32_t count, size_t e) {
        if (count != 1 || (type != kTypeLong && type != kTypeShort))
            return;
        const uint32_t v = type == kTypeLong ? t.U32(e + 8) : t.U16(e + 8);
        if (tag == kTagThumbnailOffset) {
            place.at = v;
        } else if (tag == kTagThumbnailLength) {
            place.length = v;
            place.lengthEntry = e;
            place.lengthType = type;
        } else if (tag == kTagOrientation && type == kTypeShort) {
            place.orientationEntry = e;
        }
    });
    if (!ok || place.at < 8 || place.length < 4 || uint64_t(place.at) + place.length > t.n)
        return false;
    if (t.p[place.at] != 0xFF || t.p[place.at + 1] != 0xD8)
        return false;
    // Zeros from the end of the thumbnail to the end of the block that no
    // entry uses (a shorter thumbnail written before leaves them) are room
    // to grow.
    const size_t after = size_t(place.at) + place.length;
    size_t end = after;
    while (end < t.n && t.p[end] == 0)
        ++end;
    place.room = end == t.n && end > after && !SomethingLivesIn(t, after, end) ? end - place.at : place.length;
    return true;
}

}  // namespace

bool ExifPatch::FindExifPayload(const uint8_t* data, size_t size, size_t& offset, size_t& length)
{
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t i = 2;
    while (i + 3 < size) {
        if (data[i] != 0xFF)
            return false;
        const uint8_t marker = data[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return false;
        const size_t len = (size_t(data[i + 2]) << 8) | data[i + 3];
        if (len < 2 || i + 2 + len > size)
            return false;
        if (marker == 0xE1 && len >= 2 + 6 && std::memcmp(data + i + 4, "Exif\0\0", 6) == 0) {
            offset = i + 4;
            length = len - 2;
            return true;
        }
        i += 2 + len;
    }
    return false;
}

bool ExifPatch::AfterTurnPayload(uint8_t* payload, size_t size, uint32_t width, uint32_t height)
{
    Tiff t{};
    if (!OpenTiff(payload, size, t))
        return false;
    uint32_t exifIfd = 0;
    const bool ok = WalkIfd(t, t.U32(4), [&](uint16_t tag, uint16_t type, uint32_t count, size_t e) {
        if (tag == kTagOrientation && type == kTypeShort && count == 1)
            t.Put16(e + 8, 1);
        else if (tag == kTagWidth)
            PutSize(t, type, count, e, width);
        else if (tag == kTagHeight)
            PutSize(t, type, count, e, height);
        else if (tag == kTagExifIfd && type == kTypeLong && count == 1)
            exifIfd = t.U32(e + 8);
    });
    if (!ok)
        return false;
    if (exifIfd == 0)
        return true;
    return WalkIfd(t, exifIfd, [&](uint16_t tag, uint16_t type, uint32_t count, size_t e) {
        if (tag == kTagPixelX)
            PutSize(t, type, count, e, width);
        else if (tag == kTagPixelY)
            PutSize(t, type, count, e, height);
    });
}

bool ExifPatch::AfterTurn(std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height)
{
    size_t offset = 0, length = 0;
    if (!FindExifPayload(jpeg.data(), jpeg.size(), offset, length))
        return false;
    return AfterTurnPayload(jpeg.data() + offset, length, width, height);
}

int ExifPatch::Orientation(const uint8_t* jpeg, size_t size)
{
    size_t offset = 0, length = 0;
    if (!FindExifPayload(jpeg, size, offset, length))
        return 1;
    // Read through a copy: the walk shares its code with the writer.
    std::vector<uint8_t> payload(jpeg + offset, jpeg + offset + length);
    Tiff t{};
    if (!OpenTiff(payload.data(), payload.size(), t))
        return 1;
    int orientation = 1;
    WalkIfd(t, t.U32(4), [&](uint16_t tag, uint16_t type, uint32_t count, size_t e) {
        if (tag == kTagOrientation && type == kTypeShort && count == 1) {
            const uint16_t v = t.U16(e + 8);
            if (v >= 1 && v <= 8)
                orientation = v;
        }
    });
    return orientation;
}

namespace {

// The thumbnail's place in a whole JPEG's EXIF block, read through a copy
// of the block; `payloadAt` is where the block's payload starts in the file.
bool ReadThumbnailPlace(const uint8_t* jpeg, size_t size, size_t& payloadAt, ThumbnailPlace& place)
{
    size_t n = 0;
    if (!ExifPatch::FindExifPayload(jpeg, size, payloadAt, n))
        return false;
    std::vector<uint8_t> payload(jpeg + payloadAt, jpeg + payloadAt + n);
    Tiff t{};
    return OpenTiff(payload.data(), payload.size(), t) && LocateThumbnail(t, place);
}

}  // namespace

bool ExifPatch::FindThumbnail(const uint8_t* jpeg, size_t size, size_t& offset, size_t& length)
{
    size_t at = 0;
    ThumbnailPlace place;
    if (!ReadThumbnailPlace(jpeg, size, at, place))
        return false;
    offset = at + 6 + place.at;
    length = place.length;
    return true;
}

size_t ExifPatch::ThumbnailRoom(const uint8_t* jpeg, size_t size)
{
    size_t at = 0;
    ThumbnailPlace place;
    return ReadThumbnailPlace(jpeg, size, at, place) ? place.room : 0;
}

bool ExifPatch::ReplaceThumbnailPayload(uint8_t* payload, size_t size, const uint8_t* thumb, size_t thumbSize)
{
    Tiff t{};
    ThumbnailPlace place;
    if (thumb == nullptr || thumbSize < 4 || thumb[0] != 0xFF || thumb[1] != 0xD8)
        return false;
    if (!OpenTiff(payload, size, t) || !LocateThumbnail(t, place))
        return false;
    if (thumbSize > place.room || place.lengthEntry == 0)
        return false;
    if (place.lengthType == kTypeShort && thumbSize > 0xFFFF)
        return false;
    // No directory (IFD1 with the entries written here among them) or
    // stored value may lie in the bytes being replaced: a block whose
    // thumbnail place overlaps them is not ours to rewrite.
    if (SomethingLivesIn(t, place.at, size_t(place.at) + std::max<size_t>(thumbSize, place.length)))
        return false;
    std::memcpy(t.p + place.at, thumb, thumbSize);
    if (thumbSize < place.length)
        std::memset(t.p + place.at + thumbSize, 0, place.length - thumbSize);
    if (place.lengthType == kTypeLong)
        t.Put32(place.lengthEntry + 8, uint32_t(thumbSize));
    else
        t.Put16(place.lengthEntry + 8, uint16_t(thumbSize));
    if (place.orientationEntry != 0)
        t.Put16(place.orientationEntry + 8, 1);
    return true;
}

bool ExifPatch::ReplaceThumbnail(std::vector<uint8_t>& jpeg, const uint8_t* thumb, size_t thumbSize)
{
    size_t offset = 0, length = 0;
    if (!FindExifPayload(jpeg.data(), jpeg.size(), offset, length))
        return false;
    return ReplaceThumbnailPayload(jpeg.data() + offset, length, thumb, thumbSize);
}

bool ExifPatch::DropThumbnailPayload(uint8_t* payload, size_t size)
{
    Tiff t{};
    size_t link = 0;
    if (!OpenTiff(payload, size, t) || !FindNextIfdLink(t, link))
        return false;
    t.Put32(link, 0);
    return true;
}

bool ExifPatch::DropThumbnail(std::vector<uint8_t>& jpeg)
{
    size_t offset = 0, length = 0;
    if (!FindExifPayload(jpeg.data(), jpeg.size(), offset, length))
        return false;
    return DropThumbnailPayload(jpeg.data() + offset, length);
}

}  // namespace imaging
