// The partial fetch of a picture's preview, on files held in memory.
#include "ThumbnailFixtures.h"
#include "imaging/ExifPatch.h"
#include "imaging/PictureTurn.h"
#include "talvix/cardops/CardThumbnailFetcher.h"
#include "talvix/cardops/ThumbnailReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace talvix;
using thumbtest::MakeCameraFile;
using thumbtest::ThumbJpeg;

namespace {

// Serves a byte vector; the listed size may differ from the bytes there
// (a file that ends early). Counts what was asked for.
class MemoryReader : public ThumbnailReader {
public:
    explicit MemoryReader(std::vector<uint8_t> bytes, int failAt = -1) : bytes_(std::move(bytes)), failAt_(failAt) {}
    bool ReadAt(uint32_t offset, uint32_t length, uint8_t* into, uint32_t& got) override
    {
        if (failAt_ >= 0 && reads == failAt_)
            return false;
        ++reads;
        asked += length;
        maxLength = std::max(maxLength, length);
        furthest = std::max<uint64_t>(furthest, uint64_t(offset) + length);
        got = offset < bytes_.size() ? uint32_t(std::min<size_t>(length, bytes_.size() - offset)) : 0;
        if (got > 0)
            std::memcpy(into, bytes_.data() + offset, got);
        return true;
    }
    int reads = 0;
    uint64_t asked = 0;
    uint64_t furthest = 0;
    uint32_t maxLength = 0;

private:
    std::vector<uint8_t> bytes_;
    int failAt_;
};

constexpr uint32_t kBlock = 512;

}  // namespace

// The EXIF thumbnail comes out byte for byte with the orientation, whether
// the block fits in the head or runs past it, in either byte order and
// behind other segments, even one longer than the head; never is a byte
// past the EXIF block asked for, and in all no more than the block plus
// one READ block (and the headers of segments skipped).
TEST(ThumbnailFetch, TakesTheExifThumbnailReadingNoFurtherThanItsBlock)
{
    const std::vector<uint8_t> small = ThumbJpeg(24, 16);
    const std::vector<uint8_t> large = ThumbJpeg(160, 120);
    struct Case {
        const char* name;
        const std::vector<uint8_t>& thumb;
        uint16_t orientation;
        bool big;
        std::vector<Segment> before;
        int hops;  // segment headers read apart from the head
    };
    const Case cases[] = {
        {"inside the head", small, 1, false, {}, 0},
        {"longer than the head", large, 6, false, {}, 0},
        {"big endian", large, 8, true, {}, 0},
        {"behind a short segment", large, 3, false, {{0xE2, std::vector<uint8_t>(100, 1)}}, 0},
        {"behind a segment longer than the head", large, 5, false, {{0xE2, std::vector<uint8_t>(3000, 1)}}, 1},
        {"behind two long segments",
         small,
         2,
         false,
         {{0xED, std::vector<uint8_t>(3000, 1)}, {0xE2, std::vector<uint8_t>(5000, 2)}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = MakeCameraFile(c.orientation, c.thumb, 200000, true, c.before, c.big);
        MemoryReader reader(file.bytes);
        Thumbnail t;
        ASSERT_EQ(CardThumbnailFetcher::Fetch(reader, uint32_t(file.bytes.size()), kBlock, t),
                  CardThumbnailFetcher::Outcome::Found);
        EXPECT_EQ(t.kind, Thumbnail::Kind::Exif);
        EXPECT_EQ(t.jpeg, c.thumb);
        EXPECT_EQ(t.orientation, c.orientation);
        EXPECT_LE(reader.furthest, std::max<uint64_t>(file.exifEnd, kBlock));
        EXPECT_LE(reader.asked, (file.exifEnd - file.exifStart) + kBlock + 10u * uint64_t(c.hops));
        EXPECT_LE(reader.maxLength, kBlock);
    }
}

// Without an EXIF thumbnail a file of at most 48 KiB is read whole and
// decoded reduced; a bigger one costs only its head and has none. A file
// that is no JPEG, ends early, or whose EXIF block is damaged has none,
// and none of them is an error.
TEST(ThumbnailFetch, FilesWithoutAThumbnail)
{
    const std::vector<uint8_t> thumb = ThumbJpeg(40, 30);
    std::vector<uint8_t> bigPlain;
    imaging::EncodeJpeg(imaging::BlockFromRgb32(QuarterImage(640, 480)), 80, bigPlain);
    ASSERT_LE(bigPlain.size(), CardThumbnailFetcher::kWholeLimit);

    auto damaged = [&](int how) {
        auto f = MakeCameraFile(6, thumb, 60000);
        // TIFF header after "Exif\0\0": a bad byte order mark, or IFD0 far out.
        const size_t tiff = f.exifStart + 4 + 6;
        if (how == 0)
            f.bytes[tiff] = 'X';
        else
            f.bytes[tiff + 7] = 0x7F;
        return f.bytes;
    };
    // The damaged block is read whole, and nothing behind it.
    const uint64_t damagedLimit = MakeCameraFile(6, thumb, 60000).exifEnd + kBlock;
    // Cut `keep` bytes into the EXIF block (-1: in its middle).
    auto cut = [&](long keep) {
        auto f = MakeCameraFile(1, ThumbJpeg(160, 120), 60000);
        f.bytes.resize(f.exifStart + (keep >= 0 ? size_t(keep) : (f.exifEnd - f.exifStart) / 2));
        return f.bytes;
    };
    std::vector<uint8_t> bmp(5000, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    const std::vector<uint8_t> smallNoExif = MakeCameraFile(1, {}, 0, false).bytes;
    // A small file whose EXIF block has no thumbnail but an orientation.
    std::vector<uint8_t> smallExifNoThumb = WithSegments(bigPlain, {{0xE1, ExifPayload(false, 6, 640, 480)}});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t listed;  // 0: the real size
        Thumbnail::Kind kind;
        int orientation;
        uint64_t mostAsked;  // 0: the whole file
    };
    // Each segment skipped past the head costs a header read, up to the
    // limit of hops.
    const uint64_t headAndHops = kBlock + 10 * (CardThumbnailFetcher::kMaxHops + 1);
    const std::vector<Case> cases = {
        {"small, no EXIF", smallNoExif, 0, Thumbnail::Kind::Reduced, 1, 0},
        {"small, EXIF without thumbnail", smallExifNoThumb, 0, Thumbnail::Kind::Reduced, 6, 0},
        {"big, no EXIF", MakeCameraFile(1, {}, 100000, false).bytes, 0, Thumbnail::Kind::None, 1, kBlock},
        {"big, EXIF without thumbnail", MakeCameraFile(3, {}, 100000).bytes, 0, Thumbnail::Kind::None, 1, kBlock},
        {"big, no EXIF, many segments",
         MakeCameraFile(1, {}, 1200000, false, std::vector<Segment>(20, {0xFE, std::vector<uint8_t>(3000, 7)})).bytes,
         0, Thumbnail::Kind::None, 1, headAndHops},
        {"bad byte order", damaged(0), 0, Thumbnail::Kind::None, 1, damagedLimit},
        {"IFD0 outside", damaged(1), 0, Thumbnail::Kind::None, 1, damagedLimit},
        {"cut inside the EXIF block", cut(-1), 60000, Thumbnail::Kind::None, 1, 0},
        {"cut inside the head", cut(100), 60000, Thumbnail::Kind::None, 1, 0},
        {"cut and listed so", cut(-1), 0, Thumbnail::Kind::None, 1, 0},
        {"bitmap", bmp, 0, Thumbnail::Kind::None, 1, kBlock},
        {"three bytes", {0xFF, 0xD8, 0xFF}, 0, Thumbnail::Kind::None, 1, 0},
        {"only fill bytes",
         [] {
             std::vector<uint8_t> v(100000, 0xFF);
             v[1] = 0xD8;
             return v;
         }(),
         0, Thumbnail::Kind::None, 1, kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader reader(c.bytes);
        const uint32_t listed = c.listed != 0 ? c.listed : uint32_t(c.bytes.size());
        Thumbnail t;
        const auto outcome = CardThumbnailFetcher::Fetch(reader, listed, kBlock, t);
        EXPECT_EQ(outcome, c.kind == Thumbnail::Kind::None ? CardThumbnailFetcher::Outcome::None
                                                           : CardThumbnailFetcher::Outcome::Found);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.orientation, c.orientation);
        EXPECT_LE(reader.asked, c.mostAsked != 0 ? c.mostAsked : listed);
        if (c.kind == Thumbnail::Kind::Reduced) {
            // Decoded at a reduced DCT scale: no bigger than needed for 160 pixels.
            imaging::Rgb32Image pixels;
            ASSERT_TRUE(imaging::DecodeJpegRgb32(t.jpeg.data(), t.jpeg.size(), pixels));
            int32_t w = 0, h = 0;
            ASSERT_TRUE(imaging::ReadJpegSize(c.bytes.data(), c.bytes.size(), w, h));
            EXPECT_GE(std::max(pixels.width, pixels.height), std::min(CardThumbnailFetcher::kPreviewSide, w));
            if (w >= 2 * CardThumbnailFetcher::kPreviewSide) {
                EXPECT_LT(pixels.width, w);
            }
        } else {
            EXPECT_TRUE(t.jpeg.empty());
        }
    }
}

// A reader that fails is a failure, wherever it fails; nothing is made up.
TEST(ThumbnailFetch, AFailedReadIsAFailure)
{
    const auto file = MakeCameraFile(1, ThumbJpeg(160, 120), 200000, true, {{0xE2, std::vector<uint8_t>(3000, 1)}});
    for (int failAt : {0, 1, 2, 3}) {
        SCOPED_TRACE(failAt);
        MemoryReader reader(file.bytes, failAt);
        Thumbnail t;
        EXPECT_EQ(CardThumbnailFetcher::Fetch(reader, uint32_t(file.bytes.size()), kBlock, t),
                  CardThumbnailFetcher::Outcome::ReadFailed);
        EXPECT_FALSE(t.Found());
    }
}

// Upright turns the stored preview by its orientation, as the picture
// layer turns any picture.
TEST(ThumbnailFetch, UprightFollowsTheOrientation)
{
    Thumbnail t;
    t.kind = Thumbnail::Kind::Exif;
    t.jpeg = ThumbJpeg(40, 30);
    imaging::Rgb32Image stored;
    ASSERT_TRUE(imaging::DecodeJpegRgb32(t.jpeg.data(), t.jpeg.size(), stored));
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        t.orientation = o;
        imaging::Rgb32Image up;
        ASSERT_TRUE(CardThumbnailFetcher::Upright(t, up));
        const auto expected = imaging::PictureTurn::Apply(stored, imaging::PictureTurn::FromExifOrientation(o));
        EXPECT_EQ(up.width, o >= 5 ? 30 : 40);
        EXPECT_EQ(up.pixels, expected.pixels);
    }
    t.jpeg.resize(10);
    imaging::Rgb32Image up;
    EXPECT_FALSE(CardThumbnailFetcher::Upright(t, up));
}

TEST(ThumbnailFetch, JpegNames)
{
    for (const char* yes : {"IMG_0001.JPG", "a.jpg", "B.Jpeg", "c.JPE", "\x83\x65.JPG"})
        EXPECT_TRUE(CardThumbnailFetcher::IsJpegName(yes)) << yes;
    for (const char* no : {"IMG.BMP", "JPG", "a.JPG.TXT", "a.JPGX", "", "a."})
        EXPECT_FALSE(CardThumbnailFetcher::IsJpegName(no)) << no;
}
