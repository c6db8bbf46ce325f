#pragma once
// Camera-like JPEG files made by the tests: a small main picture, an EXIF
// block with a thumbnail and an orientation, and padding to give the file
// the size of a camera picture without encoding one.
#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/tests/ExifFixtures.h"
#include "imaging/tests/PictureFixtures.h"

#include <cstdint>
#include <vector>

namespace thumbtest {

// The EXIF thumbnail pictures: flat quarters, so that a turned or mirrored
// one differs from the others everywhere but in the middle.
inline std::vector<uint8_t> ThumbJpeg(int32_t w = 40, int32_t h = 30)
{
    std::vector<uint8_t> out;
    imaging::EncodeJpeg(imaging::BlockFromRgb32(QuarterImage(w, h)), 85, out);
    return out;
}

inline std::vector<uint8_t> PlainJpeg(int32_t w = 64, int32_t h = 48)
{
    std::vector<uint8_t> out;
    imaging::EncodeJpeg(imaging::BlockFromRgb32(PatternImage(w, h)), 80, out);
    return out;
}

struct CameraFile {
    std::vector<uint8_t> bytes;
    // Where the EXIF APP1 segment lies (marker to its end); 0, 0 without one.
    size_t exifStart = 0;
    size_t exifEnd = 0;
};

// `thumb` empty: an EXIF block without a thumbnail; `exif` false: none at all.
// `before`: segments put in front of the EXIF block. The file is padded
// after its end-of-image marker up to `size` bytes.
inline CameraFile MakeCameraFile(uint16_t orientation, const std::vector<uint8_t>& thumb, size_t size = 0,
                                 bool exif = true, const std::vector<Segment>& before = {}, bool big = false)
{
    std::vector<Segment> segments = before;
    if (exif)
        segments.push_back({0xE1, ExifPayload(big, orientation, 64, 48, thumb)});
    const std::vector<uint8_t> plain = PlainJpeg();
    CameraFile f;
    f.bytes = WithSegments(plain, segments);
    // Bytes after the end of the picture, as some cameras leave them:
    // decoders ignore them, and the file has the size of a camera picture.
    if (f.bytes.size() < size)
        f.bytes.resize(size, 0x5A);
    if (exif) {
        // After SOI and the JFIF header, then the segments in front.
        size_t at = 2 + 2 + ((size_t(plain[4]) << 8) | plain[5]);
        for (const Segment& s : before)
            at += 4 + s.payload.size();
        f.exifStart = at;
        f.exifEnd = at + 4 + segments[before.size()].payload.size();
    }
    return f;
}

}  // namespace thumbtest
