#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/Rgb32Image.h"

namespace imaging {

// Decodes parts of one JPEG, as stored (no EXIF orientation): a rectangle
// of rows and columns, without decoding the columns left and right of it
// and without turning the rows above it into pixels. The pixels equal those
// of a full decode by DecodeJpegRgb32 (same DCT, same upsampling, CMYK and
// YCCK turned into light the same way). A decoder goes down the picture:
// a rectangle that starts at or below the last one, within the columns the
// decoder was started for, carries on where the last one stopped; any other
// starts over from the top. Refuses what DecodeJpegRgb32 refuses (a file
// cut off before its end marker, sizes beyond the limits). One decoder is
// for one thread at a time.
class JpegRegionDecoder {
public:
    // `bytes` is the whole file; it is shared, not copied.
    explicit JpegRegionDecoder(std::shared_ptr<const std::string> bytes);
    ~JpegRegionDecoder();
    JpegRegionDecoder(const JpegRegionDecoder&) = delete;
    JpegRegionDecoder& operator=(const JpegRegionDecoder&) = delete;

    // Reads the headers; false when the data are no JPEG we can show.
    bool Open();
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Columns [x0, x1) of rows [y0, y1) into `out`; false when the rectangle
    // is empty or outside the picture, or the data cannot be decoded.
    bool Decode(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb32Image& out);

    // Lets go of the decoding state (a progressive file's is as large as
    // its picture); the next Decode starts over from the top.
    void Release() { Finish(); }

private:
    struct State;
    bool Start(int32_t x0, int32_t x1);
    bool Read(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb32Image& out);
    void Finish();

    std::shared_ptr<const std::string> bytes_;
    std::unique_ptr<State> state_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool ink_ = false;       // CMYK or YCCK
    bool inverted_ = false;  // ink stored as 255 - amount
    bool opened_ = false;
};

}  // namespace imaging
