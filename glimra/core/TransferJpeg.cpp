/*
 * Turns a picture file into a JPEG at tempPath for transfer. It loads the picture as an
 * uncompressed 8- or 24-bit bitmap block, copies its headers into a new block whose width is cut
 * to a multiple of 4, and scales the pixels into it. It then encodes at falling quality until the
 * file is below kTransferSizeLimit. Each way it can stop is reported as one of the PrepareResult
 * numbers.
 */
#include "glimra/core/TransferJpeg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "imaging/FitIntoBox.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"

namespace glimra {

namespace {

// The int results of PrepareTransferJpeg; 0 means the loop finished.
enum PrepareResult { kPrepared = 0, kCannotLoad = 1, kBadDepth = 2, kCompressed = 3, kTooNarrow = 4, kCannotWrite = 5 };

}  // namespace

int PrepareTransferJpeg(const std::string& picturePath, const std::string& tempPath)
{
    imaging::PictureBlock source;
    if (!imaging::LoadPicture(picturePath, source))
        return kCannotLoad;
    imaging::BitmapLayout l;
    if (!source.Layout(l))
        return kCannotLoad;
    if (l.bitsPerPixel != 8 && l.bitsPerPixel != 24)
        return kBadDepth;
    if (l.compression != imaging::kBiRgb)
        return kCompressed;
    const int bpp = l.bitsPerPixel == 24 ? 3 : 1;

    const int32_t w = l.width, h = l.height;
    // Rounded down to a multiple of 4, so 1023 becomes 1020; a picture under 4 pixels wide gives
    // 0.
    const int32_t boxW = w / 4 * 4;
    if (boxW <= 0)
        return kTooNarrow;

    // The block keeps the source's headers and colour table; only the width
    // changes. Its rows (boxW * bpp bytes) need no padding as boxW is a
    // multiple of 4.
    std::vector<uint8_t> bytes(size_t(boxW) * size_t(h) * size_t(bpp) + l.bitsOffset + 10, 0);
    std::memcpy(bytes.data(), source.Data(), l.bitsOffset);
    imaging::PictureBlock block(std::move(bytes));
    block.SetWidthField(boxW);
    imaging::FitIntoBox(block.Data() + l.bitsOffset, source.Data() + l.bitsOffset, boxW, h, w, h, bpp);
    source.Clear();

    // Tries quality 90, 85, down to 10. Each pass rewrites tempPath and stops at the first size
    // below the limit; a file still too large is removed before the next try.
    for (int q = 90; q >= 10; q -= 5) {
        if (!imaging::EncodeJpegFile(block, tempPath, q))
            return kCannotWrite;
        struct stat st {};
        if (::stat(tempPath.c_str(), &st) == 0 && uint64_t(st.st_size) < kTransferSizeLimit)
            break;
        ::unlink(tempPath.c_str());
    }
    return kPrepared;
}

}  // namespace glimra
