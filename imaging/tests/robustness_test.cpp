// Damaged files of every kind: whatever the bytes, reading never goes out of
// bounds (the sanitizer build checks) and never allocates beyond the limits.
#include <gtest/gtest.h>

#include <random>

#include "imaging/BitmapFile.h"
#include "imaging/FileRotation.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"
#include "PictureFixtures.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;

namespace {

// Changes a few bytes, mostly in the headers where lies do harm.
std::vector<uint8_t> Spoil(std::vector<uint8_t> bytes, std::mt19937& rng, size_t headerBytes)
{
    // One to four bytes are changed per call.
    const int changes = 1 + int(rng() % 4);
    for (int i = 0; i < changes; ++i) {
        // Three times in four the byte lies within the first headerBytes, and otherwise anywhere
        // in the data.
        const size_t range = (rng() % 4 == 0) ? bytes.size() : std::min(bytes.size(), headerBytes);
        const size_t at = rng() % range;
        // The new value is a random byte, all ones or zero.
        switch (rng() % 3) {
        case 0:
            bytes[at] = uint8_t(rng());
            break;
        case 1:
            bytes[at] = 0xFF;
            break;
        default:
            bytes[at] = 0;
            break;
        }
    }
    // One call in five also cuts the data to a random shorter length, possibly to nothing.
    if (rng() % 5 == 0)
        bytes.resize(rng() % bytes.size());
    return bytes;
}

}  // namespace

TEST(Robustness, SpoiltBitmapsAreReadSafely)
{
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 rng(20261211);
    std::vector<std::vector<uint8_t>> seeds;
    for (uint16_t bpp : {8, 24, 32}) {
        // The seeds are valid 13x7 blocks at 8, 24 and 32 bits per pixel, taken as raw bytes.
        PictureBlock b = PictureBlock::Create(13, 7, bpp);
        seeds.push_back(b.Bytes());
    }
    TempDir dir;
    for (int round = 0; round < 1500; ++round) {
        const auto& seed = seeds[size_t(round) % seeds.size()];
        std::vector<uint8_t> bytes = Spoil(seed, rng, 70);
        // A spare trailing byte is added for the in-memory check and popped again before the file
        // is written, so the file holds only the spoilt bytes.
        bytes.push_back(0);
        PictureBlock block(bytes);
        Rgb32Image img;
        BitmapLayout l;
        // Layout and ConvertToRgb32 must agree. An accepted layout converts to exactly width times
        // height pixels, and a rejected one does not convert.
        if (block.Layout(l)) {
            ASSERT_TRUE(ConvertToRgb32(block, img));
            ASSERT_EQ(img.pixels.size(), size_t(l.width) * size_t(l.height));
        } else {
            ASSERT_FALSE(ConvertToRgb32(block, img));
        }
        // Every fiftieth round also goes through files on disk, and the results are ignored
        // because only staying in bounds matters here.
        if (round % 50 == 0) {
            bytes.pop_back();
            const std::string path = dir.Write("s.bmp", bytes);
            PictureBlock loaded;
            LoadPicture(path, loaded);
            // Cycles through rotation codes 0 to 2, writing over the spoilt file.
            FileRotation(path, path, round % 3);
        }
    }
}

TEST(Robustness, SpoiltJpegsAreDecodedSafely)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> seed;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(40, 24)), 80, seed));
    TempDir dir;
    int decoded = 0;
    for (int round = 0; round < 400; ++round) {
        // The first 330 bytes of the JPEG take three changes in four.
        std::vector<uint8_t> bytes = Spoil(seed, rng, 330);
        Rgb32Image img;
        PictureBlock block;
        const bool ok = DecodeJpegRgb32(bytes.data(), bytes.size(), img);
        // The image decoder and the block decoder must accept and refuse the same bytes.
        EXPECT_EQ(ok, DecodeJpeg(bytes.data(), bytes.size(), block));
        if (ok) {
            ++decoded;
            // No accepted file may decode to more than kMaxPixels.
            EXPECT_LE(uint64_t(img.width) * uint64_t(img.height), kMaxPixels);
        }
        if (round % 20 == 0) {
            const std::string path = dir.Write("s.jpg", bytes);
            FileRotation(path, path, kRotateClockwise);
        }
    }
    EXPECT_GT(decoded, 0);  // some changes are harmless, and those still decode
}
