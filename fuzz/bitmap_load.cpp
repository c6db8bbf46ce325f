// Bitmap files (imaging/BitmapFile through PictureLoader): the headers,
// colour table, bit fields and RLE streams of a file read from disk, then
// the conversions the viewers make.
#include "FuzzCheck.h"
#include "TempFolder.h"
#include "imaging/BitmapFile.h"
#include "imaging/PictureLoader.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = TempFolder::Instance().Put("picture.bmp", data, size);
    imaging::PictureBlock block;
    if (imaging::LoadPicture(path, block)) {
        imaging::BitmapLayout layout;
        FUZZ_CHECK(block.Layout(layout));
        // The loader below converts every picture; the extra conversions run
        // on the smaller ones only, so a file that claims a huge picture
        // costs one conversion, not three.
        if (uint64_t(layout.width) * uint64_t(layout.height) <= (uint64_t(1) << 22)) {
            imaging::Rgb32Image image;
            if (imaging::ConvertToRgb32(block, image)) {
                FUZZ_CHECK(image.pixels.size() == size_t(image.width) * size_t(image.height));
                FUZZ_CHECK(image.width == layout.width && image.height == layout.height);
            }
            const imaging::PictureBlock bgr = imaging::ToBgr24(block);
            if (!bgr.Empty())
                FUZZ_CHECK(bgr.BitsPerPixelField() == 24);
        }
    }
    imaging::Rgb32Image drawn;
    if (imaging::LoadPictureRgb32(path, drawn))
        FUZZ_CHECK(drawn.pixels.size() == size_t(drawn.width) * size_t(drawn.height));
    return 0;
}
