// Previews of card pictures fetched through selksim: exactly the EXIF
// thumbnail for every orientation, with no more READ bytes than the EXIF
// block and one block, none for the files that have none, the cache on the
// second visit, and a stop between files that leaves the rest queued.
#include "SimFixture.h"
#include "ThumbnailFixtures.h"
#include "imaging/PictureTurn.h"
#include "talvix/cardops/CardThumbnailJob.h"
#include "talvix/cardops/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace talvix;
using namespace cardtest;
using thumbtest::CameraFile;
using thumbtest::MakeCameraFile;
using thumbtest::ThumbJpeg;

namespace {

class ThumbnailSim : public SimCardTest {
protected:
    // Writes a card file at the root and returns its job entry.
    CardThumbnailJob::Entry Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE(WriteFile(card.path() + "/" + name, bytes));
        return {"\\" + name, uint32_t(bytes.size()), 133000000000000000ull};
    }

    // READ bytes asked for per card path, from the emulator's log: the READs
    // between an OPEN of the path and the next OPEN.
    std::map<std::string, uint64_t> ReadBytesByPath() const
    {
        std::map<std::string, uint64_t> out;
        std::string current;
        for (const std::string& hex : sim->Frames("pc", "xfer")) {
            std::vector<uint8_t> f;
            for (size_t i = 0; i + 1 < hex.size(); i += 3)
                f.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            if (f.size() < 6)
                continue;
            if (f[1] == CMD_OPEN) {
                // 00, mode, then the path up to its NUL.
                std::string path(f.begin() + 6, f.end() - 2);
                current = path.substr(0, path.find('\0'));
                out[current] += 0;
            } else if (f[1] == CMD_READ) {
                out[current] += U32(f, 8);
            }
        }
        return out;
    }

    struct Got {
        Thumbnail thumb;
        bool fromCache = false;
    };
    std::map<std::string, Got> got;
    std::vector<std::string> order;

    void Collect(CardThumbnailJob& job)
    {
        job.deliver = [this](const CardThumbnailJob::Entry& e, const Thumbnail& t, bool fromCache) {
            got[e.path] = {t, fromCache};
            order.push_back(e.path);
        };
    }

    TempDir cacheDir;
    std::atomic<bool> stop{false};
};

}  // namespace

TEST_F(ThumbnailSim, EveryOrientationUprightWithOnlyTheExifBlockRead)
{
    std::vector<CardThumbnailJob::Entry> entries;
    std::map<std::string, CameraFile> files;
    const std::vector<uint8_t> thumb = ThumbJpeg(160, 120);
    for (int o = 1; o <= 8; ++o) {
        const std::string name = "P" + std::to_string(o) + ".JPG";
        files[name] = MakeCameraFile(uint16_t(o), thumb, 300000, true, {}, o % 2 == 0);
        entries.push_back(Put(name, files[name].bytes));
    }
    // Files without a preview of their own, and one read whole.
    const CameraFile damaged = [&] {
        CameraFile f = MakeCameraFile(1, thumb, 300000);
        f.bytes[f.exifStart + 10] = 'Q';  // the byte-order mark of the TIFF header
        return f;
    }();
    CameraFile cut = MakeCameraFile(1, thumb, 300000);
    cut.bytes.resize(cut.exifStart + (cut.exifEnd - cut.exifStart) / 2);
    std::vector<uint8_t> bmp(3000, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    const std::map<std::string, Thumbnail::Kind> others = {
        {"\\SMALL.JPG", Thumbnail::Kind::Reduced}, {"\\BIG.JPG", Thumbnail::Kind::None},
        {"\\DAMAGED.JPG", Thumbnail::Kind::None},  {"\\CUT.JPG", Thumbnail::Kind::None},
        {"\\PIC.BMP", Thumbnail::Kind::None},
    };
    entries.push_back(Put("SMALL.JPG", MakeCameraFile(1, {}, 0, false).bytes));
    entries.push_back(Put("BIG.JPG", MakeCameraFile(1, {}, 200000, false).bytes));
    entries.push_back(Put("DAMAGED.JPG", damaged.bytes));
    entries.push_back(Put("CUT.JPG", cut.bytes));
    entries.push_back(Put("PIC.BMP", bmp));
    StartSim();
    session.volumeLabel = "CAMERA";

    ThumbnailCache cache(cacheDir.path());
    {
        CardThumbnailJob job(session, stop, &cache);
        Collect(job);
        job.SetEntries(entries);
        ASSERT_EQ(job.Run(), CardThumbnailJob::Result::Done);
        EXPECT_EQ(session.CardStatus.load(), uint32_t(ST_OK));
        EXPECT_EQ(job.Pending(), 0u);
    }
    const uint64_t block = uint64_t(ope->BlockSize());
    ASSERT_GT(block, 0u);
    const auto readBytes = ReadBytesByPath();
    imaging::Rgb32Image stored;
    ASSERT_TRUE(imaging::DecodeJpegRgb32(thumb.data(), thumb.size(), stored));
    for (int o = 1; o <= 8; ++o) {
        const std::string name = "P" + std::to_string(o) + ".JPG";
        SCOPED_TRACE(name);
        const Got& g = got["\\" + name];
        ASSERT_EQ(g.thumb.kind, Thumbnail::Kind::Exif);
        EXPECT_EQ(g.thumb.jpeg, thumb);
        imaging::Rgb32Image up;
        ASSERT_TRUE(CardThumbnailFetcher::Upright(g.thumb, up));
        const imaging::Rgb32Image expected =
            imaging::PictureTurn::Apply(stored, imaging::PictureTurn::FromExifOrientation(o));
        EXPECT_EQ(up.width, expected.width);
        EXPECT_EQ(up.pixels, expected.pixels);
        const CameraFile& f = files[name];
        ASSERT_EQ(readBytes.count("M:\\" + name), 1u);
        EXPECT_LE(readBytes.at("M:\\" + name), (f.exifEnd - f.exifStart) + block);
    }
    for (const auto& [path, kind] : others) {
        SCOPED_TRACE(path);
        EXPECT_EQ(got[path].thumb.kind, kind);
    }
    // The bitmap is not even opened; the big one costs its head.
    EXPECT_EQ(readBytes.count("M:\\PIC.BMP"), 0u);
    EXPECT_LE(readBytes.at("M:\\BIG.JPG"), block);

    // The second visit: everything from the cache, nothing sent to the card.
    const auto first = got;
    got.clear();
    sim->ClearLog();
    CardThumbnailJob again(session, stop, &cache);
    Collect(again);
    again.SetEntries(entries);
    ASSERT_EQ(again.Run(), CardThumbnailJob::Result::Done);
    EXPECT_EQ(session.CardStatus.load(), uint32_t(ST_OK));
    EXPECT_TRUE(sim->Frames("pc", "xfer").empty());
    EXPECT_EQ(again.bytesRead.load(), 0u);
    ASSERT_EQ(got.size(), first.size());
    for (const auto& [path, g] : got) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(g.fromCache);
        EXPECT_EQ(g.thumb.kind, first.at(path).thumb.kind);
        EXPECT_EQ(g.thumb.jpeg, first.at(path).thumb.jpeg);
        EXPECT_EQ(g.thumb.orientation, first.at(path).thumb.orientation);
    }
}

// A stop between files ends the run at once with the rest queued; the next
// run takes a preferred entry first and goes on with the others.
TEST_F(ThumbnailSim, AStopEndsTheRunBetweenFilesAndTheRestFollowsLater)
{
    std::vector<CardThumbnailJob::Entry> entries;
    for (int i = 1; i <= 6; ++i)
        entries.push_back(
            Put("P" + std::to_string(i) + ".JPG", MakeCameraFile(uint16_t(i), ThumbJpeg(40, 30), 100000).bytes));
    StartSim();
    CardThumbnailJob job(session, stop, nullptr);
    size_t stopAfter = 2;
    job.deliver = [&](const CardThumbnailJob::Entry& e, const Thumbnail& t, bool) {
        order.push_back(e.path);
        EXPECT_TRUE(t.Found());
        if (order.size() == stopAfter)
            stop = true;
    };
    job.SetEntries(entries);
    EXPECT_EQ(job.Run(), CardThumbnailJob::Result::Stopped);
    EXPECT_EQ(session.CardStatus.load(), uint32_t(ST_ABORT));
    EXPECT_EQ(order, (std::vector<std::string>{"\\P1.JPG", "\\P2.JPG"}));
    EXPECT_EQ(job.Pending(), 4u);
    EXPECT_EQ(Count(Commands(), CMD_OPEN), 2);

    stop = false;
    stopAfter = 0;
    order.clear();
    job.Prefer({"\\P5.JPG", "\\P1.JPG"});
    EXPECT_EQ(job.Run(), CardThumbnailJob::Result::Done);
    EXPECT_EQ(session.CardStatus.load(), uint32_t(ST_OK));
    EXPECT_EQ(order, (std::vector<std::string>{"\\P5.JPG", "\\P3.JPG", "\\P4.JPG", "\\P6.JPG"}));
    EXPECT_EQ(job.Pending(), 0u);
}

// A READ without a usable answer fails the run with the READ's error; the
// file stays queued and nothing is cached for it. A file gone from the card
// since the listing has no preview, and the run goes on.
TEST_F(ThumbnailSim, ALinkFailureFailsTheRunAndAVanishedFileHasNone)
{
    const auto gone = CardThumbnailJob::Entry{"\\GONE.JPG", 100000, 1};
    const auto there = Put("THERE.JPG", MakeCameraFile(1, ThumbJpeg(40, 30), 100000).bytes);
    StartSim("", Fault("badsum", CMD_READ, 1, 1000));
    ThumbnailCache cache(cacheDir.path());
    CardThumbnailJob job(session, stop, &cache);
    Collect(job);
    job.SetEntries({gone, there});
    EXPECT_EQ(job.Run(), CardThumbnailJob::Result::Failed);
    EXPECT_EQ(session.CardStatus.load(), ComErr(CMD_READ));
    ASSERT_EQ(order, std::vector<std::string>{"\\GONE.JPG"});
    EXPECT_FALSE(got["\\GONE.JPG"].thumb.Found());
    EXPECT_EQ(job.Pending(), 1u);
    Thumbnail t;
    EXPECT_FALSE(cache.Load({session.volumeLabel, there.path, there.size, there.time}, t));
}

// A file whose READ the device refuses has no preview, as one it refuses to
// open; the run goes on with the others, and nothing is cached for it.
TEST_F(ThumbnailSim, AFileWhoseReadIsRefusedHasNoneAndTheRunGoesOn)
{
    const auto refused = Put("REFUSED.JPG", MakeCameraFile(1, ThumbJpeg(40, 30), 100000).bytes);
    const auto there = Put("THERE.JPG", MakeCameraFile(2, ThumbJpeg(40, 30), 100000).bytes);
    StartSim("", Fault("refuse,arg=2", CMD_READ, 1));
    ThumbnailCache cache(cacheDir.path());
    CardThumbnailJob job(session, stop, &cache);
    Collect(job);
    job.SetEntries({refused, there});
    EXPECT_EQ(job.Run(), CardThumbnailJob::Result::Done);
    EXPECT_EQ(session.CardStatus.load(), uint32_t(ST_OK));
    EXPECT_EQ(order, (std::vector<std::string>{"\\REFUSED.JPG", "\\THERE.JPG"}));
    EXPECT_FALSE(got["\\REFUSED.JPG"].thumb.Found());
    EXPECT_TRUE(got["\\THERE.JPG"].thumb.Found());
    EXPECT_EQ(job.Pending(), 0u);
    Thumbnail t;
    EXPECT_FALSE(cache.Load({session.volumeLabel, refused.path, refused.size, refused.time}, t));
}
