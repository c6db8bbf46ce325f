#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/ExifPatch.h"
#include "imaging/JpegCodec.h"
#include "ExifFixtures.h"
#include "PictureFixtures.h"

using namespace imaging;

namespace {

// Where IFD1's offset and length values lie in a payload made by
// ExifPayload with a thumbnail: "Exif\0\0", then IFD1 at TIFF offset 68.
constexpr size_t kThumbOffsetValue = 6 + 68 + 2 + 8;
constexpr size_t kThumbLengthValue = 6 + 68 + 2 + 12 + 8;

void Put32(std::vector<uint8_t>& payload, size_t at, bool big, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        payload[at + size_t(i)] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}

}  // namespace

// The thumbnail is found where IFD1 says, in either byte order; a place
// outside the block, a length past its end or bytes that do not start a
// JPEG give none.
TEST(ExifThumbnail, FoundOnlyWhereIfd1PointsAtAJpegInsideTheBlock)
{
    std::vector<uint8_t> thumb;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(16, 12)), 80, thumb));
    std::vector<uint8_t> plain;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(64, 48)), 80, plain));
    struct Case {
        const char* name;
        bool big;
        int change;  // 0 none, 1 no thumbnail, 2 offset far out, 3 length too long, 4 not a JPEG
        bool found;
    };
    const Case cases[] = {
        {"little endian", false, 0, true},  {"big endian", true, 0, true},        {"no IFD1", false, 1, false},
        {"offset outside", true, 2, false}, {"length past end", false, 3, false}, {"not a JPEG", true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = ExifPayload(c.big, 1, 64, 48, c.change == 1 ? std::vector<uint8_t>{} : thumb);
        if (c.change == 2)
            Put32(payload, kThumbOffsetValue, c.big, 0x7FFFFFF0u);
        if (c.change == 3)
            Put32(payload, kThumbLengthValue, c.big, uint32_t(thumb.size() + 1));
        if (c.change == 4)
            payload[payload.size() - thumb.size()] = 0x00;
        const std::vector<uint8_t> file = WithSegments(plain, {{0xE1, payload}});
        size_t offset = 0, length = 0;
        ASSERT_EQ(ExifPatch::FindThumbnail(file.data(), file.size(), offset, length), c.found);
        if (c.found) {
            ASSERT_EQ(length, thumb.size());
            EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(offset), file.begin() + long(offset + length)), thumb);
        }
    }
}
