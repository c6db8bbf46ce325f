// The public ReSize of libostra with a fuzzed bitmap information header and
// colour table, small target sizes and pixel rows sized the way the caller
// must size them for that header.
// Input: 40-byte header, new width and height (signed bytes), then colour
// table and pixel bytes.
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "ostra/ReSize.h"

namespace {

constexpr size_t kHeader = 40;
constexpr size_t kTable = 256 * 4;
constexpr uint64_t kMostBits = uint64_t(1) << 20;
// A picture this large cannot be in memory: ReSize must refuse it without
// reading its rows.
constexpr uint64_t kBeyondMemory = uint64_t(1) << 46;

int32_t ReadInt32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader + 2)
        return 0;
    std::vector<uint8_t> info(kHeader + kTable, 0);
    std::memcpy(info.data(), data, kHeader);
    const int32_t newWidth = static_cast<int8_t>(data[kHeader]);
    const int32_t newHeight = static_cast<int8_t>(data[kHeader + 1]);
    const uint8_t* rest = data + kHeader + 2;
    const size_t restSize = size - kHeader - 2;
    std::memcpy(info.data() + kHeader, rest, restSize < kTable ? restSize : kTable);

    const int32_t width = ReadInt32(info.data() + 4);
    const int32_t height = ReadInt32(info.data() + 8);
    const uint32_t bitCount = info[14] | info[15] << 8;
    uint64_t needed = 1;
    if (width > 0 && height > 0) {
        const uint64_t row = (uint64_t(width) * bitCount + 31) / 32 * 4;
        needed = row * uint64_t(height);
        if (row != 0 && needed / row != uint64_t(height))
            needed = UINT64_MAX;
    }
    const bool beyondMemory = needed >= kBeyondMemory;
    if (needed > kMostBits && !beyondMemory)
        return 0;  // a real picture too large to fuzz quickly
    std::vector<uint8_t> bits(beyondMemory ? 16 : (needed == 0 ? 1 : size_t(needed)), 0x5A);
    const size_t fill = restSize < bits.size() ? restSize : bits.size();
    std::memcpy(bits.data(), rest, fill);

    const std::vector<uint8_t> original = info;
    const uint8_t* result = ReSize(info.data(), bits.data(), newWidth, newHeight);
    if (result == nullptr) {
        FUZZ_CHECK(info == original);  // left unchanged on failure
        return 0;
    }
    FUZZ_CHECK(!beyondMemory);
    FUZZ_CHECK(newWidth > 0 && newHeight > 0);
    FUZZ_CHECK(ReadInt32(info.data() + 4) == newWidth && ReadInt32(info.data() + 8) == newHeight);
    FUZZ_CHECK((info[14] | info[15] << 8) == 24);
    // Every byte of the result is there to be read.
    const size_t resultBytes = (size_t(newWidth) * 3 + 3) / 4 * 4 * size_t(newHeight);
    volatile uint8_t last = result[resultBytes - 1];
    (void)last;
    return 0;
}
