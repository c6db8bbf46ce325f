// The partial fetch of a card picture's preview (talvix/cardops/
// CardThumbnailFetcher) through a reader that serves the input as the card
// file. The first byte picks the READ block size, whether the file is the
// input as it is or a head of segments followed by an "Exif" APP1 segment
// holding the rest (and a small picture), whether the card lists the file
// longer than it is, and which READ fails. Whatever the file holds, no READ
// asks for more than a block or past the listed size, the bytes asked for
// stay bounded (never the whole of a big file), and a preview found decodes.
#include "FuzzCheck.h"
#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "talvix/cardops/CardThumbnailFetcher.h"
#include "talvix/cardops/ThumbnailReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using talvix::CardThumbnailFetcher;
using talvix::Thumbnail;

namespace {

// A 24x16 picture, made once.
const std::vector<uint8_t>& SmallJpeg()
{
    static const std::vector<uint8_t> jpeg = [] {
        imaging::Rgb32Image image;
        image.width = 24;
        image.height = 16;
        for (int32_t i = 0; i < 24 * 16; ++i)
            image.pixels.push_back(imaging::PackRgb(uint8_t(i * 7), uint8_t(i * 13), uint8_t(i)));
        std::vector<uint8_t> out;
        if (!imaging::EncodeJpeg(imaging::BlockFromRgb32(image), 70, out))
            std::abort();
        return out;
    }();
    return jpeg;
}

class FakeCard : public talvix::ThumbnailReader {
public:
    FakeCard(const std::vector<uint8_t>& bytes, uint32_t listed, uint32_t block, int failAt)
        : bytes_(bytes), listed_(listed), block_(block), failAt_(failAt)
    {}
    bool ReadAt(uint32_t offset, uint32_t length, uint8_t* into, uint32_t& got) override
    {
        FUZZ_CHECK(length > 0 && length <= block_);
        FUZZ_CHECK(uint64_t(offset) + length <= listed_);
        asked += length;
        if (reads++ == failAt_)
            return false;
        got = offset < bytes_.size() ? uint32_t(std::min<size_t>(length, bytes_.size() - offset)) : 0;
        if (got > 0)
            std::memcpy(into, bytes_.data() + offset, got);
        return true;
    }
    uint64_t asked = 0;
    int reads = 0;

private:
    const std::vector<uint8_t>& bytes_;
    uint32_t listed_;
    uint32_t block_;
    int failAt_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 200000)
        return 0;
    const uint8_t mode = data[0];
    const uint32_t block = 64u << (mode & 7) > 4096 ? 4096 : 64u << (mode & 7);
    const bool raw = (mode & 0x08) != 0;
    const bool listedLonger = (mode & 0x10) != 0;
    const int failAt = (mode & 0x60) == 0 ? -1 : ((mode >> 5) & 3) * 2 - 1;
    const size_t split = std::min<size_t>((size_t(data[1]) << 8 | data[2]), size - 3);
    const uint8_t* body = data + 3;
    const size_t bodySize = size - 3;

    std::vector<uint8_t> file;
    if (raw) {
        file.assign(body, body + bodySize);
    } else {
        // SOI, the head as given (segments or anything), then the APP1.
        file = {0xFF, 0xD8};
        file.insert(file.end(), body, body + split);
        const size_t tiff = std::min<size_t>(bodySize - split, 65535 - 8);
        const size_t length = 2 + 6 + tiff;
        file.insert(file.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0});
        file.insert(file.end(), body + split, body + split + tiff);
        const std::vector<uint8_t>& plain = SmallJpeg();
        file.insert(file.end(), plain.begin() + 2, plain.end());
    }
    const uint32_t listed = uint32_t(file.size()) + (listedLonger ? 100000u : 0u);

    FakeCard card(file, listed, block, failAt);
    Thumbnail thumb;
    const auto outcome = CardThumbnailFetcher::Fetch(card, listed, block, thumb);
    // The head, a few segment headers, one EXIF segment, and a small file whole.
    FUZZ_CHECK(card.asked <= uint64_t(block) + 10u * (CardThumbnailFetcher::kMaxHops + 1) + 65537u +
                                 CardThumbnailFetcher::kWholeLimit);
    if (failAt >= 0 && card.reads > failAt)
        FUZZ_CHECK(outcome == CardThumbnailFetcher::Outcome::ReadFailed);
    if (outcome == CardThumbnailFetcher::Outcome::Found) {
        FUZZ_CHECK(thumb.Found() && !thumb.jpeg.empty());
        FUZZ_CHECK(thumb.orientation >= 1 && thumb.orientation <= 8);
        if (thumb.kind == Thumbnail::Kind::Exif)
            FUZZ_CHECK(std::search(file.begin(), file.end(), thumb.jpeg.begin(), thumb.jpeg.end()) != file.end());
        imaging::Rgb32Image up;
        FUZZ_CHECK(CardThumbnailFetcher::Upright(thumb, up));
        FUZZ_CHECK(up.width > 0 && up.pixels.size() == size_t(up.width) * size_t(up.height));
    } else {
        FUZZ_CHECK(!thumb.Found() && thumb.jpeg.empty());
    }
    return 0;
}
