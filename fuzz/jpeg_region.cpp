// Decoding parts of a JPEG (imaging/JpegRegionDecoder) and decoding it at a
// reduced DCT scale: whatever the file holds, a region that decodes has the
// pixels of the whole picture's decode at that place, and a scaled decode
// has the size JpegScaledSize promised; decoded in two parts at once it
// is the same picture, and it never takes a file the one-piece decode refuses.
#include "FuzzCheck.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegRegionDecoder.h"

#include <memory>
#include <string>

namespace {

// Large pictures only make the run slow; the parsers see them all the same.
constexpr int64_t kMaxPixels = 1 << 20;

void CheckRegion(const imaging::Rgb32Image& whole, const imaging::Rgb32Image& part, int32_t x0, int32_t y0)
{
    for (int32_t y = 0; y < part.height; ++y)
        for (int32_t x = 0; x < part.width; ++x)
            FUZZ_CHECK(part.At(x, y) == whole.At(x0 + x, y0 + y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    imaging::JpegRegionDecoder decoder(bytes);
    if (!decoder.Open())
        return 0;
    const int32_t w = decoder.width(), h = decoder.height();
    FUZZ_CHECK(w > 0 && h > 0);
    if (int64_t(w) * h > kMaxPixels)
        return 0;

    imaging::Rgb32Image whole;
    const bool full = imaging::DecodeJpegRgb32(data, size, whole);
    // The middle of the picture, then the rows below it in fewer columns
    // (the decoder carries on), then the top again (it starts over).
    const struct {
        int32_t x0, y0, x1, y1;
    } rects[] = {
        {w / 4, h / 4, w - w / 4, h / 2 + 1},
        {w / 4 + 1, h / 2 + 1, w - w / 4 - 1, h},
        {0, 0, w, h / 3 + 1},
    };
    for (const auto& r : rects) {
        imaging::Rgb32Image part;
        if (!decoder.Decode(r.x0, r.y0, r.x1, r.y1, part))
            continue;
        FUZZ_CHECK(part.width == r.x1 - r.x0 && part.height == r.y1 - r.y0);
        FUZZ_CHECK(part.pixels.size() == size_t(part.width) * size_t(part.height));
        if (full)
            CheckRegion(whole, part, r.x0, r.y0);
    }

    const int32_t minW = 1 + w / 5, minH = 1 + h / 7;
    int32_t sw = 0, sh = 0;
    imaging::JpegScaledSize(w, h, minW, minH, sw, sh);
    imaging::Rgb32Image scaled;
    if (imaging::DecodeJpegScaledRgb32(data, size, minW, minH, scaled)) {
        FUZZ_CHECK(scaled.width == sw && scaled.height == sh);
        FUZZ_CHECK(sw >= minW && sh >= minH);
        FUZZ_CHECK(scaled.pixels.size() == size_t(sw) * size_t(sh));
    }
    imaging::Rgb32Image inTwo;
    if (imaging::JpegRegionDecoder::DecodeScaledInTwo(data, size, minW, minH, inTwo)) {
        FUZZ_CHECK(!scaled.Empty());
        FUZZ_CHECK(inTwo.width == scaled.width && inTwo.height == scaled.height);
        FUZZ_CHECK(inTwo.pixels == scaled.pixels);
    }
    return 0;
}
