// Previews of a folder of 40 camera JPEGs (1 to 3 MB, 160x120 EXIF
// thumbnails) fetched from the emulator pacing its output at 115200 bit/s:
// the time until the first 12 previews are there, against the time the
// bytes they need (each file up to the end of its EXIF block) take on the
// line, and against what reading those 12 files whole would take on the
// line at the least. Then the same folder again from the cache.
#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/tests/ExifFixtures.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardThumbnailJob.h"
#include "talvix/cardops/ThumbnailCache.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/serial/CSelkIO.h"
#include "tools/selksim/testing/SelkSimProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace talvix;

namespace {

struct Selection : DeviceSelection {
    int CurrentDeviceID() const override { return 1; }
    int DeviceCount() const override { return 1; }
    int TransferRate() const override { return 115200; }
};

constexpr int kFiles = 40;
constexpr int kFirst = 12;
constexpr int kRate = 115200;
// Bits per byte on the line: start, 8 data bits, parity, stop.
constexpr double kBitsPerByte = 11.0;

// A 160x120 thumbnail with detail in it, as a camera's is, so that it has
// the size of one.
std::vector<uint8_t> CameraThumbnail(int seed)
{
    imaging::Rgb32Image image;
    image.width = 160;
    image.height = 120;
    uint32_t noise = 2463534242u + uint32_t(seed);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const uint8_t n = uint8_t(noise & 31);
            image.pixels.push_back(imaging::PackRgb(uint8_t(x + n), uint8_t(y * 2 + n), uint8_t((x ^ y) + n)));
        }
    std::vector<uint8_t> out;
    imaging::EncodeJpeg(imaging::BlockFromRgb32(image), 90, out);
    return out;
}

double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main()
{
    char tmpl[] = "/tmp/thumbbench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    const std::string card = root + "/card";
    fs::create_directories(card);

    // The folder: a small picture with its EXIF block, padded behind its
    // end to the size of a camera file (never read here).
    std::vector<uint8_t> plain;
    {
        imaging::Rgb32Image image;
        image.width = 64;
        image.height = 48;
        image.pixels.assign(64 * 48, imaging::PackRgb(90, 120, 150));
        imaging::EncodeJpeg(imaging::BlockFromRgb32(image), 80, plain);
    }
    std::vector<CardThumbnailJob::Entry> entries;
    std::vector<uint64_t> needed;  // bytes up to the end of the EXIF block
    for (int i = 0; i < kFiles; ++i) {
        const std::vector<Segment> exif = {
            {0xE1, ExifPayload(false, uint16_t(1 + i % 8), 4000, 3000, CameraThumbnail(i))}};
        std::vector<uint8_t> file = WithSegments(plain, exif);
        const size_t exifEnd = 2 + 2 + ((size_t(plain[4]) << 8) | plain[5]) + 4 + exif[0].payload.size();
        file.resize(size_t(1 << 20) + size_t(i) * (size_t(2) << 20) / (kFiles - 1), 0x5A);
        char name[16];
        std::snprintf(name, sizeof name, "DSC%05d.JPG", i + 1);
        std::ofstream(card + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        entries.push_back({std::string("\\") + name, uint32_t(file.size()), 133000000000000000ull + uint64_t(i)});
        needed.push_back(exifEnd);
    }

    int rc = 0;
    {
        selksim::SelkSimProcess sim({"--device", "id=1,label=BENCH,card=" + card}, /*pacing=*/true);
        Selection devices;
        CSelkIO selk;
        if (!sim.Start() || !selk.OpenPath(sim.linkPath(), 1) || !selk.Setup()) {
            std::fprintf(stderr, "could not set up the session: %s\n", sim.startError().c_str());
            fs::remove_all(root);
            return 1;
        }
        FileOpe ope(selk, devices);
        CardSession session(&ope);
        session.volumeLabel = "BENCH";
        std::atomic<bool> stop{false};
        ThumbnailCache cache(root + "/cache");

        // The first visit: the first 12 previews, then the rest of the folder.
        std::vector<double> at;
        int found = 0;
        CardThumbnailJob job(session, stop, &cache);
        const auto t0 = std::chrono::steady_clock::now();
        job.deliver = [&](const CardThumbnailJob::Entry&, const Thumbnail& t, bool) {
            at.push_back(Since(t0));
            found += t.kind == Thumbnail::Kind::Exif ? 1 : 0;
        };
        job.SetEntries(entries);
        const bool done = job.Run() == CardThumbnailJob::Result::Done && session.CardStatus == ST_OK;
        const double all = Since(t0);

        uint64_t firstBytes = 0, firstSizes = 0, restBytes = 0;
        for (int i = 0; i < kFirst; ++i) {
            firstBytes += needed[size_t(i)];
            firstSizes += entries[size_t(i)].size;
            if (i > 0)
                restBytes += needed[size_t(i)];
        }
        const double wire = double(firstBytes) * kBitsPerByte / kRate;
        const double wireRest = double(restBytes) * kBitsPerByte / kRate;
        const double wholeWire = double(firstSizes) * kBitsPerByte / kRate;
        const bool ok = done && found == kFiles && at.size() == size_t(kFiles);
        const double first12 = ok ? at[kFirst - 1] : 0;
        const double from2to12 = ok ? at[kFirst - 1] - at[0] : 0;
        std::printf("folder         %d JPEGs of 1-3 MB, 160x120 EXIF thumbnails, %d bit/s, %d-byte READ blocks (%s)\n",
                    kFiles, kRate, ope.BlockSize(), ok ? "all found" : "FAILED");
        std::printf("bytes needed   %llu for the first %d (to the end of each EXIF block), %llu asked in all for %d\n",
                    static_cast<unsigned long long>(firstBytes), kFirst,
                    static_cast<unsigned long long>(job.bytesRead.load()), kFiles);
        std::printf("first %d       %.3f s, line time of their bytes %.3f s: %.3f x (goal <= 1.15; includes entering "
                    "the transfer mode)\n",
                    kFirst, first12, wire, first12 / wire);
        std::printf("previews 2-%d  %.3f s, line time of their bytes %.3f s: %.3f x\n", kFirst, from2to12, wireRest,
                    from2to12 / wireRest);
        std::printf("whole files    the same %d files whole: %llu bytes, at least %.0f s on the line (%.0f x the "
                    "previews)\n",
                    kFirst, static_cast<unsigned long long>(firstSizes), wholeWire, wholeWire / first12);
        std::printf("all %d         %.3f s\n", kFiles, all);

        // The second visit: every preview from the cache, no card traffic.
        sim.ClearLog();
        CardThumbnailJob again(session, stop, &cache);
        int cached = 0;
        again.deliver = [&](const CardThumbnailJob::Entry&, const Thumbnail& t, bool fromCache) {
            cached += fromCache && t.Found() ? 1 : 0;
        };
        again.SetEntries(entries);
        const auto t1 = std::chrono::steady_clock::now();
        const bool againDone = again.Run() == CardThumbnailJob::Result::Done;
        const double second = Since(t1);
        const bool quiet = sim.Frames("pc", "xfer").empty();
        std::printf("second visit   %d of %d from the cache in %.3f s, %s\n", cached, kFiles, second,
                    quiet ? "nothing sent to the card" : "CARD TRAFFIC");
        if (!ok || !againDone || cached != kFiles || !quiet)
            rc = 1;
    }
    fs::remove_all(root);
    return rc;
}
