#pragma once
#include <cstdint>

namespace talvix {

// Where a thumbnail fetch gets the bytes of one file from: the card through
// an open handle, or a buffer in a test or the fuzz target.
class ThumbnailReader {
public:
    virtual ~ThumbnailReader() = default;

    // Reads `length` bytes at `offset` into `into` (which holds `length`
    // bytes) and sets `got` to the bytes delivered: fewer than asked only
    // when the file ends before. False when the bytes could not be had at
    // all (the link failed or was stopped); `got` is then meaningless.
    virtual bool ReadAt(uint32_t offset, uint32_t length, uint8_t* into, uint32_t& got) = 0;
};

}  // namespace talvix
