// The EXIF block of a JPEG (imaging/ExifPatch, FileRotation, the viewer's
// thumbnail preview): the input is the TIFF data after "Exif\0\0" in the
// APP1 segment of a small picture. Whatever it holds, the readers stay
// inside the block, the edits keep its size, a thumbnail found lies inside
// the file, and a turned file keeps a block of the same length and still
// decodes.
#include "FuzzCheck.h"
#include "TempFolder.h"
#include "imaging/ExifPatch.h"
#include "imaging/FileRotation.h"
#include "imaging/JpegCodec.h"
#include "imaging/PartialPicture.h"
#include "imaging/PictureBlock.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace fuzzing;

namespace {

// A 24x16 picture, made once.
const std::vector<uint8_t>& SmallJpeg()
{
    static const std::vector<uint8_t> jpeg = [] {
        imaging::PictureBlock block = imaging::PictureBlock::Create(24, 16, 24);
        imaging::BitmapLayout layout;
        std::vector<uint8_t> out;
        if (!block.Layout(layout))
            std::abort();
        for (int32_t y = 0; y < 16; ++y) {
            uint8_t* row = block.RowFromTop(layout, y);
            for (int32_t x = 0; x < 24 * 3; ++x)
                row[x] = uint8_t(x * 7 + y * 19);
        }
        if (!imaging::EncodeJpeg(block, 70, out))
            std::abort();
        return out;
    }();
    return jpeg;
}

// The picture with an APP1 "Exif" segment holding `tiff` right after SOI.
std::vector<uint8_t> WithExif(const uint8_t* tiff, size_t size)
{
    const std::vector<uint8_t>& plain = SmallJpeg();
    const size_t length = 2 + 6 + size;
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff, tiff + size);
    out.insert(out.end(), plain.begin() + 2, plain.end());
    return out;
}

size_t ExifLength(const std::vector<uint8_t>& jpeg)
{
    size_t at = 0, length = 0;
    return imaging::ExifPatch::FindExifPayload(jpeg.data(), jpeg.size(), at, length) ? length : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 60000)
        return 0;
    const std::vector<uint8_t> jpeg = WithExif(data, size);
    const size_t block = ExifLength(jpeg);
    FUZZ_CHECK(block == 6 + size);

    const int orientation = imaging::ExifPatch::Orientation(jpeg.data(), jpeg.size());
    FUZZ_CHECK(orientation >= 1 && orientation <= 8);
    size_t at = 0, length = 0;
    const bool thumb = imaging::ExifPatch::FindThumbnail(jpeg.data(), jpeg.size(), at, length);
    if (thumb) {
        FUZZ_CHECK(at + length <= jpeg.size() && length >= 4);
        FUZZ_CHECK(jpeg[at] == 0xFF && jpeg[at + 1] == 0xD8);
        FUZZ_CHECK(imaging::ExifPatch::ThumbnailRoom(jpeg.data(), jpeg.size()) >= length);
    }

    // The edits, each on its own copy: the file keeps its size and the
    // block its length.
    std::vector<uint8_t> turned = jpeg;
    imaging::ExifPatch::AfterTurn(turned, 16, 24);
    FUZZ_CHECK(turned.size() == jpeg.size() && ExifLength(turned) == block);
    if (thumb) {
        const uint8_t small[] = {0xFF, 0xD8, 0xFF, 0xD9};
        std::vector<uint8_t> replaced = jpeg;
        if (imaging::ExifPatch::ReplaceThumbnail(replaced, small, sizeof small)) {
            size_t newAt = 0, newLength = 0;
            FUZZ_CHECK(imaging::ExifPatch::FindThumbnail(replaced.data(), replaced.size(), newAt, newLength));
            FUZZ_CHECK(newLength == sizeof small && std::memcmp(replaced.data() + newAt, small, sizeof small) == 0);
        }
        FUZZ_CHECK(replaced.size() == jpeg.size() && ExifLength(replaced) == block);
        std::vector<uint8_t> dropped = jpeg;
        if (imaging::ExifPatch::DropThumbnail(dropped))
            FUZZ_CHECK(!imaging::ExifPatch::FindThumbnail(dropped.data(), dropped.size(), at, length));
        FUZZ_CHECK(dropped.size() == jpeg.size() && ExifLength(dropped) == block);
    }

    // The file as the viewer opens it, and turned as the viewer turns it.
    const std::string path = TempFolder::Instance().Put("exif.jpg", jpeg.data(), jpeg.size());
    if (std::shared_ptr<imaging::PartialPicture> picture = imaging::PartialPicture::Open(path)) {
        if (std::shared_ptr<const imaging::Rgb32Image> preview = picture->Preview())
            FUZZ_CHECK(preview->width > 0 &&
                       preview->pixels.size() == size_t(preview->width) * size_t(preview->height));
    }
    const int mode = size % 3 == 0   ? imaging::kRotateClockwise
                     : size % 3 == 1 ? imaging::kRotateHalf
                                     : imaging::kRotateCounterClockwise;
    if (imaging::FileRotation(path, path, mode) != 0) {
        std::ifstream f(path, std::ios::binary);
        const std::vector<uint8_t> after((std::istreambuf_iterator<char>(f)), {});
        FUZZ_CHECK(ExifLength(after) == block);
        imaging::Rgb32Image image;
        FUZZ_CHECK(imaging::DecodeJpegRgb32(after.data(), after.size(), image));
    }
    return 0;
}
