#include "imaging/FileRotation.h"

#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "imaging/BitmapFile.h"
#include "imaging/ExifPatch.h"
#include "platform/ByteOrder.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureTurn.h"
#include "platform/AtomicFile.h"

namespace imaging {

using platform::GetU16;
using platform::GetU32;
using platform::PutI32;
using platform::PutU16;
using platform::PutU32;

namespace {

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

struct TjBuffer {
    unsigned char* data = nullptr;
    ~TjBuffer() { tjFree(data); }
};

// Used only when the source's own tables cannot be read.
constexpr int kFallbackQuality = 90;

// Where the pixel at (x, y) of the turned picture comes from, for a source
// of w x h pixels.
inline void SourceOf(int mode, int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy)
{
    switch (mode) {
    case kRotateClockwise:
        sx = y;
        sy = h - 1 - x;
        break;
    case kRotateCounterClockwise:
        sx = w - 1 - y;
        sy = x;
        break;
    default:  // half turn
        sx = w - 1 - x;
        sy = h - 1 - y;
        break;
    }
}

bool TurnsSides(int mode)
{
    return mode != kRotateHalf;
}

// The operation of a turning mode.
PictureTurn::Op TurnOfMode(int mode)
{
    return mode == kRotateClockwise          ? PictureTurn::kTurn90
           : mode == kRotateCounterClockwise ? PictureTurn::kTurn270
                                             : PictureTurn::kTurn180;
}

TJXOP TransformOp(PictureTurn::Op op)
{
    switch (op) {
    case PictureTurn::kMirrorLeftRight:
        return TJXOP_HFLIP;
    case PictureTurn::kMirrorTopBottom:
        return TJXOP_VFLIP;
    case PictureTurn::kTranspose:
        return TJXOP_TRANSPOSE;
    case PictureTurn::kTransverse:
        return TJXOP_TRANSVERSE;
    case PictureTurn::kTurn90:
        return TJXOP_ROT90;
    case PictureTurn::kTurn180:
        return TJXOP_ROT180;
    case PictureTurn::kTurn270:
        return TJXOP_ROT270;
    default:
        return TJXOP_NONE;
    }
}

// A lossless turn by `op` that refuses partial coding blocks at the edges.
tjtransform PerfectTransform(PictureTurn::Op op)
{
    tjtransform xform;
    std::memset(&xform, 0, sizeof xform);
    xform.op = TransformOp(op);
    xform.options = TJXOPT_PERFECT;
    return xform;
}

// libjpeg reports a fatal error by calling error_exit; it jumps back here.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

// What of the source's coding a new encoding takes over: the marker
// segments APP0..APP15 and COM in their order, the quantisation tables and
// each component's table and sampling factors.
struct SourceCoding {
    struct Segment {
        int marker;
        std::vector<uint8_t> payload;
    };
    std::vector<Segment> segments;
    int components = 0;
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    bool tableUsed[NUM_QUANT_TBLS] = {};
    unsigned int tables[NUM_QUANT_TBLS][DCTSIZE2] = {};  // in natural (row by row) order
    int tableOf[MAX_COMPONENTS] = {};
    int hSamp[MAX_COMPONENTS] = {}, vSamp[MAX_COMPONENTS] = {};
};

// Has the decoder keep every APPn and comment segment for copying.
void KeepMarkerSegments(jpeg_decompress_struct& d)
{
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&d, JPEG_APP0 + m, 0xFFFF);
    jpeg_save_markers(&d, JPEG_COM, 0xFFFF);
}

// Reads the headers of a JPEG with libjpeg; false when they cannot be read.
bool ReadSourceCoding(const unsigned char* data, size_t size, SourceCoding& sc)
{
    jpeg_decompress_struct d;
    JpegError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JumpOnError;
    err.mgr.emit_message = IgnoreMessage;
    jpeg_create_decompress(&d);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_mem_src(&d, data, (unsigned long)size);
    KeepMarkerSegments(d);
    jpeg_read_header(&d, TRUE);
    const bool ok = d.num_components >= 1 && d.num_components <= MAX_COMPONENTS;
    if (ok) {
        sc.components = d.num_components;
        sc.colourSpace = d.jpeg_color_space;
        for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
            if (d.quant_tbl_ptrs[t] == nullptr)
                continue;
            sc.tableUsed[t] = true;
            for (int k = 0; k < DCTSIZE2; ++k)
                sc.tables[t][k] = d.quant_tbl_ptrs[t]->quantval[k];
        }
        for (int c = 0; c < d.num_components; ++c) {
            // The frame may name a table that is not there (for a component
            // no scan holds): such a component takes table 0.
            const int table = d.comp_info[c].quant_tbl_no;
            sc.tableOf[c] = table >= 0 && table < NUM_QUANT_TBLS ? table : 0;
            sc.hSamp[c] = d.comp_info[c].h_samp_factor;
            sc.vSamp[c] = d.comp_info[c].v_samp_factor;
        }
        for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next)
            sc.segments.push_back({int(m->marker), std::vector<uint8_t>(m->data, m->data + m->data_length)});
    }
    jpeg_destroy_decompress(&d);
    return ok;
}

bool IsAdobeSegment(const SourceCoding::Segment& s)
{
    return s.marker == JPEG_APP0 + 14 && s.payload.size() >= 5 && std::memcmp(s.payload.data(), "Adobe", 5) == 0;
}

bool IsJfifSegment(const SourceCoding::Segment& s)
{
    return s.marker == JPEG_APP0 && s.payload.size() >= 5 && std::memcmp(s.payload.data(), "JFIF\0", 5) == 0;
}

// Encodes the turned picture with the source's tables and sampling (turned
// with the picture: a quarter turn swaps the two directions of both) and
// its marker segments. A source in another colour model than YCbCr or grey
// is written as YCbCr with the library's tables at kFallbackQuality. A
// `quality` above 0 takes the library's tables at that quality instead of
// the source's (the sampling stays the source's).
bool EncodeLikeSource(const SourceCoding& sc, const Rgb32Image& turned, bool turnsSides, std::vector<uint8_t>& out,
                      int quality = 0)
{
    const bool grey = sc.components == 1;
    const bool keepTables = grey || (sc.components == 3 && sc.colourSpace == JCS_YCbCr);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JumpOnError;
    err.mgr.emit_message = IgnoreMessage;
    jpeg_create_compress(&c);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(mem);
        return false;
    }
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = JDIMENSION(turned.width);
    c.image_height = JDIMENSION(turned.height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, grey ? JCS_GRAYSCALE : JCS_YCbCr);
    c.dct_method = JDCT_ISLOW;
    c.optimize_coding = TRUE;
    if (keepTables && quality <= 0) {
        unsigned int table[DCTSIZE2];
        for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
            if (!sc.tableUsed[t])
                continue;
            // A quarter turn swaps the horizontal and vertical frequencies.
            for (int k = 0; k < DCTSIZE2; ++k)
                table[k] = turnsSides ? sc.tables[t][(k % DCTSIZE) * DCTSIZE + k / DCTSIZE] : sc.tables[t][k];
            jpeg_add_quant_table(&c, t, table, 100, FALSE);
        }
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].quant_tbl_no = sc.tableUsed[sc.tableOf[i]] ? sc.tableOf[i] : 0;
    } else {
        jpeg_set_quality(&c, quality > 0 ? quality : kFallbackQuality, TRUE);
    }
    if (keepTables) {
        for (int i = 0; i < c.num_components; ++i) {
            c.comp_info[i].h_samp_factor = turnsSides ? sc.vSamp[i] : sc.hSamp[i];
            c.comp_info[i].v_samp_factor = turnsSides ? sc.hSamp[i] : sc.vSamp[i];
        }
    }
    // The source's own JFIF segment is copied instead of a new one; an Adobe
    // segment only while the colour model stays what it says.
    c.write_JFIF_header = FALSE;
    c.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c, TRUE);
    bool wroteJfif = false;
    for (const SourceCoding::Segment& s : sc.segments) {
        if (IsAdobeSegment(s) && !keepTables)
            continue;
        if (IsJfifSegment(s)) {
            if (wroteJfif)
                continue;
            wroteJfif = true;
        }
        jpeg_write_marker(&c, s.marker, s.payload.data(), unsigned(s.payload.size()));
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(reinterpret_cast<const unsigned char*>(turned.Row(int32_t(c.next_scanline))));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(mem, mem + memSize);
    std::free(mem);
    return true;
}

// The same coefficients and marker segments with Huffman tables made for
// them; false when the JPEG cannot be read.
bool OptimiseHuffman(const unsigned char* data, size_t size, std::vector<uint8_t>& out)
{
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    JpegError err;
    d.err = jpeg_std_error(&err.mgr);
    c.err = &err.mgr;
    err.mgr.error_exit = JumpOnError;
    err.mgr.emit_message = IgnoreMessage;
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        jpeg_destroy_decompress(&d);
        std::free(mem);
        return false;
    }
    jpeg_mem_src(&d, data, (unsigned long)size);
    KeepMarkerSegments(d);
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
    jpeg_mem_dest(&c, &mem, &memSize);
    jpeg_copy_critical_parameters(&d, &c);
    c.optimize_coding = TRUE;
    // The source's own JFIF and Adobe segments are copied below.
    c.write_JFIF_header = FALSE;
    c.write_Adobe_marker = FALSE;
    jpeg_write_coefficients(&c, coefficients);
    for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next)
        jpeg_write_marker(&c, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    out.assign(mem, mem + memSize);
    std::free(mem);
    return true;
}

// Qualities tried, one after the other, when a thumbnail encoded again
// with its own tables does not fit in its old place.
constexpr int kThumbnailQualities[] = {75, 50, 30, 15};

// A JPEG thumbnail turned by `op` without decoding when its size allows,
// in no more than `room` bytes; false when it cannot be made that small.
bool TurnThumbnailLosslessly(const std::vector<uint8_t>& thumb, PictureTurn::Op op, size_t room,
                             std::vector<uint8_t>& out)
{
    TjHandle transformer(tjInitTransform());
    if (!transformer)
        return false;
    tjtransform xform = PerfectTransform(op);
    TjBuffer turned;
    unsigned long turnedSize = 0;
    if (tjTransform(transformer.get(), thumb.data(), (unsigned long)thumb.size(), 1, &turned.data, &turnedSize, &xform,
                    0) != 0 ||
        turned.data == nullptr) {
        return false;
    }
    if (turnedSize <= room) {
        out.assign(turned.data, turned.data + turnedSize);
        return true;
    }
    // The turn writes the standard Huffman tables; ones made for these
    // coefficients are usually shorter.
    return OptimiseHuffman(turned.data, turnedSize, out) && out.size() <= room;
}

// The decoded thumbnail turned by `op` and encoded like the thumbnail was,
// then at lower qualities until it takes no more than `room` bytes; false
// when even the lowest does not fit.
bool EncodeThumbnailToFit(const std::vector<uint8_t>& thumb, const Rgb32Image& turned, bool swaps, size_t room,
                          std::vector<uint8_t>& out)
{
    SourceCoding coding;
    if (!ReadSourceCoding(thumb.data(), thumb.size(), coding)) {
        coding = SourceCoding{};
        coding.components = 3;  // written as YCbCr with the library's tables
    }
    if (EncodeLikeSource(coding, turned, swaps, out) && out.size() <= room)
        return true;
    for (int quality : kThumbnailQualities) {
        if (EncodeLikeSource(coding, turned, swaps, out, quality) && out.size() <= room)
            return true;
    }
    return false;
}

// Turns the EXIF thumbnail of an already turned JPEG by the same `op`, in
// its old place (the EXIF block keeps its size). A thumbnail that cannot
// be turned into that place is unlinked, so that no stale one stays; one
// that cannot be decoded at all is left as it is.
void TurnExifThumbnail(std::vector<uint8_t>& jpeg, PictureTurn::Op op)
{
    size_t at = 0, length = 0;
    if (op == PictureTurn::kNone || !ExifPatch::FindThumbnail(jpeg.data(), jpeg.size(), at, length))
        return;
    const std::vector<uint8_t> thumb(jpeg.begin() + long(at), jpeg.begin() + long(at + length));
    const size_t room = ExifPatch::ThumbnailRoom(jpeg.data(), jpeg.size());
    Rgb32Image pixels;
    if (!DecodeJpegRgb32(thumb.data(), thumb.size(), pixels))
        return;
    std::vector<uint8_t> turned;
    if (TurnThumbnailLosslessly(thumb, op, room, turned) ||
        EncodeThumbnailToFit(thumb, PictureTurn::Apply(pixels, op), PictureTurn::SwapsSides(op), room, turned)) {
        if (ExifPatch::ReplaceThumbnail(jpeg, turned.data(), turned.size()))
            return;
    }
    ExifPatch::DropThumbnail(jpeg);
}

// The EXIF block of a JPEG whose stored pixels were turned by `op` into
// width x height: orientation 1, the new sizes, the thumbnail turned too.
void UpdateExifAfterTurn(std::vector<uint8_t>& jpeg, PictureTurn::Op op, uint32_t width, uint32_t height)
{
    ExifPatch::AfterTurn(jpeg, width, height);
    TurnExifThumbnail(jpeg, op);
}

bool RotateJpeg(const std::string& bytes, const std::string& destination, int mode)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    TjHandle transformer(tjInitTransform());
    if (!transformer)
        return false;
    int w = 0, h = 0, subsamp = 0, colourspace = 0;
    if (tjDecompressHeader3(transformer.get(), data, (unsigned long)bytes.size(), &w, &h, &subsamp, &colourspace) !=
            0 &&
        tjGetErrorCode(transformer.get()) != TJERR_WARNING) {
        return false;  // a warning (extraneous bytes) leaves the headers read
    }
    // The turn is made on the picture as it is shown, upright by its EXIF
    // orientation: both become one operation on the stored pixels, after
    // which the orientation says 1.
    const PictureTurn::Op op = PictureTurn::Then(
        PictureTurn::FromExifOrientation(ExifPatch::Orientation(data, bytes.size())), TurnOfMode(mode));
    const bool swaps = PictureTurn::SwapsSides(op);
    const uint32_t newWidth = uint32_t(swaps ? h : w);
    const uint32_t newHeight = uint32_t(swaps ? w : h);
    tjtransform xform = PerfectTransform(op);
    TjBuffer out;
    unsigned long outSize = 0;
    // A warning alone (extraneous bytes between segments) still gives a whole
    // lossless turn, unless the file was cut off. The transform copies every
    // marker segment of the source.
    const int rc = tjTransform(transformer.get(), data, (unsigned long)bytes.size(), 1, &out.data, &outSize, &xform, 0);
    if (rc == 0 || (out.data != nullptr && outSize > 0 && tjGetErrorCode(transformer.get()) == TJERR_WARNING &&
                    JpegReachesEndMarker(data, bytes.size()))) {
        std::vector<uint8_t> turned(out.data, out.data + outSize);
        UpdateExifAfterTurn(turned, op, newWidth, newHeight);
        return platform::AtomicFile::Replace(destination, turned.data(), turned.size());
    }

    // Partial coding blocks at an edge: a lossless turn would move them
    // inside the picture. Decode, turn and encode again with the source's
    // own tables, sampling and marker segments.
    // A picture too large to hold whole is only turned losslessly: encoding
    // its reduced decode would shrink the file.
    Rgb32Image pixels;
    if (!DecodeJpegRgb32(data, bytes.size(), pixels) || pixels.width != w || pixels.height != h)
        return false;
    const Rgb32Image turned = PictureTurn::Apply(pixels, op);
    pixels = Rgb32Image{};
    SourceCoding coding;
    if (!ReadSourceCoding(data, bytes.size(), coding))
        return false;
    std::vector<uint8_t> jpeg;
    if (!EncodeLikeSource(coding, turned, swaps, jpeg))
        return false;
    UpdateExifAfterTurn(jpeg, op, newWidth, newHeight);
    return platform::AtomicFile::Replace(destination, jpeg.data(), jpeg.size());
}

// Pixel access by index for the uncompressed depths.
inline uint32_t GetPixel(const uint8_t* row, int32_t x, int bpp)
{
    switch (bpp) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8:
        return row[x];
    case 16:
        return GetU16(row + 2 * x);
    case 24:
        return uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
    default:
        return GetU32(row + 4 * x);
    }
}

inline void SetPixel(uint8_t* row, int32_t x, int bpp, uint32_t v)
{
    switch (bpp) {
    case 1: {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = v ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
        break;
    }
    case 4:
        row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F)) : uint8_t((row[x >> 1] & 0x0F) | (v << 4));
        break;
    case 8:
        row[x] = uint8_t(v);
        break;
    case 16:
        PutU16(row + 2 * x, uint16_t(v));
        break;
    case 24:
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v >> 16);
        break;
    default:
        PutU32(row + 4 * x, v);
        break;
    }
}

bool RotateBitmap(const std::string& source, const std::string& destination, int mode)
{
    PictureBlock loaded;
    if (!LoadBitmapFile(source, loaded))
        return false;
    BitmapLayout l;
    if (!loaded.Layout(l))
        return false;
    PictureBlock src = std::move(loaded);
    if (l.compression == kBiRle8 || l.compression == kBiRle4) {
        // Run-length bits are turned as plain 24-bit pixels.
        src = ToBgr24(src);
        if (src.Empty() || !src.Layout(l))
            return false;
    }
    const int bpp = l.bitsPerPixel;
    const int32_t nw = TurnsSides(mode) ? l.height : l.width;
    const int32_t nh = TurnsSides(mode) ? l.width : l.height;
    const size_t stride = BitmapStride(nw, bpp);
    if (stride == 0)
        return false;

    std::vector<uint8_t> bytes(l.bitsOffset + stride * size_t(nh), 0);
    std::memcpy(bytes.data(), src.Data(), l.bitsOffset);
    uint8_t* info = bytes.data() + kFileHeaderSize;
    if (l.infoSize == kCoreHeaderSize) {
        PutU16(info + 4, uint16_t(nw));
        PutU16(info + 6, uint16_t(nh));
    } else {
        PutI32(info + 4, nw);
        PutI32(info + 8, l.topDown ? -nh : nh);
        PutU32(info + 20, uint32_t(stride * size_t(nh)));
        if (TurnsSides(mode)) {  // the resolutions follow the sides
            uint32_t xr = GetU32(info + 24), yr = GetU32(info + 28);
            PutU32(info + 24, yr);
            PutU32(info + 28, xr);
        }
    }
    PutU32(bytes.data() + 2, uint32_t(bytes.size()));
    PictureBlock out(std::move(bytes));
    BitmapLayout ol;
    if (!out.Layout(ol))
        return false;
    for (int32_t y = 0; y < nh; ++y) {
        uint8_t* row = out.RowFromTop(ol, y);
        for (int32_t x = 0; x < nw; ++x) {
            int32_t sx, sy;
            SourceOf(mode, x, y, l.width, l.height, sx, sy);
            SetPixel(row, x, bpp, GetPixel(src.RowFromTop(l, sy), sx, bpp));
        }
    }
    return platform::AtomicFile::Replace(destination, out.Data(), out.Size());
}

}  // namespace

int FileRotation(const std::string& source, const std::string& destination, int mode)
{
    if (mode != kRotateClockwise && mode != kRotateHalf && mode != kRotateCounterClockwise)
        return 0;
    if (source.empty() || destination.empty())
        return 0;
    {
        std::string bytes;
        using platform::AtomicFile;
        if (AtomicFile::Read(source, bytes, kMaxJpegFileBytes) != AtomicFile::ReadResult::Ok) {
            // Too large for a JPEG: only a bitmap file can be that big.
            return RotateBitmap(source, destination, mode) ? 1 : 0;
        }
        if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8) {
            return RotateJpeg(bytes, destination, mode) ? 1 : 0;
        }
        if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
            return 0;
    }
    return RotateBitmap(source, destination, mode) ? 1 : 0;
}

}  // namespace imaging
