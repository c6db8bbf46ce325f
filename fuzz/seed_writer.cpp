// Writes the binary seed inputs of the fuzz targets into <folder>/<target>/:
// device frames in the line-script layout of ScriptedLine, small pictures
// of every depth and compression, ReSize headers. Made at build time so the
// repository holds no binary files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/JpegCodec.h"
#include "imaging/PictureBlock.h"
#include "imaging/tests/ExifFixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes seeds under one folder.
struct Writer {
    // Folder the seeds go under; each target gets a subfolder named after it.
    std::string root;
    void Put(const std::string& target, const std::string& name, const Bytes& bytes) const;
};

// Makes the target's folder and any missing parents (a failure there throws
// std::filesystem::filesystem_error), then writes the bytes as one file, replacing any file of
// that name; a file that cannot be opened ends the program with status 1.
void Writer::Put(const std::string& target, const std::string& name, const Bytes& bytes) const
{
    const std::filesystem::path folder = std::filesystem::path(root) / target;
    std::filesystem::create_directories(folder);
    FILE* f = std::fopen((folder / name).c_str(), "wb");
    if (f == nullptr) {
        std::perror(name.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Appends the low 16 bits, lowest byte first: U16(b, 0x1234) adds 34 then 12, and anything above
// 65535 wraps.
void U16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Lowest byte first; a negative width or height cast to uint32_t keeps its two's-complement bytes,
// so -2 becomes FE FF FF FF.
void U32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One piece of a line script: length, then the bytes.
Bytes Piece(const Bytes& bytes)
{
    Bytes out;
    // The length is two bytes, so a piece holds at most 65535 bytes, and Piece({}) is just 00 00,
    // the same as kSilence.
    U16(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A piece of length zero: its two length bytes and nothing after them.
const Bytes kSilence = {0, 0};

// SELK reply frame: FC FF id status, six bytes, checksum.
Bytes SelkReply(uint8_t id, uint8_t status)
{
    // Ten bytes, then a 7-bit checksum chosen so all eleven sum to a multiple of 128: for id 1 and
    // status 2 the ten sum to 510, (0 - 510) & 0x7F is 2, and 510 + 2 = 512.
    Bytes f = {0xFC, 0xFF, id, status, 0, 0, 0, 0, 0, 0};
    unsigned sum = 0;
    for (uint8_t b : f)
        sum += b;
    f.push_back(uint8_t((0u - sum) & 0x7F));
    return f;
}

// File-transfer frame: 16 code length payload 03 sum.
Bytes Frame(uint8_t code, const Bytes& payload)
{
    // Frame(0x06, {}) is 16 06 00 00 03 1F: the length goes lowest byte first, and the last byte
    // is the low byte of the sum of all bytes before it (0x16 + 0x06 + 0x03 = 0x1F).
    Bytes f = {0x16, code};
    U16(f, uint32_t(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x03);
    unsigned sum = 0;
    for (uint8_t b : f)
        sum += b;
    f.push_back(uint8_t(sum));
    return f;
}

void SerialSeeds(const Writer& w)
{
    // The nine head bytes of selkio_reply: ID, seven command bytes, then the attempt count, of
    // which the target keeps the low three bits; head's 3 sends it through TransactRetry(3),
    // once's 0 through one Transact.
    const Bytes head = {1, 0x7C, 0x56, 0x70, 0, 0, 0, 0, 3};
    const Bytes once = {1, 0x7C, 0x56, 0x70, 0, 0, 0, 0, 0};
    const Bytes done = SelkReply(1, 0x02);
    w.Put("selkio_reply", "whole", Cat({once, Piece(done)}));
    // The same reply cut after its fourth byte: header, ID and status in one piece, then the zeros
    // and checksum in the next.
    w.Put("selkio_reply", "split",
          Cat({once, Piece(Bytes(done.begin(), done.begin() + 4)), Piece(Bytes(done.begin() + 4, done.end()))}));
    w.Put("selkio_reply", "not_yet_then_done", Cat({head, Piece(SelkReply(1, 0x00)), Piece(done)}));
    w.Put("selkio_reply", "silence_then_done", Cat({head, kSilence, Piece(done)}));
    w.Put("selkio_reply", "refused", Cat({head, Piece(SelkReply(1, 0x01))}));
    Bytes bad = done;
    // Flips the low bit of the checksum at index 10: 2 becomes 3, and the sum 513 is no longer a
    // multiple of 128.
    bad[10] ^= 1;
    w.Put("selkio_reply", "bad_sum", Cat({once, Piece(bad)}));

    const Bytes ok = Frame(0x06, {});
    w.Put("fileio_reply", "empty", Cat({{0x11, 0}, Piece(ok)}));
    w.Put("fileio_reply", "payload", Cat({{0x11, 0}, Piece(Frame(0x06, {1, 2, 3, 4, 5}))}));
    Bytes big(300);
    // Low bytes of i * 7, so the payload is not constant; 300 is above 255, so the length needs
    // both of its bytes.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    const Bytes bigFrame = Frame(0x06, big);
    // The frame is 306 bytes (300 of payload and six around it); cutting at 3 puts the two length
    // bytes in different pieces.
    w.Put("fileio_reply", "in_pieces",
          Cat({{0x3F, 0},
               Piece(Bytes(bigFrame.begin(), bigFrame.begin() + 3)),
               Piece(Bytes(bigFrame.begin() + 3, bigFrame.begin() + 100)),
               Piece(Bytes(bigFrame.begin() + 100, bigFrame.end()))}));
    w.Put("fileio_reply", "refused_then_ok", Cat({{0x11, 3}, Piece(Frame(0x15, {0})), Piece(ok)}));
    w.Put("fileio_reply", "refused_final", Cat({{0x11, 3}, Piece(Frame(0x15, {2}))}));
    Bytes damaged = Frame(0x06, {9, 9});
    // Flips bit 6 of the trailing sum byte, so this frame's sum no longer matches.
    damaged.back() ^= 0x40;
    w.Put("fileio_reply", "damaged_then_ok", Cat({{0x11, 3}, Piece(damaged), kSilence, Piece(ok)}));

    w.Put("fileope_get_status", "status", Piece(Frame(0x06, {0x01, 0x00, 0x20, 0x41})));
    w.Put("fileope_get_status", "short", Piece(Frame(0x06, {0x01, 0x02})));
    Bytes volume = {0, 0, 0, 0, 0, 0};
    // The label is added with no zero after it; no_end gives a 270-byte payload holding no zero
    // byte at all.
    for (char c : std::string("CARD LABEL"))
        volume.push_back(uint8_t(c));
    w.Put("fileope_get_volume", "label", Piece(Frame(0x06, volume)));
    w.Put("fileope_get_volume", "no_end", Piece(Frame(0x06, Bytes(270, 'A'))));
    Bytes space;
    // Four 32-bit values, lowest byte first, 16 bytes in all.
    for (uint32_t v : {32u, 512u, 1000u, 4000u})
        U32(space, v);
    w.Put("fileope_free_space", "record", Piece(Frame(0x06, space)));

    Bytes opened = {0};
    U32(opened, 0x1234);
    w.Put("fileope_open", "opened", Cat({{0}, Piece(Frame(0x06, opened))}));
    w.Put("fileope_open", "error", Cat({{1}, Piece(Frame(0x06, {0x05}))}));

    // A read reply: the 32-bit value 7, the count n, then n bytes 0, 1, 2 ..., so the count
    // written always matches the bytes that follow.
    auto readReply = [](uint32_t n) {
        Bytes p;
        U32(p, 7);
        U32(p, n);
        for (uint32_t i = 0; i < n; ++i)
            p.push_back(uint8_t(i));
        return Frame(0x06, p);
    };
    w.Put("fileope_read", "block", Cat({{0x10, 0x00, 0x40, 0x00}, Piece(readReply(64))}));
    w.Put("fileope_read", "short", Cat({{0x00, 0x00, 0x00, 0x02}, Piece(readReply(100))}));
    w.Put("fileope_read", "too_many", Cat({{0x00, 0x00, 0x08, 0x00}, Piece(readReply(9))}));

    auto entry = [](uint8_t handle, uint8_t attributes, uint32_t size, const std::string& name) {
        Bytes p = {handle, attributes};
        for (int i = 0; i < 3; ++i) {
            // Date and time are each packed into 16 bits, with fields starting at bits 9, 5 and 0
            // for the date and at bits 11 and 5 for the time; the pair is written three times.
            U16(p, (45u << 9) | (6u << 5) | 15u);  // date
            U16(p, (12u << 11) | (30u << 5));      // time
        }
        U32(p, size);
        p.insert(p.end(), name.begin(), name.end());
        // The name ends with a zero byte; long_name gives 300 bytes before it.
        p.push_back(0);
        return Frame(0x06, p);
    };
    // Three entries, then a frame whose whole payload is one zero byte.
    w.Put("fileope_find_entry", "listing",
          Cat({{0x16},
               Piece(entry(3, 0x10, 0, ".")),
               Piece(entry(1, 0x20, 1234, "A.JPG")),
               Piece(entry(1, 0x10, 0, "SUB")),
               Piece(Frame(0x06, {0}))}));
    w.Put("fileope_find_entry", "long_name", Cat({{0x16}, Piece(entry(1, 0x20, 1, std::string(300, 'N')))}));
}

// Bitmap file: file header, 40-byte information header, table, bits.
Bytes Bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& table,
             const Bytes& pixels)
{
    Bytes b = {'B', 'M'};
    // The bits start after the 14-byte file header, the 40-byte information header and the table;
    // the size field adds the pixel bytes, e.g. 14 + 40 + 1024 + 24 = 1102 for grey8.bmp.
    const uint32_t offset = uint32_t(14 + 40 + table.size());
    U32(b, uint32_t(offset + pixels.size()));
    U32(b, 0);
    U32(b, offset);
    U32(b, 40);
    U32(b, uint32_t(width));
    U32(b, uint32_t(height));
    U16(b, 1);
    U16(b, bits);
    U32(b, compression);
    U32(b, uint32_t(pixels.size()));
    // Both resolution fields hold 2835, and colours used and colours important are left 0.
    U32(b, 2835);
    U32(b, 2835);
    U32(b, 0);
    U32(b, 0);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes Grey(int entries)
{
    Bytes t;
    for (int i = 0; i < entries; ++i) {
        // Entries spread evenly from 0 to 255 (Grey(16) steps by 17, Grey(2) gives 0 and 255); one
        // entry divides by 1, not 0, and gives 0.
        const uint8_t v = uint8_t(i * 255 / (entries > 1 ? entries - 1 : 1));
        // Each entry is four bytes: three equal colour bytes and a zero.
        t.insert(t.end(), {v, v, v, 0});
    }
    return t;
}

Bytes Ramp(size_t n)
{
    Bytes p(n);
    // Byte i is the low byte of i * 37 + 11: 11, 48, 85 ...
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(i * 37 + 11);
    return p;
}

void PictureSeeds(const Writer& w)
{
    // Pixel byte counts follow rows padded to four bytes: 3 pixels of 24 bits are 9 bytes, padded
    // to 12, times 2 rows; 17 one-bit pixels need 3 bytes, padded to 4.
    w.Put("bitmap_load", "bgr24.bmp", Bitmap(3, 2, 24, 0, {}, Ramp(2 * 12)));
    w.Put("bitmap_load", "top_down.bmp", Bitmap(3, -2, 24, 0, {}, Ramp(2 * 12)));
    w.Put("bitmap_load", "grey8.bmp", Bitmap(5, 3, 8, 0, Grey(256), Ramp(3 * 8)));
    w.Put("bitmap_load", "mono1.bmp", Bitmap(17, 2, 1, 0, Grey(2), Ramp(2 * 4)));
    w.Put("bitmap_load", "nibble4.bmp", Bitmap(7, 2, 4, 0, Grey(16), Ramp(2 * 4)));
    // RLE8: a run, an absolute stretch, end of line, a delta, end of bitmap.
    w.Put("bitmap_load", "rle8.bmp",
          Bitmap(6, 3, 8, 1, Grey(256), {3, 9, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 4, 0, 1}));
    w.Put("bitmap_load", "rle4.bmp", Bitmap(6, 2, 4, 2, Grey(16), {4, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 1}));
    Bytes masks565;
    U32(masks565, 0xF800);
    U32(masks565, 0x07E0);
    U32(masks565, 0x001F);
    // Compression 3 places the three colour masks where the table would be; rgb555 uses
    // compression 0 with no masks.
    w.Put("bitmap_load", "rgb565.bmp", Bitmap(3, 2, 16, 3, masks565, Ramp(2 * 8)));
    Bytes masks32;
    U32(masks32, 0x00FF0000);
    U32(masks32, 0x0000FF00);
    U32(masks32, 0x000000FF);
    w.Put("bitmap_load", "bgrx32.bmp", Bitmap(2, 2, 32, 3, masks32, Ramp(2 * 8)));
    w.Put("bitmap_load", "rgb555.bmp", Bitmap(2, 2, 16, 0, {}, Ramp(2 * 4)));
    // The old 12-byte header with a three-byte colour table.
    Bytes core = {'B', 'M'};
    // 14-byte file header, a 12-byte header with 16-bit width, height, planes and bit count, two
    // 3-byte colour entries, then 8 bytes of bits: two rows of 3 one-bit pixels, each padded to 4
    // bytes.
    U32(core, 14 + 12 + 6 + 8);
    U32(core, 0);
    U32(core, 14 + 12 + 6);
    U32(core, 12);
    U16(core, 3);
    U16(core, 2);
    U16(core, 1);
    U16(core, 1);
    core.insert(core.end(), {0, 0, 0, 255, 255, 255, 0xA0, 0, 0, 0, 0x40, 0, 0, 0});
    w.Put("bitmap_load", "core1.bmp", core);

    // 17x9 is a multiple of 8 in neither direction, unlike 8x8, so its edge blocks are only partly
    // covered by the picture.
    for (auto [width, height, name] : {std::tuple{8, 8, "small.jpg"}, std::tuple{17, 9, "odd.jpg"}}) {
        imaging::PictureBlock block = imaging::PictureBlock::Create(width, height, 24);
        imaging::BitmapLayout layout;
        // A failed layout or encode ends the run with status 1.
        if (!block.Layout(layout))
            std::exit(1);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = block.RowFromTop(layout, y);
            for (int32_t x = 0; x < width * 3; ++x)
                row[x] = uint8_t(x * 13 + y * 29);
        }
        std::vector<uint8_t> jpeg;
        if (!imaging::EncodeJpeg(block, 60, jpeg))
            std::exit(1);
        w.Put("jpeg_load", name, jpeg);
        // The same encoded bytes seed both jpeg_load and jpeg_region.
        w.Put("jpeg_region", name, jpeg);
        // EXIF blocks in both byte orders, a thumbnail pointed at by IFD1.
        for (const bool big : {false, true}) {
            const Bytes payload =
                ExifPayload(big, uint16_t(width == 8 ? 6 : 3), uint32_t(width), uint16_t(height), jpeg);
            // The exif_block seeds leave out the payload's first six bytes.
            w.Put("exif_block", std::string(big ? "big_" : "little_") + name,
                  Bytes(payload.begin() + 6, payload.end()));
            // The partial fetch: 512-byte blocks, an APP2 segment in front of
            // the EXIF block; and the same file as it is, listed longer.
            Bytes fetch = {0x03, 0, 22, 0xFF, 0xE2, 0, 20};
            // The head is FF E2 with length 20 (its two length bytes plus 18 filler bytes), 22
            // bytes in all, matching the split of 22 in the first three bytes; mode 0x03 means 64
            // << 3 = 512-byte blocks, not raw, not listed longer, and no failing READ.
            fetch.resize(fetch.size() + 18, 0x41);
            // The thumbnail_fetch target writes its own 'Exif', 0, 0 in front of the bytes after
            // the split.
            fetch.insert(fetch.end(), payload.begin() + 6, payload.end());
            w.Put("thumbnail_fetch", std::string(big ? "big_" : "little_") + name, fetch);
            // The APP1 length counts its own two bytes plus the payload, high byte first.
            const size_t app1 = payload.size() + 2;
            // Mode 0x18 asks for the file as it is, listed 100000 bytes longer, with 64-byte
            // blocks; the two split bytes are 0 and unused in that mode.
            Bytes raw = {0x18, 0, 0, 0xFF, 0xD8, 0xFF, 0xE1, uint8_t(app1 >> 8), uint8_t(app1)};
            raw.insert(raw.end(), payload.begin(), payload.end());
            // The picture follows without its first two bytes, its own FF D8, so the file starts
            // with a single FF D8.
            raw.insert(raw.end(), jpeg.begin() + 2, jpeg.end());
            w.Put("thumbnail_fetch", std::string(big ? "raw_big_" : "raw_little_") + name, raw);
        }
        // Only the 17x9 picture gives a cut seed: its first two thirds, the size multiplied before
        // it is divided.
        if (width == 17)
            w.Put("jpeg_load", "cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3)));
    }
}

// ReSize input: 40-byte header, new width and height, table, bits.
Bytes ResizeInput(int32_t width, int32_t height, uint16_t bits, uint32_t colours, int8_t newWidth, int8_t newHeight,
                  const Bytes& rest)
{
    Bytes b;
    // The resize_header target reads width at offset 4, height at 8 and bit count at 14;
    // compression and the size fields are 0, and colours used is as given.
    U32(b, 40);
    U32(b, uint32_t(width));
    U32(b, uint32_t(height));
    U16(b, 1);
    U16(b, bits);
    U32(b, 0);
    U32(b, 0);
    U32(b, 0);
    U32(b, 0);
    U32(b, colours);
    U32(b, 0);
    // The target reads these two bytes back as int8_t, so only values up to 127 come out positive.
    b.push_back(uint8_t(newWidth));
    b.push_back(uint8_t(newHeight));
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

void ResizeSeeds(const Writer& w)
{
    // 4x3 pixels of 24 bits make rows of 12 bytes, 36 in all; Ramp(1024 + 48) fills the whole
    // 1024-byte table area and more than the bits need.
    w.Put("resize_header", "bgr24", ResizeInput(4, 3, 24, 0, 2, 2, Ramp(1024 + 48)));
    w.Put("resize_header", "grey8", ResizeInput(5, 5, 8, 256, 3, 7, Cat({Grey(256), Ramp(40)})));
    // Small tables are padded with zeros to 1024 bytes before the pixel bytes: Grey(2) is 8 bytes,
    // plus 1016.
    w.Put("resize_header", "mono1", ResizeInput(9, 2, 1, 2, 20, 1, Cat({Grey(2), Bytes(1016), Ramp(8)})));
    w.Put("resize_header", "nibble4", ResizeInput(3, 3, 4, 16, 1, 1, Cat({Grey(16), Bytes(960), Ramp(12)})));
    w.Put("resize_header", "bgrx32", ResizeInput(2, 2, 32, 0, 5, 5, Ramp(1024 + 16)));
    w.Put("resize_header", "rgb16", ResizeInput(3, 2, 16, 0, 2, 3, Ramp(1024 + 16)));
}

}  // namespace

int main(int argc, char** argv)
{
    // The only argument is the seed folder; any other count prints the usage and returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_writer <folder>\n");
        return 2;
    }
    const Writer w{argv[1]};
    // Seeds are written in this order, and the first write that cannot open its file ends the
    // program before the rest are written.
    SerialSeeds(w);
    PictureSeeds(w);
    ResizeSeeds(w);
    return 0;
}
