/*
 * Checks the little-endian helpers: unchecked Get and Put on raw pointers, Append onto a vector,
 * and the Read functions that take a size and an offset and refuse fields that would run past the
 * end.
 */
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace platform;

TEST(ByteOrder, FieldsAreLittleEndianBothWays)
{
    // The same bytes are the input for the getters and the expected output of the putters. Read as
    // a uint32, FE FF FF FF is 0xFFFFFFFE, and as an int32 it is -2.
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(GetU16(bytes), 0x5678u);
    EXPECT_EQ(GetU32(bytes), 0x12345678u);
    EXPECT_EQ(GetU32(bytes + 4), 0xFFFFFFFEu);
    EXPECT_EQ(GetI32(bytes + 4), -2);

    uint8_t out[8] = {};
    PutU32(out, 0x12345678u);
    PutI32(out + 4, -2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(bytes, bytes + 8));
    // Writing over bytes already set shows that PutU16 changes only out[0] and out[1].
    PutU16(out, 0xBEEF);
    EXPECT_EQ(out[0], 0xEF);
    EXPECT_EQ(out[1], 0xBE);
    EXPECT_EQ(out[2], 0x34) << "only two bytes are written";

    std::vector<uint8_t> appended{0xAA};
    AppendU32(appended, 0x12345678u);
    AppendU16(appended, 0xFFFE);
    EXPECT_EQ(appended, (std::vector<uint8_t>{0xAA, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF}));
}

TEST(ByteOrder, CheckedReadsStayInsideTheBytes)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    const size_t max = std::numeric_limits<size_t>::max();
    struct Case {
        size_t size;
        size_t at;
        bool u16;
        bool u32;
    } cases[] = {
        {6, 0, true, true},     {6, 2, true, true},         {6, 3, true, false},  {6, 4, true, false},
        {6, 5, false, false},   {6, 6, false, false},       {6, 7, false, false}, {0, 0, false, false},
        {6, max, false, false}, {6, max - 1, false, false}, {3, 0, true, false},
    };
    // A read succeeds only when at plus the width is at most size. With size 6, two bytes fit at 4
    // but not at 5, and four bytes fit at 2 but not at 3. Offsets near the size_t maximum must
    // fail even though at plus the width wraps to a small number.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at " << c.at);
        uint16_t v16 = 0xABCD;
        uint32_t v32 = 0xABCDEF01;
        EXPECT_EQ(ReadU16(bytes, c.size, c.at, v16), c.u16);
        EXPECT_EQ(ReadU32(bytes, c.size, c.at, v32), c.u32);
        EXPECT_EQ(v16, c.u16 ? GetU16(bytes + c.at) : 0xABCD) << "left alone when out of bounds";
        EXPECT_EQ(v32, c.u32 ? GetU32(bytes + c.at) : 0xABCDEF01u);
    }
    uint32_t v = 7;
    // A null buffer fails even with a nonzero size, and v keeps its value.
    EXPECT_FALSE(ReadU32(nullptr, 4, 0, v));
    EXPECT_EQ(v, 7u);
}
