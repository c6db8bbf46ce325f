#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

// JPEG files with EXIF and other marker segments, made by the tests.

// An EXIF block in the given byte order: IFD0 with Orientation (SHORT) and
// the pointer to the EXIF IFD, which holds PixelXDimension (LONG) and
// PixelYDimension (SHORT); with a thumbnail, IFD1 points at its JPEG bytes,
// which follow the directories.
inline std::vector<uint8_t> ExifPayload(bool big, uint16_t orientation, uint32_t pixelX, uint16_t pixelY,
                                        const std::vector<uint8_t>& thumbnail = {})
{
    std::vector<uint8_t> t;
    auto u16 = [&](uint16_t v) {
        if (big)
            t.insert(t.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](uint32_t v) {
        if (big) {
            u16(uint16_t(v >> 16));
            u16(uint16_t(v));
        } else {
            u16(uint16_t(v));
            u16(uint16_t(v >> 16));
        }
    };
    t.insert(t.end(), big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    u16(42);
    u32(8);
    // IFD0 at 8: two entries, then the next-IFD link.
    u16(2);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(orientation);
    u16(0);
    u16(0x8769);
    u16(4);
    u32(1);
    u32(8 + 2 + 2 * 12 + 4);
    u32(thumbnail.empty() ? 0 : 8 + 2 * (2 + 2 * 12 + 4));
    // The EXIF IFD.
    u16(2);
    u16(0xA002);
    u16(4);
    u32(1);
    u32(pixelX);
    u16(0xA003);
    u16(3);
    u32(1);
    u16(pixelY);
    u16(0);
    u32(0);
    if (!thumbnail.empty()) {
        // IFD1: where the thumbnail lies and how long it is.
        u16(2);
        u16(0x0201);
        u16(4);
        u32(1);
        u32(8 + 3 * (2 + 2 * 12 + 4));
        u16(0x0202);
        u16(4);
        u32(1);
        u32(uint32_t(thumbnail.size()));
        u32(0);
        t.insert(t.end(), thumbnail.begin(), thumbnail.end());
    }
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return payload;
}

struct Segment {
    uint8_t marker;
    std::vector<uint8_t> payload;
    bool operator==(const Segment&) const = default;
};

// The JPEG with the segments put in after its JFIF header.
inline std::vector<uint8_t> WithSegments(const std::vector<uint8_t>& jpeg, const std::vector<Segment>& extra)
{
    // After SOI and the JFIF header.
    const size_t at = 2 + 2 + ((size_t(jpeg[4]) << 8) | jpeg[5]);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(at));
    for (const Segment& s : extra) {
        const size_t len = s.payload.size() + 2;
        out.insert(out.end(), {0xFF, s.marker, uint8_t(len >> 8), uint8_t(len)});
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
    return out;
}
