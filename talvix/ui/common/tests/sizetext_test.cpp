/*
 * Tests FileSizeText at each unit boundary, its rounding, the 1 GB cut-off and the empty result
 * for a set high half.
 */
#include "talvix/ui/common/SizeText.h"

#include <gtest/gtest.h>

namespace talvix::ui {
namespace {

TEST(SizeText, BytesKilobytesMegabytesAndTooLarge)
{
    // 1535 rounds to 1KB and 1536 to 2KB, and 1048575 stays at 1024KB because it is below the
    // megabyte boundary.
    struct Case {
        uint32_t high, low;
        const char* text;
    } cases[] = {
        {0, 0, "0B"},
        {0, 1023, "1023B"},
        {0, 1024, "1KB"},
        {0, 1535, "1KB"},
        {0, 1536, "2KB"},
        {0, 10240, "10KB"},
        {0, 1048575, "1024KB"},
        {0, 1048576, "1MB"},
        {0, 1073741823, "1024MB"},
        {0, 1610612735, "???GB"},
        {0, 1073741824, "???GB"},
        {1, 1073741824, "???GB"},
        {3, 1073741824, "???GB"},
        {1, 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileSizeText(c.high, c.low), c.text) << c.high << ":" << c.low;
}

}  // namespace
}  // namespace talvix::ui
