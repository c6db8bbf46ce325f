#include "imaging/JpegRegionDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "imaging/JpegCodec.h"
#include "imaging/PictureBlock.h"
#include "platform/Worker.h"

namespace imaging {

namespace {

// Rows decoded and dropped before the first wanted row after a skip, and
// columns decoded beyond each side of the wanted ones: the upsampling of
// the chroma looks at neighbouring samples, which these keep as in a full
// decode.
constexpr int32_t kRowMargin = 16;
constexpr int32_t kColumnMargin = 16;

// Progressive files with more scans than this are refused, as in DecodeJpegRgb32.
constexpr int kMaxScans = 500;

// Rows asked of the decoder at a time: it makes them a group at a time, and
// one row per call costs it more.
constexpr int32_t kRowsPerRead = 16;

// Empties a picture but keeps its memory for the next part.
void Empty(Rgb32Image& img)
{
    img.width = 0;
    img.height = 0;
    img.pixels.clear();
}

}  // namespace

struct JpegRegionDecoder::State {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    bool created = false;
    int32_t wantX0 = 0, wantX1 = 0;       // the columns this decoder was started for
    int32_t cropX = 0;                    // first column it gives
    int32_t outWidth = 0, outHeight = 0;  // the picture's size at the scale
    std::vector<uint8_t> rows;            // kRowsPerRead rows of the decoder's output

    // libjpeg reports a fatal error by calling error_exit; it jumps back
    // into the call that is decoding.
    [[noreturn]] static void JumpOnError(j_common_ptr cinfo)
    {
        State* s = static_cast<State*>(cinfo->client_data);
        std::longjmp(s->jump, 1);
    }
    static void IgnoreMessage(j_common_ptr, int) {}
    static void LimitScans(j_common_ptr cinfo)
    {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->is_decompressor && d->progressive_mode && d->input_scan_number >= kMaxScans)
            JumpOnError(cinfo);
    }

    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&d);
    }
};

JpegRegionDecoder::JpegRegionDecoder(std::shared_ptr<const std::string> bytes, int scaleNum, int scaleDenom)
    : owner_(std::move(bytes)), scaleNum_(scaleNum), scaleDenom_(scaleDenom)
{
    if (owner_) {
        data_ = reinterpret_cast<const uint8_t*>(owner_->data());
        size_ = owner_->size();
    }
}

JpegRegionDecoder::JpegRegionDecoder(const uint8_t* data, size_t size, int scaleNum, int scaleDenom)
    : data_(data), size_(size), scaleNum_(scaleNum), scaleDenom_(scaleDenom)
{}

JpegRegionDecoder::~JpegRegionDecoder() = default;

void JpegRegionDecoder::Finish()
{
    state_.reset();
}

bool JpegRegionDecoder::Open()
{
    opened_ = false;
    const uint8_t* data = data_;
    const size_t size = size_;
    if (data == nullptr || scaleNum_ < 1 || scaleDenom_ < 1 || scaleNum_ > scaleDenom_)
        return false;
    if (size < 4 || size > kMaxJpegFileBytes || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    // A file cut off before its end is refused as a whole, as the full
    // decode refuses it: its lower part would be made-up grey.
    if (!JpegReachesEndMarker(data, size))
        return false;
    int32_t w = 0, h = 0;
    if (!ReadJpegSize(data, size, w, h))
        return false;
    inverted_ = JpegHasAdobeMarker(data, size);
    if (!Start(0, 0))
        return false;
    width_ = state_->outWidth;
    height_ = state_->outHeight;
    // A picture beyond the limits is only decoded at a scale that brings it within.
    if (width_ > kMaxSide || height_ > kMaxSide || uint64_t(width_) * uint64_t(height_) > kMaxPixels) {
        Finish();
        return false;
    }
    ink_ = state_->d.jpeg_color_space == JCS_CMYK || state_->d.jpeg_color_space == JCS_YCCK;
    progressive_ = state_->d.progressive_mode != 0;
    Finish();
    opened_ = true;
    return true;
}

bool JpegRegionDecoder::Start(int32_t x0, int32_t x1)
{
    Finish();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.d.err = jpeg_std_error(&s.err);
    s.err.error_exit = State::JumpOnError;
    s.err.emit_message = State::IgnoreMessage;
    s.d.client_data = &s;
    if (setjmp(s.jump)) {
        Finish();
        return false;
    }
    jpeg_create_decompress(&s.d);
    s.created = true;
    s.progress.progress_monitor = State::LimitScans;
    s.d.progress = &s.progress;
    jpeg_mem_src(&s.d, data_, (unsigned long)size_);
    jpeg_read_header(&s.d, TRUE);
    s.d.scale_num = unsigned(scaleNum_);
    s.d.scale_denom = unsigned(scaleDenom_);
    jpeg_calc_output_dimensions(&s.d);
    s.outWidth = int32_t(s.d.output_width);
    s.outHeight = int32_t(s.d.output_height);
    if (!opened_) {
        // Only the headers and the sizes were asked for.
        return true;
    }
    if (s.outWidth != width_ || s.outHeight != height_)
        return false;
    s.d.out_color_space = ink_ ? JCS_CMYK : JCS_EXT_BGRA;
    s.d.dct_method = JDCT_ISLOW;  // as the full decode does
    jpeg_start_decompress(&s.d);
    if (s.d.output_components != 4 || int32_t(s.d.output_width) != width_ || int32_t(s.d.output_height) != height_)
        return false;
    s.wantX0 = x0;
    s.wantX1 = x1;
    JDIMENSION cropX = JDIMENSION(std::max(0, x0 - kColumnMargin));
    JDIMENSION cropWidth = JDIMENSION(std::min(width_, x1 + kColumnMargin)) - cropX;
    if (cropX != 0 || cropWidth != JDIMENSION(width_))
        jpeg_crop_scanline(&s.d, &cropX, &cropWidth);
    s.cropX = int32_t(cropX);
    s.rows.resize(size_t(s.d.output_width) * 4 * kRowsPerRead);
    return true;
}

bool JpegRegionDecoder::Decode(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb32Image& out)
{
    Empty(out);
    if (!opened_ || x0 < 0 || y0 < 0 || x1 > width_ || y1 > height_ || x0 >= x1 || y0 >= y1)
        return false;
    // A decoder started for these columns or more carries on downwards.
    const bool carryOn =
        state_ && state_->wantX0 <= x0 && state_->wantX1 >= x1 && int32_t(state_->d.output_scanline) <= y0;
    if (!carryOn && !Start(x0, x1))
        return false;
    if (!Read(x0, y0, x1, y1, out)) {
        Finish();
        Empty(out);
        return false;
    }
    return true;
}

bool JpegRegionDecoder::Read(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb32Image& out)
{
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    State& s = *state_;
    if (setjmp(s.jump))
        return false;
    const int32_t skipTo = y0 - kRowMargin;
    if (skipTo > int32_t(s.d.output_scanline))
        jpeg_skip_scanlines(&s.d, JDIMENSION(skipTo) - s.d.output_scanline);
    const size_t offset = size_t(x0 - s.cropX) * 4;
    const size_t stride = size_t(s.d.output_width) * 4;
    JSAMPROW rows[kRowsPerRead];
    for (int32_t i = 0; i < kRowsPerRead; ++i)
        rows[i] = s.rows.data() + size_t(i) * stride;
    while (int32_t(s.d.output_scanline) < y1) {
        const int32_t first = int32_t(s.d.output_scanline);
        const int32_t got = int32_t(jpeg_read_scanlines(&s.d, rows, JDIMENSION(std::min(kRowsPerRead, y1 - first))));
        if (got < 1)
            return false;
        for (int32_t i = std::max(0, y0 - first); i < got; ++i) {
            uint32_t* dst = out.Row(first + i - y0);
            const uint8_t* src = rows[i] + offset;
            if (!ink_) {
                // BGRA with the fourth byte 255 is the pixel layout of Rgb32Image.
                std::memcpy(dst, src, size_t(out.width) * 4);
            } else {
                for (int32_t x = 0; x < out.width; ++x, src += 4)
                    dst[x] = InkToRgb32(src, inverted_);
            }
        }
    }
    return true;
}

bool JpegRegionDecoder::DecodeScaledInTwo(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight,
                                          Rgb32Image& out)
{
    out = Rgb32Image{};
    int32_t fullWidth = 0, fullHeight = 0;
    if (!ReadJpegSize(data, size, fullWidth, fullHeight))
        return false;
    int num = 1, denom = 1;
    JpegScaleFactor(fullWidth, fullHeight, minWidth, minHeight, num, denom);
    JpegRegionDecoder upper(data, size, num, denom), lower(data, size, num, denom);
    if (!upper.Open() || upper.progressive() || !lower.Open())
        return false;
    const int32_t w = upper.width(), h = upper.height();
    if (h < 2)
        return false;
    // The lower part's decoder reads through the rows above it without
    // making pixels of them, which costs about half as much: so the upper
    // part takes about seven tenths of the rows and both end together.
    const int32_t cut = std::clamp(int32_t(int64_t(h) * 7 / 10), 1, h - 1);
    Rgb32Image bottom;
    bool bottomOk = false;
    platform::Worker second;
    if (!second.Post([&] { bottomOk = lower.Decode(0, cut, w, h, bottom); }))
        return false;  // no thread to be had: the caller decodes in one piece
    const bool topOk = upper.Decode(0, 0, w, cut, out);
    second.Finish();
    if (!topOk || !bottomOk) {
        out = Rgb32Image{};
        return false;
    }
    out.height = h;
    out.pixels.insert(out.pixels.end(), bottom.pixels.begin(), bottom.pixels.end());
    return true;
}

}  // namespace imaging
