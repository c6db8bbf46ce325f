#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/PictureBlock.h"
#include "imaging/Rgb32Image.h"

namespace imaging {

// Largest JPEG file we read into memory.
constexpr size_t kMaxJpegFileBytes = size_t(256) << 20;

// JPEG decoding and encoding through TurboJPEG. Every call is independent and
// may run on any thread. A JPEG whose header declares a picture beyond
// kMaxSide / kMaxPixels is decoded at the largest DCT scale within them
// (JpegWholeSize): it is shown reduced, never at its declared size. A
// file the decoder cannot read through fails, and so does one cut off
// before its end-of-image marker; a decoder warning alone (extraneous bytes
// between segments, a damaged stretch it skipped) still gives the picture.
// CMYK and YCCK pictures are turned into RGB by their ink, read as inverted
// when the file has an Adobe APP14 segment, as plain amounts otherwise.

// Decodes to a 24-bit bottom-up picture block (40-byte header, no colour
// table), of the JpegWholeSize of the picture.
bool DecodeJpeg(const uint8_t* data, size_t size, PictureBlock& out);
bool DecodeJpegFile(const std::string& path, PictureBlock& out);

// Decodes straight to 32-bit pixels for drawing, at the JpegWholeSize.
bool DecodeJpegRgb32(const uint8_t* data, size_t size, Rgb32Image& out);
bool DecodeJpegFileRgb32(const std::string& path, Rgb32Image& out);

// The size a JPEG of w x h decodes to at the smallest DCT scale (one of the
// decoder's factors up to 1/1) whose result is still at least minWidth x
// minHeight; the JpegWholeSize when no smaller scale reaches that. Only
// scales whose result lies within kMaxSide / kMaxPixels are taken. A
// minimum of 0 or less asks nothing of that side.
// The decoder's factor num/denom that JpegScaledSize decodes at (1/1 when
// no reduction reaches the minimum).
void JpegScaleFactor(int32_t width, int32_t height, int32_t minWidth, int32_t minHeight, int& num, int& denom);
void JpegScaledSize(int32_t width, int32_t height, int32_t minWidth, int32_t minHeight, int32_t& scaledWidth,
                    int32_t& scaledHeight);

// The largest size a JPEG of w x h is decoded at: its own size when that
// lies within kMaxSide / kMaxPixels, else its size at the largest DCT scale
// that does (11648x8736 gives 8736x6552, at 3/4).
void JpegWholeSize(int32_t width, int32_t height, int32_t& shownWidth, int32_t& shownHeight);

// Decodes at the scale JpegScaledSize picks for minWidth x minHeight, by
// the same rules as DecodeJpegRgb32 (which is this with no minimum asked).
bool DecodeJpegScaledRgb32(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight, Rgb32Image& out);

// True when JPEG data hold an end-of-image marker after the start of their
// picture data, that is, the file was not cut off.
bool JpegReachesEndMarker(const uint8_t* data, size_t size);

// Whether an "Adobe" APP14 segment stands before the first scan: such files
// store CMYK inverted (255 is no ink).
bool JpegHasAdobeMarker(const uint8_t* data, size_t size);

// One CMYK pixel as the decoder gives it (C, M, Y, K bytes) turned into light.
uint32_t InkToRgb32(const uint8_t* cmyk, bool inverted);

// Reads the picture size from the JPEG header only: the file's own size,
// which may lie beyond the limits (see JpegWholeSize).
bool ReadJpegSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);

// Encodes any valid picture block (converted to 24 bits as needed) with a
// quality of 1..100 (clamped), 4:2:0 chroma subsampling.
bool EncodeJpeg(const PictureBlock& picture, int quality, std::vector<uint8_t>& out);
// The same, creating or replacing `path` through a temporary file.
bool EncodeJpegFile(const PictureBlock& picture, const std::string& path, int quality);

}  // namespace imaging
