// Reads a 256 KiB card file in 4096-byte blocks at 115200 bit/s through the
// emulator pacing its output at the line rate, and reports the throughput,
// its ratio to what the line can carry, and the processor time the PC side
// spent as a share of the wall time. Then copies a 512 KiB card file to the
// PC whole, and once more stopped at half and resumed, and reports the time
// of the resumed run against the whole copy.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardLink.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CopyProgressSink.h"
#include "talvix/cardops/tests/StopAtPercent.h"
#include "talvix/filexfer/FileOpe.h"
#include "tools/selksim/testing/SelkSimProcess.h"

namespace fs = std::filesystem;
using namespace talvix;

namespace {

// One fixed device, ID 1 of 1, at 115200 bit/s, so the bench reads nothing from the registry.
struct Selection : DeviceSelection {
    int CurrentDeviceID() const override { return 1; }
    int DeviceCount() const override { return 1; }
    int TransferRate() const override { return 115200; }
};

// Returns the clock as seconds in a double. The bench reads CLOCK_MONOTONIC for wall time and
// CLOCK_PROCESS_CPUTIME_ID for the processor time of the PC side.
double Seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The copy of a 512 KiB file, whole and resumed after a stop at 50 %.
int ResumeBench(const std::string& root)
{
    constexpr uint32_t kFileSize = 512 * 1024;
    const std::string card = root + "/card2";
    const std::string pc = root + "/pc";
    fs::create_directories(card);
    fs::create_directories(pc);
    std::vector<char> content(kFileSize);
    for (uint32_t i = 0; i < kFileSize; ++i)
        content[i] = static_cast<char>(i * 2246822519u >> 24);
    std::ofstream(card + "/MOVIE.MPG", std::ios::binary).write(content.data(), kFileSize);

    selksim::SelkSimProcess sim({"--device", "id=1,card=" + card}, /*pacing=*/true);
    Selection devices;
    CSelkIO selk;
    if (!sim.Start() || !selk.OpenPath(sim.linkPath(), 1) || !selk.Setup()) {
        std::fprintf(stderr, "could not set up the session: %s\n", sim.startError().c_str());
        return 1;
    }
    FileOpe ope(selk, devices);
    CardSession session(&ope);
    CardLister lister(session);
    lister.StartListing();
    // The file entry can only be looked up with FindCardEntry once the listing has succeeded.
    if (session.CardStatus != ST_OK) {
        std::fprintf(stderr, "listing failed: 0x%04X\n", session.CardStatus.load());
        return 1;
    }
    CardCopier copier(session);
    copier.CopyDest = pc + "/";
    // Runs one copy of MOVIE.MPG and returns its wall time. With stopAt above 0, a StopAtPercent
    // sink that sets copyCancel at that percentage is installed. copyCancel is cleared before and
    // after each run so that a stop cannot carry into the next run.
    auto copy = [&](int stopAt) {
        cardtest::StopAtPercent stop(session.flags.copyCancel, stopAt);
        session.progressSink = stopAt > 0 ? &stop : nullptr;
        session.flags.copyCancel = false;
        copier.BuildCopyList({session.folders.FindCardEntry("\\MOVIE.MPG")}, "");
        const double t0 = Seconds(CLOCK_MONOTONIC);
        copier.StartCopy();
        const double t = Seconds(CLOCK_MONOTONIC) - t0;
        session.progressSink = nullptr;
        session.flags.copyCancel = false;
        return t;
    };
    const double whole = copy(0);
    const bool wholeOk = session.CardStatus == ST_OK;
    // The PC copy is removed so that the stopped run starts from zero and leaves only its own
    // partial file for the resume.
    fs::remove(pc + "/MOVIE.MPG");
    const double stopped = copy(50);
    // The stopped run must end with ST_ABORT, not ST_OK.
    const bool stoppedOk = session.CardStatus == ST_ABORT;
    const double resumed = copy(0);
    // resumedFrom above zero shows that the last run continued the partial file instead of copying
    // the whole file again.
    const bool resumedOk = session.CardStatus == ST_OK && copier.Copied.size() == 1 && copier.Copied[0].resumedFrom > 0;
    std::ifstream in(pc + "/MOVIE.MPG", std::ios::binary);
    const std::vector<char> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool same = got == content;
    // A resume from half the file should take about half the whole copy's time; the printed goal
    // is 0.55 or less.
    const double ratio = resumed / whole;
    std::printf("resume file    %u bytes at %d bit/s, stopped at 50 %% (%s)\n", kFileSize, devices.TransferRate(),
                wholeOk && stoppedOk && resumedOk && same ? "content verified" : "FAILED");
    std::printf("whole copy     %.3f s\n", whole);
    std::printf("stopped run    %.3f s, resumed from %llu bytes\n", stopped,
                static_cast<unsigned long long>(copier.Copied.empty() ? 0 : copier.Copied[0].resumedFrom));
    std::printf("resumed run    %.3f s = %.3f of the whole copy (goal <= 0.55)\n", resumed, ratio);
    return wholeOk && stoppedOk && resumedOk && same ? 0 : 1;
}

}  // namespace

int main()
{
    constexpr uint32_t kFileSize = 256 * 1024;
    constexpr uint32_t kBlock = 4096;
    constexpr int kRate = 115200;

    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created directory's path.
    char tmpl[] = "/tmp/readbench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string card = std::string(tmpl) + "/card";
    fs::create_directories(card);
    std::vector<uint8_t> content(kFileSize);
    for (uint32_t i = 0; i < kFileSize; ++i)
        content[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    std::ofstream(card + "/BENCH.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), kFileSize);

    int rc = 0;
    {
        selksim::SelkSimProcess sim({"--device", "id=1,card=" + card}, /*pacing=*/true);
        Selection devices;
        CSelkIO selk;
        FileOpe ope(selk, devices);
        const std::atomic<bool> stop{false};
        if (!sim.Start() || !selk.OpenPath(sim.linkPath(), 1) || !selk.Setup() ||
            !CardLink::EnterTransfer(ope, kRate, stop).ok()) {
            std::fprintf(stderr, "could not set up the session: %s\n", sim.startError().c_str());
            rc = 1;
        } else {
            // One spare block keeps a full-block read that starts near the end of the file inside
            // the buffer.
            std::vector<uint8_t> image(kFileSize + kBlock);
            const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
            uint32_t handle = 0;
            // handle stays 0 if the open fails, and then neither the read loop nor Close runs.
            ope.Open("M:\\BENCH.BIN", kOpenRead, handle);
            uint32_t at = 0;
            while (handle != 0 && at < kFileSize) {
                uint32_t n = 0;
                // The loop stops on a failed read or on one that returned 0 bytes. at then stays
                // below kFileSize, and the content check fails.
                if (!ope.Read(handle, image.data(), at, kBlock, n) || n == 0)
                    break;
                at += n;
            }
            if (handle != 0)
                ope.Close(handle);
            const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
            const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
            // Leaving transfer mode happens after the clocks are read, so it is not part of the
            // measured time.
            ope.LeaveTransferMode();

            const bool same = at == kFileSize && std::equal(content.begin(), content.end(), image.begin());
            // Counts 11 bit times per byte: 262144 * 11 / 115200 gives about 25.03 s as the
            // fastest possible time.
            const double lineLimit = static_cast<double>(kFileSize) * 11.0 / kRate;  // seconds
            // The measured time is compared against the line limit; the printed goal is a ratio of
            // 0.97 or more.
            const double ratio = lineLimit / wall;
            const double share = cpu / wall;
            std::printf("file           %u bytes in %u-byte blocks at %d bit/s (%s)\n", kFileSize, kBlock, kRate,
                        same ? "content verified" : "CONTENT MISMATCH");
            std::printf("time           %.3f s (line-rate limit %.3f s)\n", wall, lineLimit);
            std::printf("throughput     %.0f bytes/s\n", kFileSize / wall);
            std::printf("ratio to line  %.3f (goal >= 0.97)\n", ratio);
            std::printf("PC cpu time    %.1f ms = %.2f %% of wall (goal <= 5 %%)\n", cpu * 1000, share * 100);
            if (!same)
                rc = 1;
        }
    }
    // The resume bench runs only when the read bench set up and verified its content.
    if (rc == 0)
        rc = ResumeBench(tmpl);
    // The temporary tree is removed whatever rc is.
    fs::remove_all(tmpl);
    return rc;
}
