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
// cut off before its end marker, sizes beyond the limits). A decoder made
// for a reduced DCT scale (num/denom, one of the decoder's factors) works on
// the reduced picture: its sizes and rectangles are those of the picture
// DecodeJpegScaledRgb32 gives at that scale, and so are its pixels. One
// decoder is for one thread at a time.
class JpegRegionDecoder {
public:
    // `bytes` is the whole file; it is shared, not copied.
    explicit JpegRegionDecoder(std::shared_ptr<const std::string> bytes, int scaleNum = 1, int scaleDenom = 1);
    // The same over bytes the caller keeps alive while the decoder lives.
    JpegRegionDecoder(const uint8_t* data, size_t size, int scaleNum = 1, int scaleDenom = 1);
    ~JpegRegionDecoder();
    JpegRegionDecoder(const JpegRegionDecoder&) = delete;
    JpegRegionDecoder& operator=(const JpegRegionDecoder&) = delete;

    // Reads the headers; false when the data are no JPEG we can show, or
    // when its picture at the decoder's scale lies beyond kMaxSide /
    // kMaxPixels (JpegWholeSize gives a scale that does not).
    bool Open();
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool progressive() const { return progressive_; }

    // Columns [x0, x1) of rows [y0, y1) into `out`; false when the rectangle
    // is empty or outside the picture, or the data cannot be decoded.
    bool Decode(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb32Image& out);

    // Lets go of the decoding state (a progressive file's is as large as
    // its picture); the next Decode starts over from the top.
    void Release() { Finish(); }

    // The whole picture at the scale JpegScaledSize picks for minWidth x
    // minHeight, equal to DecodeJpegScaledRgb32's, its upper and lower parts
    // decoded on two threads at once. False when the file cannot be decoded
    // or is progressive (each part would need the whole file's scans), or
    // when no second thread can be had.
    static bool DecodeScaledInTwo(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight,
                                  Rgb32Image& out);

private:
    struct State;
    bool Start(int32_t x0, int32_t x1);
    bool Read(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb32Image& out);
    void Finish();

    std::shared_ptr<const std::string> owner_;  // keeps data_ alive when shared
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int scaleNum_ = 1, scaleDenom_ = 1;
    std::unique_ptr<State> state_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool ink_ = false;       // CMYK or YCCK
    bool inverted_ = false;  // ink stored as 255 - amount
    bool opened_ = false;
    bool progressive_ = false;
};

}  // namespace imaging
