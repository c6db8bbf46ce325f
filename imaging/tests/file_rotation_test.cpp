#include "imaging/FileRotation.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "imaging/ExifPatch.h"
#include "imaging/PictureLoader.h"
#include "imaging/PictureTurn.h"

#include "imaging/JpegCodec.h"
#include "ExifFixtures.h"
#include "PictureFixtures.h"
#include "tests/support/TempDir.h"

using suite_test::TempDir;

using namespace imaging;

namespace {

// Where the pixel (x, y) of a w x h source lands after the turn.
std::pair<int32_t, int32_t> Turned(int mode, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (mode == kRotateClockwise)
        return {h - 1 - y, x};
    if (mode == kRotateCounterClockwise)
        return {y, w - 1 - x};
    return {w - 1 - x, h - 1 - y};
}

Rgb32Image LoadAny(const std::string& path)
{
    Rgb32Image img;
    PictureBlock block;
    if (DecodeJpegFileRgb32(path, img))
        return img;
    if (LoadBitmapFile(path, block))
        ConvertToRgb32(block, img);
    return img;
}

}  // namespace

TEST(FileRotation, BitmapsTurnPixelExactAtEveryDepth)
{
    TempDir dir;
    const Rgb32Image src = PatternImage(5, 3);
    for (int mode : {kRotateClockwise, kRotateCounterClockwise, kRotateHalf}) {
        const std::string path = dir.File("p.bmp");
        ASSERT_TRUE(SaveBitmapFile(path, BlockFromRgb32(src)));
        ASSERT_NE(FileRotation(path, path, mode), 0) << mode;
        Rgb32Image out = LoadAny(path);
        ASSERT_EQ(out.width, mode == kRotateHalf ? 5 : 3);
        ASSERT_EQ(out.height, mode == kRotateHalf ? 3 : 5);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                auto [tx, ty] = Turned(mode, x, y, 5, 3);
                EXPECT_EQ(out.At(tx, ty), src.At(x, y)) << "mode " << mode << " at " << x << "," << y;
            }
    }
}

TEST(FileRotation, EightBitBitmapKeepsItsColourTable)
{
    TempDir dir;
    PictureBlock b = PictureBlock::Create(3, 2, 8);
    BitmapLayout l;
    ASSERT_TRUE(b.Layout(l));
    const uint8_t values[2][3] = {{10, 20, 30}, {40, 50, 60}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            b.RowFromTop(l, y)[x] = values[y][x];
    const std::string path = dir.File("g.bmp");
    ASSERT_TRUE(SaveBitmapFile(path, b));
    ASSERT_NE(FileRotation(path, path, kRotateClockwise), 0);
    PictureBlock r;
    ASSERT_TRUE(LoadBitmapFile(path, r));
    BitmapLayout rl;
    ASSERT_TRUE(r.Layout(rl));
    EXPECT_EQ(rl.bitsPerPixel, 8);
    EXPECT_EQ(rl.width, 2);
    EXPECT_EQ(rl.height, 3);
    // Clockwise: the left column (bottom to top) becomes the top row.
    EXPECT_EQ(r.RowFromTop(rl, 0)[0], 40);
    EXPECT_EQ(r.RowFromTop(rl, 0)[1], 10);
    EXPECT_EQ(r.RowFromTop(rl, 2)[0], 60);
    EXPECT_EQ(r.RowFromTop(rl, 2)[1], 30);
}

// A picture made of whole coding blocks turns losslessly: four quarter turns
// give back the very same file contents' pixels.
TEST(FileRotation, WholeBlockJpegTurnsLosslessly)
{
    TempDir dir;
    const std::string path = dir.File("q.jpg");
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(QuarterImage(64, 32)), path, 90));
    Rgb32Image before = LoadAny(path);
    ASSERT_NE(FileRotation(path, path, kRotateClockwise), 0);
    Rgb32Image once = LoadAny(path);
    ASSERT_EQ(once.width, 32);
    ASSERT_EQ(once.height, 64);
    // The red top-left quarter is now top-right.
    EXPECT_LE(ChannelDiff(once.At(28, 4), PackRgb(220, 30, 30)), 8);
    EXPECT_LE(ChannelDiff(once.At(4, 4), PackRgb(30, 30, 220)), 8);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(FileRotation(path, path, kRotateClockwise), 0);
    Rgb32Image back = LoadAny(path);
    EXPECT_EQ(back.pixels, before.pixels);
    // And the counter-clockwise turn undoes a clockwise one exactly.
    ASSERT_NE(FileRotation(path, path, kRotateClockwise), 0);
    ASSERT_NE(FileRotation(path, path, kRotateCounterClockwise), 0);
    EXPECT_EQ(LoadAny(path).pixels, before.pixels);
}

TEST(FileRotation, PartialBlockJpegIsReencodedWithoutLosingEdges)
{
    TempDir dir;
    const std::string path = dir.File("odd.jpg");
    ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(QuarterImage(70, 45)), path, 90));
    ASSERT_NE(FileRotation(path, path, kRotateCounterClockwise), 0);
    Rgb32Image out = LoadAny(path);
    ASSERT_EQ(out.width, 45);
    ASSERT_EQ(out.height, 70);
    // Counter-clockwise: the green top-right quarter is now top-left, the
    // red top-left one bottom-left; the edge pixels are all there.
    EXPECT_LE(ChannelDiff(out.At(3, 3), PackRgb(30, 220, 30)), 10);
    EXPECT_LE(ChannelDiff(out.At(3, 66), PackRgb(220, 30, 30)), 10);
    EXPECT_LE(ChannelDiff(out.At(41, 66), PackRgb(30, 30, 220)), 10);
}

TEST(FileRotation, FailuresLeaveTheFileAlone)
{
    TempDir dir;
    const std::string text = dir.Write("notes.txt", std::string("hello"));
    EXPECT_EQ(FileRotation(text, text, kRotateClockwise), 0);
    EXPECT_EQ(dir.Read("notes.txt"), "hello");
    EXPECT_EQ(FileRotation(dir.File("none.jpg"), dir.File("none.jpg"), 0), 0);

    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(32, 32)), 90, jpeg));
    jpeg.resize(jpeg.size() / 2);
    const std::string cut = dir.Write("cut.jpg", jpeg);
    EXPECT_EQ(FileRotation(cut, cut, kRotateClockwise), 0);
    EXPECT_EQ(dir.Read("cut.jpg"), std::string(jpeg.begin(), jpeg.end()));

    const std::string good = dir.Write("g.jpg", std::vector<uint8_t>(jpeg));
    EXPECT_EQ(FileRotation(good, good, 7), 0);  // unknown mode
    // No temporary files are left behind.
    int count = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++count;
    EXPECT_EQ(count, 3);
}

TEST(FileRotation, JpegWithAHarmlessWarningIsStillTurnedLosslessly)
{
    TempDir dir;
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(64, 48)), 90, jpeg));
    // Three stray bytes before the second marker segment: the decoder warns
    // about extraneous bytes, the picture itself is whole.
    const size_t second = 2 + 2 + ((size_t(jpeg[4]) << 8) | jpeg[5]);
    std::vector<uint8_t> padded(jpeg.begin(), jpeg.begin() + long(second));
    padded.insert(padded.end(), {0x00, 0x00, 0x00});
    padded.insert(padded.end(), jpeg.begin() + long(second), jpeg.end());

    const std::string clean = dir.Write("clean.jpg", jpeg);
    const std::string stray = dir.Write("stray.jpg", padded);
    ASSERT_NE(FileRotation(clean, clean, kRotateClockwise), 0);
    ASSERT_NE(FileRotation(stray, stray, kRotateClockwise), 0);
    const Rgb32Image a = LoadAny(clean);
    const Rgb32Image b = LoadAny(stray);
    ASSERT_EQ(b.width, 48);
    ASSERT_EQ(b.height, 64);
    // The same coefficients turned: exactly the picture of the clean file,
    // not a copy decoded and encoded again.
    EXPECT_EQ(a.pixels, b.pixels);
}

namespace {

// The marker segments before the first scan.
std::vector<Segment> Segments(const std::vector<uint8_t>& j)
{
    std::vector<Segment> out;
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) {
        const size_t len = (size_t(j[i + 2]) << 8) | j[i + 3];
        out.push_back({j[i + 1], std::vector<uint8_t>(j.begin() + long(i + 4), j.begin() + long(i + 2 + len))});
        i += 2 + len;
    }
    return out;
}

// The APPn and COM segments a file carries for its users (not the JFIF
// header, which an encoder writes on its own).
std::vector<Segment> KeptSegments(const std::vector<uint8_t>& j)
{
    std::vector<Segment> out;
    for (const Segment& s : Segments(j)) {
        const bool app = s.marker >= 0xE0 && s.marker <= 0xEF;
        const bool jfif = s.marker == 0xE0 && s.payload.size() >= 5 && std::memcmp(s.payload.data(), "JFIF", 4) == 0;
        if ((app || s.marker == 0xFE) && !jfif)
            out.push_back(s);
    }
    return out;
}

// The sum of each quantisation table's entries (8-bit tables), in table order.
std::vector<int> TableSums(const std::vector<uint8_t>& j)
{
    std::vector<int> sums;
    for (const Segment& s : Segments(j)) {
        if (s.marker != 0xDB)
            continue;
        for (size_t k = 0; k + 65 <= s.payload.size(); k += 65) {
            int sum = 0;
            for (size_t e = 1; e <= 64; ++e)
                sum += s.payload[k + e];
            sums.push_back(sum);
        }
    }
    return sums;
}

}  // namespace

// Camera files keep their EXIF, ICC and XMP segments through every kind of
// turn; EXIF then says Orientation 1 and the turned size, and a file that
// has to be encoded again keeps its own tables and subsampling.
TEST(FileRotation, JpegKeepsItsSegmentsAndItsCoding)
{
    struct Case {
        int w, h;
        bool bigEndian;
        int mode;
    };
    const Case cases[] = {
        {100, 75, false, kRotateClockwise},  // partial blocks: encoded again
        {100, 75, true, kRotateCounterClockwise},
        {100, 75, false, kRotateHalf},     // with the orientation's half turn: none at all
        {96, 64, true, kRotateClockwise},  // whole blocks: lossless
        {96, 64, false, kRotateHalf},
    };
    TempDir dir;
    std::vector<uint8_t> icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    for (int i = 0; i < 300; ++i)
        icc.push_back(uint8_t(i * 7));
    const std::string xmpText = "http://ns.adobe.com/xap/1.0/";
    std::vector<uint8_t> xmp(xmpText.begin(), xmpText.end());
    xmp.push_back(0);
    xmp.insert(xmp.end(), {'<', 'x', '/', '>'});
    const std::vector<uint8_t> comment = {'t', 'e', 's', 't'};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.mode));
        std::vector<uint8_t> plain;
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(c.w, c.h)), 60, plain));
        const std::vector<uint8_t> source =
            WithSegments(plain, {{0xE1, ExifPayload(c.bigEndian, 3, uint32_t(c.w), uint16_t(c.h))},
                                 {0xE2, icc},
                                 {0xE1, xmp},
                                 {0xFE, comment}});
        const std::string path = dir.Write("cam.jpg", source);
        ASSERT_NE(FileRotation(path, path, c.mode), 0);
        const std::string turnedText = dir.Read("cam.jpg");
        const std::vector<uint8_t> turned(turnedText.begin(), turnedText.end());

        // Orientation 3 (upside down) adds a half turn, which keeps the sides.
        const bool sides = c.mode != kRotateHalf;
        const int nw = sides ? c.h : c.w, nh = sides ? c.w : c.h;
        const std::vector<Segment> want = {
            {0xE1, ExifPayload(c.bigEndian, 1, uint32_t(nw), uint16_t(nh))}, {0xE2, icc}, {0xE1, xmp}, {0xFE, comment}};
        EXPECT_EQ(KeptSegments(turned), want);
        EXPECT_EQ(ExifPatch::Orientation(turned.data(), turned.size()), 1);
        EXPECT_EQ(ExifPatch::Orientation(source.data(), source.size()), 3);

        int32_t rw = 0, rh = 0;
        ASSERT_TRUE(ReadJpegSize(turned.data(), turned.size(), rw, rh));
        EXPECT_EQ(rw, nw);
        EXPECT_EQ(rh, nh);
        tjhandle tj = tjInitDecompress();
        int hw = 0, hh = 0, subsamp = -1, cs = -1;
        ASSERT_EQ(tjDecompressHeader3(tj, turned.data(), (unsigned long)turned.size(), &hw, &hh, &subsamp, &cs), 0);
        tjDestroy(tj);
        EXPECT_EQ(subsamp, TJSAMP_420);
        // The source's own tables (a quarter turn transposes them, which keeps their sums).
        EXPECT_EQ(TableSums(turned), TableSums(source));
        EXPECT_LE(turned.size(), source.size() + source.size() / 10);
    }
}

// A phone photo stored on its side (EXIF orientation 6) is loaded upright,
// and a clockwise turn turns the picture as shown: the stored pixels turn by
// half and the orientation becomes 1.
TEST(FileRotation, ExifOrientationIsHonouredByLoadingAndTurning)
{
    TempDir dir;
    for (const auto& [w, h] : {std::pair{64, 32}, std::pair{70, 45}}) {  // lossless and encoded again
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<uint8_t> plain;
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(w, h)), 90, plain));
        const std::vector<uint8_t> phone =
            WithSegments(plain, {{0xE1, ExifPayload(false, 6, uint32_t(w), uint16_t(h))}});
        const std::string path = dir.Write("phone.jpg", phone);

        Rgb32Image shown;
        ASSERT_TRUE(LoadPictureRgb32(path, shown));
        ASSERT_EQ(shown.width, h);
        ASSERT_EQ(shown.height, w);
        // Stored red top-left quarter: upright it is at the top right.
        EXPECT_LE(ChannelDiff(shown.At(h - 3, 3), PackRgb(220, 30, 30)), 10);
        EXPECT_LE(ChannelDiff(shown.At(3, 3), PackRgb(30, 30, 220)), 10);
        PictureBlock block;
        ASSERT_TRUE(LoadPicture(path, block));
        Rgb32Image fromBlock;
        ASSERT_TRUE(ConvertToRgb32(block, fromBlock));
        EXPECT_EQ(fromBlock.pixels, shown.pixels);

        ASSERT_NE(FileRotation(path, path, kRotateClockwise), 0);
        const std::string turnedText = dir.Read("phone.jpg");
        EXPECT_EQ(ExifPatch::Orientation(reinterpret_cast<const uint8_t*>(turnedText.data()), turnedText.size()), 1);
        Rgb32Image after;
        ASSERT_TRUE(LoadPictureRgb32(path, after));
        ASSERT_EQ(after.width, w);
        ASSERT_EQ(after.height, h);
        // The shown picture turned clockwise: its top-right red is now at the bottom right.
        EXPECT_LE(ChannelDiff(after.At(w - 3, h - 3), PackRgb(220, 30, 30)), 10);
        EXPECT_LE(ChannelDiff(after.At(w - 3, 3), PackRgb(30, 30, 220)), 10);
    }
}

namespace {

PictureTurn::Op OpOfMode(int mode)
{
    return mode == kRotateClockwise          ? PictureTurn::kTurn90
           : mode == kRotateCounterClockwise ? PictureTurn::kTurn270
                                             : PictureTurn::kTurn180;
}

std::vector<uint8_t> ReadBytes(const TempDir& dir, const std::string& name)
{
    const std::string text = dir.Read(name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The thumbnail's bytes and where they start within the EXIF payload.
struct ThumbnailBytes {
    bool found = false;
    size_t payloadLength = 0;
    size_t inPayload = 0;
    std::vector<uint8_t> bytes;
};

ThumbnailBytes ThumbnailOf(const std::vector<uint8_t>& jpeg)
{
    ThumbnailBytes t;
    size_t payload = 0, at = 0, length = 0;
    if (!ExifPatch::FindExifPayload(jpeg.data(), jpeg.size(), payload, t.payloadLength))
        return t;
    t.found = ExifPatch::FindThumbnail(jpeg.data(), jpeg.size(), at, length);
    if (t.found) {
        t.inPayload = at - payload;
        t.bytes.assign(jpeg.begin() + long(at), jpeg.begin() + long(at + length));
    }
    return t;
}

// A smooth picture with a different colour in each corner: after a JPEG
// round trip it stays close, and any wrong turn or mirroring shows.
Rgb32Image CornerGradient(int32_t w, int32_t h)
{
    Rgb32Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            img.Row(y)[x] = PackRgb(uint8_t(30 + 190 * x / (w - 1)), uint8_t(30 + 190 * y / (h - 1)),
                                    uint8_t(200 - 80 * (x + y) / (w + h - 2)));
    return img;
}

int MaxDiff(const Rgb32Image& a, const Rgb32Image& b)
{
    int d = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        d = std::max(d, ChannelDiff(a.pixels[i], b.pixels[i]));
    return d;
}

}  // namespace

// The EXIF thumbnail is turned with the picture, in its old place: exactly
// when its size allows a lossless turn, otherwise decoded and encoded again.
// The EXIF block keeps its length; the picture turns as it always did.
TEST(FileRotation, ExifThumbnailTurnsWithThePicture)
{
    struct Case {
        int w, h;
        int mode;
        uint16_t orientation;
        bool big;
        int tw, th;
        bool lossless;
    };
    const Case cases[] = {
        {64, 32, kRotateClockwise, 1, false, 16, 16, true},
        {64, 32, kRotateHalf, 1, true, 20, 12, false},
        {64, 32, kRotateHalf, 1, false, 16, 16, true},
        {70, 45, kRotateCounterClockwise, 1, true, 16, 16, true},
        {70, 45, kRotateClockwise, 6, false, 20, 12, false},        // a half turn in all
        {70, 45, kRotateHalf, 6, true, 32, 16, true},               // a quarter turn counter-clockwise
        {64, 32, kRotateCounterClockwise, 6, false, 20, 12, true},  // no turn at all
        {64, 32, kRotateClockwise, 5, true, 20, 12, false},         // a mirroring
        {70, 45, kRotateCounterClockwise, 5, false, 16, 16, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const PictureTurn::Op op = PictureTurn::Then(PictureTurn::FromExifOrientation(c.orientation), OpOfMode(c.mode));
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.mode) +
                     " orientation " + std::to_string(c.orientation) + " thumbnail " + std::to_string(c.tw) + "x" +
                     std::to_string(c.th) + " op " + std::to_string(int(op)));
        std::vector<uint8_t> thumb, plain;
        ASSERT_TRUE(
            EncodeJpeg(BlockFromRgb32(c.lossless ? PatternImage(c.tw, c.th) : CornerGradient(c.tw, c.th)), 90, thumb));
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(c.w, c.h)), 90, plain));
        const std::vector<uint8_t> source =
            WithSegments(plain, {{0xE1, ExifPayload(c.big, c.orientation, uint32_t(c.w), uint16_t(c.h), thumb)}});
        dir.Write("t.jpg", source);
        const std::string path = dir.File("t.jpg");
        ASSERT_NE(FileRotation(path, path, c.mode), 0);
        const std::vector<uint8_t> turned = ReadBytes(dir, "t.jpg");

        const ThumbnailBytes before = ThumbnailOf(source);
        const ThumbnailBytes after = ThumbnailOf(turned);
        ASSERT_TRUE(before.found);
        ASSERT_TRUE(after.found);
        EXPECT_EQ(after.payloadLength, before.payloadLength);
        EXPECT_EQ(after.inPayload, before.inPayload);
        ASSERT_LE(after.bytes.size(), before.bytes.size());
        // The rest of the old thumbnail's bytes are zero.
        size_t payload = 0, payloadLength = 0;
        ASSERT_TRUE(ExifPatch::FindExifPayload(turned.data(), turned.size(), payload, payloadLength));
        for (size_t i = after.bytes.size(); i < before.bytes.size(); ++i) {
            ASSERT_EQ(turned[payload + after.inPayload + i], 0) << i;
        }
        if (op == PictureTurn::kNone) {
            EXPECT_EQ(after.bytes, before.bytes);
        }

        Rgb32Image original, now;
        ASSERT_TRUE(DecodeJpegRgb32(thumb.data(), thumb.size(), original));
        ASSERT_TRUE(DecodeJpegRgb32(after.bytes.data(), after.bytes.size(), now));
        const Rgb32Image want = PictureTurn::Apply(original, op);
        ASSERT_EQ(now.width, want.width);
        ASSERT_EQ(now.height, want.height);
        if (c.lossless) {
            // The same coefficients turned: decoding them rounds a little
            // differently from turning the decoded pixels, by no more than 2.
            EXPECT_LE(MaxDiff(now, want), 2);
        } else {
            EXPECT_LE(MaxDiff(now, want), 12);  // decoded and encoded again
        }

        // The picture itself, as before: its stored pixels turned by the same operation.
        Rgb32Image main, mainNow;
        ASSERT_TRUE(DecodeJpegRgb32(plain.data(), plain.size(), main));
        ASSERT_TRUE(DecodeJpegRgb32(turned.data(), turned.size(), mainNow));
        const Rgb32Image mainWant = PictureTurn::Apply(main, op);
        ASSERT_EQ(mainNow.width, mainWant.width);
        ASSERT_EQ(mainNow.height, mainWant.height);
        for (const auto& [x, y] :
             {std::pair{0.25, 0.25}, std::pair{0.75, 0.25}, std::pair{0.25, 0.75}, std::pair{0.75, 0.75}}) {
            const int32_t px = int32_t(x * mainWant.width), py = int32_t(y * mainWant.height);
            EXPECT_LE(ChannelDiff(mainNow.At(px, py), mainWant.At(px, py)), 10) << px << "," << py;
        }
        EXPECT_EQ(ExifPatch::Orientation(turned.data(), turned.size()), 1);
    }
}

// Four quarter turns give back the very thumbnail pixels when each turn of
// it is lossless.
TEST(FileRotation, FourTurnsGiveBackTheExifThumbnailExactly)
{
    TempDir dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        std::vector<uint8_t> thumb, plain;
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(32, 16)), 85, thumb));
        ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(70, 45)), 90, plain));
        const std::vector<uint8_t> source = WithSegments(plain, {{0xE1, ExifPayload(big, 1, 70, 45, thumb)}});
        const std::string path = dir.Write("four.jpg", source);
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(FileRotation(path, path, kRotateClockwise), 0);
            const ThumbnailBytes now = ThumbnailOf(ReadBytes(dir, "four.jpg"));
            ASSERT_TRUE(now.found) << i;
            EXPECT_EQ(now.payloadLength, ThumbnailOf(source).payloadLength);
            int32_t w = 0, h = 0;
            ASSERT_TRUE(ReadJpegSize(now.bytes.data(), now.bytes.size(), w, h));
            EXPECT_EQ(w, i % 2 == 0 ? 16 : 32);
            EXPECT_EQ(h, i % 2 == 0 ? 32 : 16);
        }
        Rgb32Image original, back;
        const ThumbnailBytes last = ThumbnailOf(ReadBytes(dir, "four.jpg"));
        ASSERT_TRUE(DecodeJpegRgb32(thumb.data(), thumb.size(), original));
        ASSERT_TRUE(DecodeJpegRgb32(last.bytes.data(), last.bytes.size(), back));
        EXPECT_EQ(back.pixels, original.pixels);
    }
}

namespace {

// Grey 8 x 8 blocks, each black or white at random.
Rgb32Image BlockNoise(int32_t w, int32_t h, uint32_t seed)
{
    Rgb32Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * size_t(h));
    for (int32_t by = 0; by < h; by += 8)
        for (int32_t bx = 0; bx < w; bx += 8) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t v = (seed >> 31) ? 255 : 0;
            for (int32_t y = by; y < std::min(h, by + 8); ++y)
                for (int32_t x = bx; x < std::min(w, bx + 8); ++x)
                    img.Row(y)[x] = PackRgb(v, v, v);
        }
    return img;
}

}  // namespace

// A thumbnail that cannot be turned into its old place is unlinked rather
// than left stale; one that cannot be decoded is left byte for byte. The
// picture is turned either way.
TEST(FileRotation, ExifThumbnailThatCannotBeTurnedIsDroppedOrLeft)
{
    // Black and white blocks at the lowest quality take few bytes; turned
    // off the coding-block grid their edges fall inside blocks, which no
    // quality tried encodes as small.
    std::vector<uint8_t> tight;
    {
        const Rgb32Image blocks = BlockNoise(164, 124, 7);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        ASSERT_EQ(tjCompress2(tj, reinterpret_cast<const unsigned char*>(blocks.pixels.data()), blocks.width,
                              blocks.width * 4, blocks.height, TJPF_BGRX, &out, &outSize, TJSAMP_GRAY, 1, 0),
                  0);
        tight.assign(out, out + outSize);
        tjFree(out);
        tjDestroy(tj);
    }
    std::vector<uint8_t> garbage = {0xFF, 0xD8};
    for (int i = 0; i < 60; ++i)
        garbage.push_back(uint8_t(0x5A + i));
    std::vector<uint8_t> plain;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(70, 45)), 90, plain));

    struct Case {
        const char* name;
        const std::vector<uint8_t>& thumbnail;
        int mode;
        bool big;
        bool dropped;
    };
    const Case cases[] = {
        {"too big turned, clockwise", tight, kRotateClockwise, false, true},
        {"too big turned, half", tight, kRotateHalf, true, true},
        {"not decodable", garbage, kRotateCounterClockwise, true, false},
        {"not decodable, half", garbage, kRotateHalf, false, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> source = WithSegments(plain, {{0xE1, ExifPayload(c.big, 1, 70, 45, c.thumbnail)}});
        const std::string path = dir.Write("d.jpg", source);
        ASSERT_NE(FileRotation(path, path, c.mode), 0);
        const std::vector<uint8_t> turned = ReadBytes(dir, "d.jpg");

        const bool sides = c.mode != kRotateHalf;
        const uint32_t nw = sides ? 45 : 70, nh = sides ? 70 : 45;
        // The EXIF block as it should be: the new sizes and orientation, the
        // thumbnail as it was, IFD1 unlinked when dropped.
        std::vector<uint8_t> want = ExifPayload(c.big, 1, nw, uint16_t(nh), c.thumbnail);
        if (c.dropped)
            std::fill(want.begin() + 6 + 8 + 2 + 2 * 12, want.begin() + 6 + 8 + 2 + 2 * 12 + 4, 0);
        size_t at = 0, length = 0;
        ASSERT_TRUE(ExifPatch::FindExifPayload(turned.data(), turned.size(), at, length));
        EXPECT_EQ(std::vector<uint8_t>(turned.begin() + long(at), turned.begin() + long(at + length)), want);
        EXPECT_EQ(ExifPatch::FindThumbnail(turned.data(), turned.size(), at, length), !c.dropped);

        Rgb32Image picture;
        ASSERT_TRUE(DecodeJpegRgb32(turned.data(), turned.size(), picture));
        EXPECT_EQ(picture.width, int32_t(nw));
        EXPECT_EQ(picture.height, int32_t(nh));
    }
}

// The EXIF side of a thumbnail replaced in place, in both byte orders: a
// longer one is refused untouched, a shorter one leaves zeros and its
// length; the zeros running to the end of the block are room for later.
TEST(FileRotation, ExifThumbnailIsReplacedOrUnlinkedInPlace)
{
    std::vector<uint8_t> old = {0xFF, 0xD8};
    old.resize(100, 0x77);
    std::vector<uint8_t> shorter = {0xFF, 0xD8}, longer = {0xFF, 0xD8};
    shorter.resize(60, 0x11);
    longer.resize(90, 0x22);
    for (bool big : {false, true}) {
        for (bool trailer : {false, true}) {
            SCOPED_TRACE(std::string(big ? "big" : "little") + (trailer ? ", a byte after the thumbnail" : ""));
            std::vector<uint8_t> payload = ExifPayload(big, 1, 64, 48, old);
            if (trailer)
                payload.push_back(0x01);
            const std::vector<uint8_t> plain =
                WithSegments({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9}, {{0xE1, payload}});
            std::vector<uint8_t> file = plain;
            size_t at = 0, length = 0;
            ASSERT_TRUE(ExifPatch::FindThumbnail(file.data(), file.size(), at, length));
            const size_t thumbAt = at;

            std::vector<uint8_t> tooLong(old);
            tooLong.push_back(0);
            EXPECT_FALSE(ExifPatch::ReplaceThumbnail(file, tooLong.data(), tooLong.size()));
            EXPECT_EQ(file, plain);

            ASSERT_TRUE(ExifPatch::ReplaceThumbnail(file, shorter.data(), shorter.size()));
            ASSERT_TRUE(ExifPatch::FindThumbnail(file.data(), file.size(), at, length));
            EXPECT_EQ(at, thumbAt);
            EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(at), file.begin() + long(at + length)), shorter);
            EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(at + 60), file.begin() + long(at + 100)),
                      std::vector<uint8_t>(40, 0));
            EXPECT_EQ(file.size(), plain.size());
            EXPECT_EQ(ExifPatch::ThumbnailRoom(file.data(), file.size()), trailer ? 60u : 100u);
            EXPECT_EQ(ExifPatch::ReplaceThumbnail(file, longer.data(), longer.size()), !trailer);

            ASSERT_TRUE(ExifPatch::DropThumbnail(file));
            EXPECT_FALSE(ExifPatch::FindThumbnail(file.data(), file.size(), at, length));
            EXPECT_EQ(ExifPatch::ThumbnailRoom(file.data(), file.size()), 0u);
            EXPECT_EQ(file.size(), plain.size());
        }
    }
}

// Zeros after the thumbnail are room only when no entry keeps its value
// there (a value of zeros is still a value).
TEST(FileRotation, ZerosAnEntryUsesAreNoRoomForTheThumbnail)
{
    std::vector<uint8_t> thumb = {0xFF, 0xD8};
    thumb.resize(100, 0x77);
    for (bool big : {false, true}) {
        for (bool used : {false, true}) {
            SCOPED_TRACE(std::string(big ? "big" : "little") + (used ? ", used by an entry" : ", free"));
            std::vector<uint8_t> payload = ExifPayload(big, 1, 64, 48, thumb);
            payload.resize(payload.size() + 8, 0);
            if (used) {
                // The EXIF directory's first entry (at TIFF offset 40) becomes
                // one RATIONAL kept in the last eight bytes.
                const size_t entry = 6 + 40;
                const uint32_t valueAt = uint32_t(payload.size() - 6 - 8);
                payload[entry + 2] = big ? 0 : 5;
                payload[entry + 3] = big ? 5 : 0;
                for (int i = 0; i < 4; ++i)
                    payload[entry + 8 + size_t(i)] = uint8_t(valueAt >> (big ? 24 - 8 * i : 8 * i));
            }
            const std::vector<uint8_t> file =
                WithSegments({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9}, {{0xE1, payload}});
            EXPECT_EQ(ExifPatch::ThumbnailRoom(file.data(), file.size()), used ? 100u : 108u);
        }
    }
}

// Damaged EXIF blocks (directories, thumbnail place or thumbnail bytes) are
// never read or written outside the block: the picture still turns, the
// block keeps its length, and the edits on the block alone stay inside it.
TEST(FileRotation, DamagedExifThumbnailsAreHandledSafely)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> thumb, plain;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(20, 12)), 80, thumb));
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(64, 32)), 80, plain));
    TempDir dir;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> payload = ExifPayload(round % 2 == 0, uint16_t(1 + round % 8), 64, 32, thumb);
        const int changes = 1 + int(rng() % 6);
        for (int i = 0; i < changes; ++i)
            payload[6 + rng() % (payload.size() - 6)] = uint8_t(rng());
        // The bare block, edited on its own (the sanitizers see any stray write).
        std::vector<uint8_t> alone(payload);
        ExifPatch::ReplaceThumbnailPayload(alone.data(), alone.size(), thumb.data(), thumb.size() / 2);
        ExifPatch::DropThumbnailPayload(alone.data(), alone.size());
        if (round % 3 != 0)
            continue;
        const std::vector<uint8_t> source = WithSegments(plain, {{0xE1, payload}});
        const std::string path = dir.Write("x.jpg", source);
        ASSERT_NE(FileRotation(path, path, (round / 3) % 2 == 0 ? kRotateClockwise : kRotateHalf), 0);
        const std::vector<uint8_t> turned = ReadBytes(dir, "x.jpg");
        size_t at = 0, length = 0;
        ASSERT_TRUE(ExifPatch::FindExifPayload(turned.data(), turned.size(), at, length));
        EXPECT_EQ(length, payload.size());
        Rgb32Image picture;
        EXPECT_TRUE(DecodeJpegRgb32(turned.data(), turned.size(), picture));
    }
}

// A thumbnail whose frame names a quantisation table that is not there for
// a component its one scan leaves out still decodes; turning the picture
// must not take that number as a table's place.
TEST(FileRotation, ThumbnailNamingAMissingTableTurnsSafely)
{
    std::vector<uint8_t> thumb;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(PatternImage(20, 12)), 80, thumb));
    // The frame's third component asks for table 0x90; the scan lists the
    // first two components only.
    size_t sof = 0, sos = 0;
    for (size_t i = 2; i + 1 < thumb.size() && (sof == 0 || sos == 0); ++i) {
        if (thumb[i] == 0xFF && thumb[i + 1] == 0xC0)
            sof = i;
        if (thumb[i] == 0xFF && thumb[i + 1] == 0xDA)
            sos = i;
    }
    ASSERT_TRUE(sof != 0 && sos != 0 && thumb[sof + 9] == 3 && thumb[sos + 4] == 3);
    thumb[sof + 10 + 2 * 3 + 2] = 0x90;
    thumb[sos + 3] = 10;  // the segment's length
    thumb[sos + 4] = 2;
    thumb.erase(thumb.begin() + long(sos + 5 + 2 * 2), thumb.begin() + long(sos + 5 + 3 * 2));
    Rgb32Image decoded;
    ASSERT_TRUE(DecodeJpegRgb32(thumb.data(), thumb.size(), decoded));

    std::vector<uint8_t> plain;
    ASSERT_TRUE(EncodeJpeg(BlockFromRgb32(QuarterImage(70, 45)), 90, plain));
    TempDir dir;
    for (const int mode : {kRotateClockwise, kRotateHalf}) {
        const std::string path =
            dir.Write("q.jpg", WithSegments(plain, {{0xE1, ExifPayload(false, 1, 70, 45, thumb)}}));
        ASSERT_NE(FileRotation(path, path, mode), 0);
        const std::vector<uint8_t> turned = ReadBytes(dir, "q.jpg");
        Rgb32Image picture;
        ASSERT_TRUE(DecodeJpegRgb32(turned.data(), turned.size(), picture));
        EXPECT_EQ(picture.width, mode == kRotateHalf ? 70 : 45);
    }
}

// A thumbnail place that overlaps a directory (here the EXIF directory,
// whose first bytes happen to read FF D8) is not rewritten: the directory
// would be lost.
TEST(FileRotation, ThumbnailPlaceOverADirectoryIsNotRewritten)
{
    std::vector<uint8_t> thumb = {0xFF, 0xD8};
    thumb.resize(40, 0x55);
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big" : "little");
        std::vector<uint8_t> payload = ExifPayload(big, 1, 64, 48, thumb);
        const auto put32 = [&](size_t tiffAt, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                payload[6 + tiffAt + size_t(i)] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
        };
        payload[6 + 38] = 0xFF;  // the EXIF directory's entry count
        payload[6 + 39] = 0xD8;
        put32(68 + 2 + 8, 38);       // IFD1: the thumbnail at the EXIF directory
        put32(68 + 2 + 12 + 8, 30);  // and up to IFD1
        const std::vector<uint8_t> plain =
            WithSegments({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9}, {{0xE1, payload}});
        size_t at = 0, length = 0;
        ASSERT_TRUE(ExifPatch::FindThumbnail(plain.data(), plain.size(), at, length));
        std::vector<uint8_t> file = plain;
        const uint8_t small[] = {0xFF, 0xD8, 0xFF, 0xD9};
        EXPECT_FALSE(ExifPatch::ReplaceThumbnail(file, small, sizeof small));
        EXPECT_EQ(file, plain);
    }
}
