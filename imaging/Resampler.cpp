/*
 * Resizes a picture with a triangle filter in two passes. The horizontal pass filters each source
 * row into a float buffer that is the output width by the source height, holding RGB triples. The
 * vertical pass then builds each output row as a weighted sum of those buffer rows.
 * MakeContributions works out, once per axis, which source pixels feed each output position and
 * with what normalised weights. SplitRows spreads each pass's rows over up to four threads.
 * ResizePicture wraps this for picture blocks by converting to Rgb32 and back; the result's top
 * byte is always 0xFF.
 */
#include "imaging/Resampler.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

#include "imaging/BitmapFile.h"
#include "platform/Worker.h"

namespace imaging {

namespace {

// For each output position: the first source index and its weights.
struct Contributions {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<float> weights;  // `stride` per output position
    int32_t stride = 0;
};

Contributions MakeContributions(int32_t srcSize, int32_t dstSize)
{
    Contributions c;
    // Shrinking 400 to 100 gives scale 0.25 and a support of 4 source pixels, so every output
    // pixel averages a neighbourhood. Enlarging keeps the support at 1, which is plain linear
    // interpolation.
    const double scale = double(dstSize) / double(srcSize);
    const double support = scale < 1.0 ? 1.0 / scale : 1.0;  // triangle radius in source pixels
    c.stride = int32_t(std::ceil(support * 2.0)) + 2;
    c.first.resize(size_t(dstSize));
    c.count.resize(size_t(dstSize));
    c.weights.assign(size_t(dstSize) * size_t(c.stride), 0.0f);
    for (int32_t i = 0; i < dstSize; ++i) {
        // Maps the centre of output pixel i back into source coordinates. For 400 to 100 with i =
        // 0: 0.5 / 0.25 - 0.5 = 1.5.
        const double centre = (i + 0.5) / scale - 0.5;
        // Continuing the example: lo = ceil(1.5 - 4) = -2, which is clamped to 0 below, and hi =
        // floor(5.5) = 5.
        int32_t lo = int32_t(std::ceil(centre - support));
        int32_t hi = int32_t(std::floor(centre + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, srcSize - 1);
        if (hi - lo + 1 > c.stride)
            hi = lo + c.stride - 1;
        double total = 0.0;
        float* w = &c.weights[size_t(i) * size_t(c.stride)];
        for (int32_t s = lo; s <= hi; ++s) {
            // Pixels exactly one support away get weight 0, so the ends of the span may add
            // nothing.
            double d = std::fabs(s - centre) / support;
            double v = d < 1.0 ? 1.0 - d : 0.0;
            w[s - lo] = float(v);
            total += v;
        }
        if (total <= 0.0) {  // centre outside the source: take the nearest pixel
            lo = std::clamp(int32_t(std::lround(centre)), 0, srcSize - 1);
            hi = lo;
            w[0] = 1.0f;
            total = 1.0;
        }
        // Normalising makes the weights sum to 1. This keeps flat colour flat at the picture's
        // edges, where clamping cut off part of the triangle.
        for (int32_t s = 0; s <= hi - lo; ++s)
            w[s] = float(w[s] / total);
        c.first[size_t(i)] = lo;
        c.count[size_t(i)] = hi - lo + 1;
    }
    return c;
}

inline uint8_t ToByte(float v)
{
    // Rounds to the nearest value; the clamp absorbs float error that could step just outside
    // 0..255.
    return uint8_t(std::clamp(int(v + 0.5f), 0, 255));
}

// Runs `part(from, to)` over slices of the rows [0, rows), one per processor
// (at most four), the calling thread taking the first; work under about a
// million weighted samples stays on the calling thread. Each row's result
// is the same however the rows are sliced.
template <typename Part>
void SplitRows(int32_t rows, uint64_t work, const Part& part)
{
    const unsigned cpus = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // A job under 1 << 20 (1,048,576) weighted samples is not worth splitting. There are never
    // more slices than rows, so no slice is empty.
    const int32_t slices = work < (uint64_t(1) << 20) ? 1 : std::min(int32_t(cpus), rows);
    std::vector<std::unique_ptr<platform::Worker>> helpers;
    int32_t untaken = slices;  // the first slice no helper took
    for (int32_t i = 1; i < slices; ++i) {
        auto helper = std::make_unique<platform::Worker>();
        // Slice i covers rows [rows*i/slices, rows*(i+1)/slices). With 10 rows and 4 slices the
        // slices are 0-2, 2-5, 5-7 and 7-10.
        if (!helper->Post([&part, rows, slices, i] { part(rows * i / slices, rows * (i + 1) / slices); })) {
            untaken = i;  // no thread to be had: this thread does the rest too
            break;
        }
        helpers.push_back(std::move(helper));
    }
    part(0, rows / slices);
    // If posting slice i failed, this one call covers slices i through the last.
    if (untaken < slices)
        part(rows * untaken / slices, rows);
    // Finish is called on every helper before returning, because the posted lambdas refer to
    // `part`, which lives on this stack.
    for (const std::unique_ptr<platform::Worker>& helper : helpers)
        helper->Finish();
}

}  // namespace

Rgb32Image ResizeRgb32(const Rgb32Image& src, int32_t width, int32_t height)
{
    Rgb32Image out;
    // A pixel vector shorter than width * height is refused, so Row() never points past it.
    if (src.Empty() || src.pixels.size() < size_t(src.width) * size_t(src.height))
        return out;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return out;
    // Both sides can be within kMaxSide while their product is not, so the pixel count is checked
    // on its own.
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        return out;

    const Contributions cx = MakeContributions(src.width, width);
    const Contributions cy = MakeContributions(src.height, height);

    // Horizontal pass into floating-point rows, then the vertical pass.
    std::vector<float> mid(size_t(width) * size_t(src.height) * 3);
    SplitRows(src.height, uint64_t(width) * uint64_t(src.height) * uint64_t(cx.stride), [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint32_t* row = src.Row(y);
            float* dst = &mid[size_t(y) * size_t(width) * 3];
            for (int32_t x = 0; x < width; ++x) {
                const float* w = &cx.weights[size_t(x) * size_t(cx.stride)];
                // first + count never exceeds the source width, because hi was clamped to srcSize
                // - 1.
                const uint32_t* s = row + cx.first[size_t(x)];
                float r = 0, g = 0, b = 0;
                for (int32_t k = 0; k < cx.count[size_t(x)]; ++k) {
                    r += w[k] * float((s[k] >> 16) & 0xFF);
                    g += w[k] * float((s[k] >> 8) & 0xFF);
                    b += w[k] * float(s[k] & 0xFF);
                }
                dst[3 * x] = r;
                dst[3 * x + 1] = g;
                dst[3 * x + 2] = b;
            }
        }
    });
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height));
    SplitRows(height, uint64_t(width) * uint64_t(height) * uint64_t(cy.stride), [&](int32_t y0, int32_t y1) {
        // Each slice has its own accumulator, so threads share only the read-only `mid` buffer and
        // write disjoint output rows.
        std::vector<float> acc(size_t(width) * 3);
        for (int32_t y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = &cy.weights[size_t(y) * size_t(cy.stride)];
            for (int32_t k = 0; k < cy.count[size_t(y)]; ++k) {
                const float* s = &mid[size_t(cy.first[size_t(y)] + k) * size_t(width) * 3];
                const float wk = w[k];
                for (size_t i = 0; i < acc.size(); ++i)
                    acc[i] += wk * s[i];
            }
            uint32_t* row = out.Row(y);
            for (int32_t x = 0; x < width; ++x)
                row[x] = PackRgb(ToByte(acc[3 * x]), ToByte(acc[3 * x + 1]), ToByte(acc[3 * x + 2]));
        }
    });
    return out;
}

PictureBlock ResizePicture(const PictureBlock& source, int32_t width, int32_t height)
{
    Rgb32Image rgb;
    if (!ConvertToRgb32(source, rgb))
        return {};
    Rgb32Image resized = ResizeRgb32(rgb, width, height);
    // Every refusal in ResizeRgb32 yields an empty image, which becomes an empty block here.
    if (resized.Empty())
        return {};
    return BlockFromRgb32(resized);
}

}  // namespace imaging
