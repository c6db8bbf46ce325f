#include "imaging/JpegCodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "imaging/BitmapFile.h"
#include "imaging/JpegRegionDecoder.h"
#include "platform/AtomicFile.h"

namespace imaging {

namespace {

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

struct TjBuffer {
    unsigned char* data = nullptr;
    ~TjBuffer() { tjFree(data); }
};

// Whether a picture of w x h is one we hold in memory whole.
bool WithinLimits(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * uint64_t(h) <= kMaxPixels;
}

// Opens a decoder and reads the header; false for anything but a plausible JPEG.
bool OpenHeader(TjHandle& handle, const uint8_t* data, size_t size, int& w, int& h, int& colourspace)
{
    if (data == nullptr || size < 4 || size > kMaxJpegFileBytes)
        return false;
    if (data[0] != 0xFF || data[1] != 0xD8)
        return false;
    handle.reset(tjInitDecompress());
    if (!handle)
        return false;
    int subsamp = 0;
    colourspace = 0;
    w = h = 0;
    const int rc = tjDecompressHeader3(handle.get(), data, (unsigned long)size, &w, &h, &subsamp, &colourspace);
    // A warning in the headers (extraneous bytes) leaves them read.
    if (rc != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return false;
    // Any size the decoder reads is taken: one beyond the limits is decoded
    // reduced (JpegScaleFactor), never at its declared size.
    return w > 0 && h > 0;
}

// Flags for decoding: refuse progressive files with an absurd number of
// scans. Warnings do not stop the decoder (see DecodeSucceeded).
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS | TJFLAG_ACCURATEDCT;

// Where the first scan's data starts (just after its SOS segment), found by
// walking the marker segments from the start; 0 when the walk fails.
size_t FirstScanData(const uint8_t* data, size_t size)
{
    size_t i = 2;  // after SOI
    while (i + 1 < size) {
        if (data[i] != 0xFF) {  // extraneous bytes before a marker, skipped as the decoder does
            ++i;
            continue;
        }
        while (i + 1 < size && data[i + 1] == 0xFF)
            ++i;  // fill bytes
        if (i + 1 >= size)
            return 0;
        const uint8_t marker = data[i + 1];
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // no length
        if (marker == 0xD9 || i + 2 > size)
            return 0;
        const size_t length = (size_t(data[i]) << 8) | data[i + 1];
        if (length < 2 || i + length > size)
            return 0;
        i += length;
        if (marker == 0xDA)
            return i;
    }
    return 0;
}

// Whether an "Adobe" APP14 segment stands before the first scan. Files with
// one store CMYK inverted (255 is no ink), as Adobe's programs write them;
// files without one store the amount of ink.
}  // namespace

bool JpegHasAdobeMarker(const uint8_t* data, size_t size)
{
    size_t i = 2;
    while (i + 3 < size) {
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t marker = data[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return false;
        const size_t length = (size_t(data[i]) << 8) | data[i + 1];
        if (length < 2 || i + length > size)
            return false;
        if (marker == 0xEE && length >= 2 + 5 && std::memcmp(data + i + 2, "Adobe", 5) == 0)
            return true;
        i += length;
    }
    return false;
}

namespace {

// One of the CMYK/YCCK colour spaces, which the decoder only gives as CMYK.
bool IsInkColourspace(int colourspace)
{
    return colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
}

// Ink to light: with plain values a channel is (255 - ink) * (255 - black);
// inverted values already hold 255 - ink.
inline uint8_t InkToLight(unsigned ink, unsigned black, bool inverted)
{
    if (!inverted) {
        ink = 255 - ink;
        black = 255 - black;
    }
    return uint8_t((ink * black + 127) / 255);
}

// Whether a decode that returned `rc` gave a picture to show. A fatal error
// never does. A warning alone (extraneous bytes between segments, an unknown
// header revision, a damaged stretch the decoder skipped) still leaves a
// whole picture, as every other viewer shows it; but a file cut off before
// its end marker is refused, since its lower part would be made-up grey.
bool DecodeSucceeded(int rc, void* handle, const uint8_t* data, size_t size)
{
    if (rc == 0)
        return true;
    if (tjGetErrorCode(handle) != TJERR_WARNING)
        return false;
    return JpegReachesEndMarker(data, size);
}

// Decodes the whole picture into `dst` rows of `pitch` bytes, as BGR
// (bytesPerPixel 3) or BGRA with alpha 255 (4), top row first unless
// `bottomUp`. CMYK and YCCK pictures are decoded as CMYK and turned into
// light here, since the decoder gives them no other way.
bool DecodeInto(void* handle, const uint8_t* data, size_t size, int w, int h, int colourspace, unsigned char* dst,
                size_t pitch, int bytesPerPixel, bool bottomUp)
{
    if (!IsInkColourspace(colourspace)) {
        const int format = bytesPerPixel == 4 ? TJPF_BGRA : TJPF_BGR;
        const int rc = tjDecompress2(handle, data, (unsigned long)size, dst, w, int(pitch), h, format,
                                     kDecodeFlags | (bottomUp ? TJFLAG_BOTTOMUP : 0));
        return DecodeSucceeded(rc, handle, data, size);
    }
    std::vector<unsigned char> cmyk(size_t(w) * size_t(h) * 4);
    const int rc = tjDecompress2(handle, data, (unsigned long)size, cmyk.data(), w, w * 4, h, TJPF_CMYK, kDecodeFlags);
    if (!DecodeSucceeded(rc, handle, data, size))
        return false;
    const bool inverted = JpegHasAdobeMarker(data, size);
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = cmyk.data() + size_t(y) * size_t(w) * 4;
        unsigned char* out = dst + size_t(bottomUp ? h - 1 - y : y) * pitch;
        for (int x = 0; x < w; ++x, in += 4, out += bytesPerPixel) {
            out[0] = InkToLight(in[2], in[3], inverted);  // blue from yellow
            out[1] = InkToLight(in[1], in[3], inverted);  // green from magenta
            out[2] = InkToLight(in[0], in[3], inverted);  // red from cyan
            if (bytesPerPixel == 4)
                out[3] = 255;
        }
    }
    return true;
}

}  // namespace

uint32_t InkToRgb32(const uint8_t* cmyk, bool inverted)
{
    return PackRgb(InkToLight(cmyk[0], cmyk[3], inverted), InkToLight(cmyk[1], cmyk[3], inverted),
                   InkToLight(cmyk[2], cmyk[3], inverted));
}

// Entropy-coded data never hold the bytes FF D9 (an FF in them is always
// followed by 00 or a restart number), so their absence after the start of
// the first scan means the file was cut off before the picture ended.
bool JpegReachesEndMarker(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 4)
        return false;
    const size_t scan = FirstScanData(data, size);
    if (scan == 0)
        return false;
    for (size_t i = size - 1; i > scan; --i) {
        if (data[i] == 0xD9 && data[i - 1] == 0xFF)
            return true;
    }
    return false;
}

bool ReadJpegSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height)
{
    TjHandle handle;
    int w = 0, h = 0, colourspace = 0;
    if (!OpenHeader(handle, data, size, w, h, colourspace))
        return false;
    width = w;
    height = h;
    return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, PictureBlock& out)
{
    out.Clear();
    TjHandle handle;
    int w = 0, h = 0, colourspace = 0;
    if (!OpenHeader(handle, data, size, w, h, colourspace))
        return false;
    JpegScaledSize(w, h, w, h, w, h);  // reduced only when beyond the limits
    PictureBlock block = PictureBlock::Create(w, h, 24);
    if (block.Empty())
        return false;
    BitmapLayout l;
    if (!block.Layout(l))
        return false;
    unsigned char* bits = block.Data() + l.bitsOffset;
    if (!DecodeInto(handle.get(), data, size, w, h, colourspace, bits, l.stride, 3, true))
        return false;
    out = std::move(block);
    return true;
}

void JpegScaleFactor(int32_t width, int32_t height, int32_t minWidth, int32_t minHeight, int& num, int& denom)
{
    num = denom = 1;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (factors == nullptr)
        return;
    // Among the reductions whose picture we can hold: the smallest that
    // reaches the minimum, else the largest (1/1 for any picture within the
    // limits).
    uint64_t reaching = UINT64_MAX, largest = 0;
    int reachNum = 0, reachDenom = 0, largeNum = 1, largeDenom = 1;
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num <= 0 || f.denom <= 0 || f.num > f.denom)
            continue;  // only reductions
        const int32_t w = int32_t(TJSCALED(width, f));
        const int32_t h = int32_t(TJSCALED(height, f));
        if (!WithinLimits(w, h))
            continue;
        const uint64_t area = uint64_t(w) * uint64_t(h);
        if (w >= minWidth && h >= minHeight && area < reaching) {
            reaching = area;
            reachNum = f.num;
            reachDenom = f.denom;
        }
        if (area > largest) {
            largest = area;
            largeNum = f.num;
            largeDenom = f.denom;
        }
    }
    num = reachDenom != 0 ? reachNum : largeNum;
    denom = reachDenom != 0 ? reachDenom : largeDenom;
}

void JpegWholeSize(int32_t width, int32_t height, int32_t& shownWidth, int32_t& shownHeight)
{
    JpegScaledSize(width, height, width, height, shownWidth, shownHeight);
}

void JpegScaledSize(int32_t width, int32_t height, int32_t minWidth, int32_t minHeight, int32_t& scaledWidth,
                    int32_t& scaledHeight)
{
    int num = 1, denom = 1;
    JpegScaleFactor(width, height, minWidth, minHeight, num, denom);
    const tjscalingfactor f{num, denom};
    scaledWidth = int32_t(TJSCALED(width, f));
    scaledHeight = int32_t(TJSCALED(height, f));
}

bool DecodeJpegRgb32(const uint8_t* data, size_t size, Rgb32Image& out)
{
    return DecodeJpegScaledRgb32(data, size, kMaxSide + 1, kMaxSide + 1, out);
}

bool DecodeJpegScaledRgb32(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight, Rgb32Image& out)
{
    out = Rgb32Image{};
    TjHandle handle;
    int w = 0, h = 0, colourspace = 0;
    if (!OpenHeader(handle, data, size, w, h, colourspace))
        return false;
    const int32_t fullWidth = w;
    JpegScaledSize(w, h, minWidth, minHeight, w, h);
    // A large reduced picture is decoded in two parts at once where there
    // are processors for it; the pixels are the same.
    if (w < fullWidth && uint64_t(w) * uint64_t(h) >= (uint64_t(1) << 20) && std::thread::hardware_concurrency() > 1 &&
        JpegRegionDecoder::DecodeScaledInTwo(data, size, minWidth, minHeight, out)) {
        return true;
    }
    Rgb32Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * size_t(h));
    if (!DecodeInto(handle.get(), data, size, w, h, colourspace, reinterpret_cast<unsigned char*>(img.pixels.data()),
                    size_t(w) * 4, 4, false)) {
        return false;
    }
    // TJPF_BGRA fills the alpha byte with 255, which is what Format_RGB32 wants.
    out = std::move(img);
    return true;
}

bool DecodeJpegFile(const std::string& path, PictureBlock& out)
{
    out.Clear();
    std::string bytes;
    if (platform::AtomicFile::Read(path, bytes, kMaxJpegFileBytes) != platform::AtomicFile::ReadResult::Ok) {
        return false;
    }
    return DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

bool DecodeJpegFileRgb32(const std::string& path, Rgb32Image& out)
{
    out = Rgb32Image{};
    std::string bytes;
    if (platform::AtomicFile::Read(path, bytes, kMaxJpegFileBytes) != platform::AtomicFile::ReadResult::Ok) {
        return false;
    }
    return DecodeJpegRgb32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

bool EncodeJpeg(const PictureBlock& picture, int quality, std::vector<uint8_t>& out)
{
    out.clear();
    PictureBlock bgr = ToBgr24(picture);
    BitmapLayout l;
    if (bgr.Empty() || !bgr.Layout(l))
        return false;
    TjHandle handle(tjInitCompress());
    if (!handle)
        return false;
    quality = std::clamp(quality, 1, 100);
    TjBuffer jpeg;
    unsigned long jpegSize = 0;
    const unsigned char* bits = bgr.Data() + l.bitsOffset;
    if (tjCompress2(handle.get(), bits, l.width, int(l.stride), l.height, TJPF_BGR, &jpeg.data, &jpegSize, TJSAMP_420,
                    quality, l.topDown ? 0 : TJFLAG_BOTTOMUP) != 0) {
        return false;
    }
    out.assign(jpeg.data, jpeg.data + jpegSize);
    return true;
}

bool EncodeJpegFile(const PictureBlock& picture, const std::string& path, int quality)
{
    std::vector<uint8_t> bytes;
    if (!EncodeJpeg(picture, quality, bytes))
        return false;
    return platform::AtomicFile::Replace(path, bytes.data(), bytes.size());
}

}  // namespace imaging
