#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Little-endian fields, as the device protocol, the bitmap-file headers and
// the registry's binary values store them.

// Fields at `p`: the caller has checked that the bytes are there.
inline uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p)
{
    return static_cast<int32_t>(GetU32(p));
}

inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v)
{
    PutU32(p, static_cast<uint32_t>(v));
}

// Fields added at the end of `out`.
inline void AppendU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Fields at offset `at` of `size` bytes at `data`, checked: false (and
// `value` left alone) when the field does not lie wholly inside them.
inline bool ReadU16(const uint8_t* data, std::size_t size, std::size_t at, uint16_t& value)
{
    if (data == nullptr || at > size || size - at < 2)
        return false;
    value = GetU16(data + at);
    return true;
}
inline bool ReadU32(const uint8_t* data, std::size_t size, std::size_t at, uint32_t& value)
{
    if (data == nullptr || at > size || size - at < 4)
        return false;
    value = GetU32(data + at);
    return true;
}

}  // namespace platform
