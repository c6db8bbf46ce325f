// SSE2 versions of the row loops, for x86-64 processors without AVX2. SSE2
// has no byte shuffle, so the split into planes stays scalar.
#include "RowKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#define OSTRA_SSE2 __attribute__((target("sse2")))

namespace ostra {
namespace {

// 16 output bytes of the vertical pass; pairs as in the AVX2 version.
OSTRA_SSE2 inline __m128i VerticalChunk(const uint8_t* const* rows, const __m128i* pairs, size_t x)
{
    // This works like the AVX2 chunk, with no 128-bit halves to track: acc0 to acc3 hold bytes
    // 0–3, 4–7, 8–11 and 12–15 in order.
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero;
    __m128i acc1 = zero;
    __m128i acc2 = zero;
    __m128i acc3 = zero;
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * m] + x));
        // For m = 7 the second row is zero, so rows[15] is never read.
        const __m128i b = m < 7 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * m + 1] + x)) : zero;
        const __m128i lo = _mm_unpacklo_epi8(a, b);
        const __m128i hi = _mm_unpackhi_epi8(a, b);
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), pairs[m]));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), pairs[m]));
        acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), pairs[m]));
        acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), pairs[m]));
    }
    const __m128i round = _mm_set1_epi32(16384);
    acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, round), 15);
    acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, round), 15);
    acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, round), 15);
    acc3 = _mm_srai_epi32(_mm_add_epi32(acc3, round), 15);
    // packs saturates to int16 and packus to 0..255, which gives the same clamp as the scalar
    // code.
    return _mm_packus_epi16(_mm_packs_epi32(acc0, acc1), _mm_packs_epi32(acc2, acc3));
}

OSTRA_SSE2 void VerticalSse2(const uint8_t* const* rows, const FilterTable& table, int phase, uint8_t* out,
                             size_t count)
{
    // This path needs int16 taps for madd and at least one full 16-byte chunk; otherwise the
    // scalar kernel runs.
    if (!table.fitsInt16() || count < 16) {
        ScalarKernels().vertical(rows, table, phase, out, count);
        return;
    }
    const int16_t* taps = table.PackedTaps(phase);
    __m128i pairs[8];
    for (int m = 0; m < 8; ++m) {
        const uint32_t pair = uint32_t(uint16_t(taps[2 * m])) | uint32_t(uint16_t(taps[2 * m + 1])) << 16;
        pairs[m] = _mm_set1_epi32(int32_t(pair));
    }
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), VerticalChunk(rows, pairs, x));
    }
    if (x < count) {
        // Redoing the last 16 bytes from count − 16 rewrites a few of them with the same values.
        // count ≥ 16 keeps x from wrapping.
        x = count - 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), VerticalChunk(rows, pairs, x));
    }
}

// Weighted sum of one pixel's 16 samples: four partial sums.
OSTRA_SSE2 inline __m128i PixelProducts(const uint16_t* plane, const ColumnStep& column, const FilterTable& table)
{
    const uint16_t* src = plane + column.base;
    const int16_t* taps = table.PackedTaps(column.phase);
    // _mm_load_si128 needs 16-byte-aligned taps. Samples 0–7 and 8–15 each give four pair sums,
    // and adding them leaves four partials whose total is the pixel's sum.
    const __m128i lo = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(taps)));
    const __m128i hi = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8)),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(taps + 8)));
    return _mm_add_epi32(lo, hi);
}

// Sums of 4 vectors of 4 lanes each, as one vector in the order v0..v3.
OSTRA_SSE2 inline __m128i SumLanes(__m128i v0, __m128i v1, __m128i v2, __m128i v3)
{
    // This is a transpose-and-add: s01 holds two partial sums each for v0 and v1, and s23 the same
    // for v2 and v3. The final 64-bit unpacks and add leave v0's total in lane 0 through v3's
    // total in lane 3.
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(v0, v1), _mm_unpackhi_epi32(v0, v1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(v2, v3), _mm_unpackhi_epi32(v2, v3));
    return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// Four output pixels from the given columns.
OSTRA_SSE2 inline void HorizontalGroup(const uint16_t* const* planes, const FilterTable& table,
                                       const ColumnStep* columns, uint8_t* out)
{
    const __m128i round = _mm_set1_epi32(16384);
    __m128i sums[3];
    for (int channel = 0; channel < 3; ++channel) {
        const uint16_t* plane = planes[channel];
        const __m128i s = SumLanes(PixelProducts(plane, columns[0], table), PixelProducts(plane, columns[1], table),
                                   PixelProducts(plane, columns[2], table), PixelProducts(plane, columns[3], table));
        sums[channel] = _mm_srai_epi32(_mm_add_epi32(s, round), 15);
    }
    // B0..B3 G0..G3 R0..R3, each clamped to a byte.
    alignas(16) uint8_t bytes[16];
    // The last 4 bytes are zeros from the empty fourth pack input; only the first 12 are used.
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                    _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], _mm_setzero_si128())));
    // Bytes are moved into B, G, R order one pixel at a time. Exactly 12 bytes are written, so
    // nothing past pixel c + 3 is touched.
    for (int j = 0; j < 4; ++j) {
        out[3 * j] = bytes[j];
        out[3 * j + 1] = bytes[4 + j];
        out[3 * j + 2] = bytes[8 + j];
    }
}

OSTRA_SSE2 void HorizontalSse2(const uint16_t* const* planes, const HorizontalPlan& plan, uint8_t* out)
{
    const FilterTable& table = *plan.taps;
    // Fewer than 4 output pixels cannot fill a group.
    if (!table.fitsInt16() || plan.newWidth < 4) {
        ScalarKernels().horizontal(planes, plan, out);
        return;
    }
    int c = 0;
    for (; c + 4 <= plan.newWidth; c += 4) {
        HorizontalGroup(planes, table, plan.columns + c, out + 3 * size_t(c));
    }
    if (c < plan.newWidth) {
        // The last group overlaps the previous one and writes the same bytes there.
        c = plan.newWidth - 4;
        HorizontalGroup(planes, table, plan.columns + c, out + 3 * size_t(c));
    }
}

}  // namespace

const RowKernels* Sse2Kernels()
{
    // The split entry is the scalar function itself. The function-local static table is built
    // once, on the first call.
    static const RowKernels kernels = {VerticalSse2, ScalarKernels().split, HorizontalSse2};
    return &kernels;
}

}  // namespace ostra

#else

namespace ostra {

// Non-x86 builds have no SSE2 table and return null.
const RowKernels* Sse2Kernels()
{
    return nullptr;
}

}  // namespace ostra

#endif
