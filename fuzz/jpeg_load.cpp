// JPEG loading (imaging/JpegCodec and PictureLoader): the size read from
// the header, the end-marker test, both decoders (at the size a picture is
// decoded at, reduced beyond the limits), and the file loader.
#include "FuzzCheck.h"
#include "TempFolder.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t declaredWidth = 0, declaredHeight = 0, width = 0, height = 0;
    const bool sized = imaging::ReadJpegSize(data, size, declaredWidth, declaredHeight);
    // A picture beyond the size limits is decoded reduced, at its whole size.
    if (sized)
        imaging::JpegWholeSize(declaredWidth, declaredHeight, width, height);
    (void)imaging::JpegReachesEndMarker(data, size);

    imaging::PictureBlock block;
    if (imaging::DecodeJpeg(data, size, block)) {
        FUZZ_CHECK(sized);
        imaging::BitmapLayout layout;
        FUZZ_CHECK(block.Layout(layout));
        FUZZ_CHECK(layout.width == width && layout.height == height && layout.bitsPerPixel == 24);
    }
    imaging::Rgb32Image image;
    if (imaging::DecodeJpegRgb32(data, size, image)) {
        FUZZ_CHECK(sized && image.width == width && image.height == height);
        FUZZ_CHECK(image.pixels.size() == size_t(width) * size_t(height));
    }
    const std::string path = TempFolder::Instance().Put("picture.jpg", data, size);
    imaging::PictureBlock loaded;
    if (imaging::LoadPicture(path, loaded)) {
        imaging::BitmapLayout layout;
        FUZZ_CHECK(loaded.Layout(layout));
    }
    return 0;
}
