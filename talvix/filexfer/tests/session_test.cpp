// Whole card sessions through the emulator at 115200 bit/s.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <termios.h>

#include "platform/Cp932.h"
#include "platform/FileTime.h"
#include "platform/Tick.h"
#include "talvix/filexfer/FileOpe.h"
#include "tools/selksim/testing/SelkSimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace talvix;
using selksim::SelkSimProcess;

namespace {

// Runs whole card sessions against the selksim emulator, started as a child process. Each test's
// Start rebuilds a card folder with known files, launches the emulator with one card device and
// opens the SELK link. FileOpe is then driven through entering transfer mode, listing, reading,
// writing, managing files and leaving. Selection gives FileOpe the device ID, device count and
// rate, and tests change these before calling it. Results are checked against the host folder
// behind the card, the emulator's logged frames and timings, and the line's termios settings,
// while emulator arguments inject faults and delays to exercise retries and recovery.
struct Selection : DeviceSelection {
    int id = 4, count = 1, rate = 115200;
    int CurrentDeviceID() const override { return id; }
    int DeviceCount() const override { return count; }
    int TransferRate() const override { return rate; }
};

// Deterministic content. The seed tells files apart, and the i >> 8 term changes the bytes from
// one 256-byte stretch to the next, so data read from a wrong offset differs. Example with seed 1:
// index 0 gives 1, and index 256 gives (33536 + 1) ^ 1 = 33536, whose low byte is 0.
std::vector<uint8_t> Pattern(size_t size, int seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 8));
    return bytes;
}

// An emulator with one card device (ID 4) whose card is a fresh folder.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test's files live under this temporary folder; Start creates the card folder
        // inside it.
        top = tmp_.path();
        ASSERT_FALSE(top.empty());
        card = top + "/card";
    }
    void TearDown() override
    {
        // The link is closed before the emulator process goes away.
        selk.Close();
        sim.reset();
    }

    // Each call stops any running emulator and rebuilds the card from scratch, so tests that loop
    // over cases start every case from the same files. `extra` is appended to the emulator
    // arguments, and `device` describes the card device before its card folder is added. An ASSERT
    // failure here only returns from Start, not from the test.
    void Start(std::vector<std::string> extra = {}, const std::string& device = "id=4,name=CAM")
    {
        selk.Close();
        sim.reset();
        fs::remove_all(card);
        fs::create_directories(card + "/DCIM/100CAM");
        suite_test::WriteFile(card + "/DCIM/100CAM/IMG_0001.JPG", Pattern(10000, 1));
        // Exactly three 4096-byte blocks, which the fault tests read as three READs.
        suite_test::WriteFile(card + "/DCIM/100CAM/IMG_0002.JPG", Pattern(4096 * 3, 2));
        // A long name with a space, which the card lists under its 8.3 alias.
        suite_test::WriteFile(card + "/My Photo.jpeg", Pattern(777, 3));
        suite_test::WriteFile(card + "/.hidden", Pattern(5, 4));
        suite_test::WriteFile(card + "/IO.SYS", Pattern(5, 5));
        suite_test::WriteFile(card + "/\u5199\u771F.jpg", Pattern(33, 6));  // a Japanese 8.3 name
        std::vector<std::string> args = {"--device", device + ",card=" + card};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SelkSimProcess>(args);
        ASSERT_TRUE(sim->Start()) << sim->startError();
        ASSERT_TRUE(selk.OpenPath(sim->linkPath(), 1));
        ASSERT_TRUE(selk.Setup());
    }

    // The usual way into a session: && stops at the first step that fails, and the rate comes from
    // Selection.
    bool Enter() { return ope.EnterTransferMode() && ope.SetTransferRate(devices.rate) && ope.GetStatus(); }

    // The file handle of an OPEN, 0 when not opened.
    uint32_t OpenHandle(const std::string& path, uint8_t mode)
    {
        // Open's outcome is ignored; a failed OPEN leaves 0 here, and callers test that instead.
        uint32_t handle = 0;
        ope.Open(path, mode, handle);
        return handle;
    }

    // Every entry of a folder, as (name, attributes, size).
    std::vector<platform::FindData> List(const std::string& folder)
    {
        std::vector<platform::FindData> out;
        platform::FindData fd;
        int h = 0;
        // FindFirst's result is ignored; a zero handle means nothing was found and no search needs
        // closing.
        ope.FindFirst(0, folder + "\\*.*", &fd, h);
        if (h == 0)
            return out;
        out.push_back(fd);
        for (;;) {
            bool found = false;
            // Stops on a failed FIND NEXT as well as at the end of the folder, so a broken search
            // returns what was listed up to that point.
            if (!ope.FindNext(h, &fd, found) || !found)
                break;
            out.push_back(fd);
        }
        ope.FindClose(h);
        return out;
    }

    std::vector<uint8_t> ReadCardFile(const std::string& path, uint32_t size, uint32_t block)
    {
        const uint32_t h = OpenHandle(path, kOpenRead);
        if (h == 0)
            return {};
        // Leaves room for a whole block requested at the last offset below size.
        std::vector<uint8_t> image(size + block);
        uint32_t at = 0;
        while (at < size) {
            uint32_t n = 0;
            // A failed or empty READ ends the loop; the image is then cut to the bytes received,
            // so a short file shows as a mismatch.
            if (!ope.Read(h, image.data(), at, block, n) || n == 0)
                break;
            at += n;
        }
        ope.Close(h);
        image.resize(at);
        return image;
    }

    std::unique_ptr<SelkSimProcess> sim;
    suite_test::TempDir tmp_{"cardsession"};
    std::string top, card;
    Selection devices;
    CSelkIO selk;
    // Declared after selk and devices, which it is built from; members are initialised in
    // declaration order.
    FileOpe ope{selk, devices};
};

}  // namespace

TEST_F(Session, EndToEndAt115200)
{
    Start();
    ASSERT_TRUE(ope.EnterTransferMode());
    // In transfer mode the link's read timeout is 2000 ms, and it returns to 80 ms on leaving.
    EXPECT_EQ(selk.readTimeoutConstant(), 2000);
    ASSERT_TRUE(ope.SetTransferRate(115200));
    termios t{};
    ASSERT_EQ(tcgetattr(selk.fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    ASSERT_TRUE(ope.GetStatus());
    // Either of the two low bits of status byte 1 marks a usable card, as
    // CardStatesFromTheStatusBytes checks case by case.
    EXPECT_NE(ope.status()[1] & 0x03, 0);
    EXPECT_EQ(FileOpe::BlockSizeFromStatus(ope.status()[3]), 4096);
    ASSERT_TRUE(ope.GetVolume());
    EXPECT_EQ(ope.VolumeLabel(), "SIMCARD");

    // The root: the label, hidden and system entries, 8.3 names.
    auto root = List("M:");
    // Keyed by name, so the checks below find entries wherever the listing puts them.
    std::map<std::string, uint32_t> attrs;
    for (const auto& e : root)
        attrs[e.cFileName] = e.dwFileAttributes;
    // These are DOS attribute bits: 0x08 volume label, 0x10 folder, 0x20 archive, 0x04 system,
    // 0x02 hidden.
    EXPECT_EQ(attrs["SIMCARD"], 0x08u);
    EXPECT_EQ(attrs["DCIM"], 0x10u);
    EXPECT_EQ(attrs["MYPHOT~1.JPG"], 0x20u);
    EXPECT_EQ(attrs["IO.SYS"] & 0x04, 0x04u);
    bool hiddenSeen = false;
    for (const auto& [name, a] : attrs)
        hiddenSeen |= (a & 0x02) != 0;
    EXPECT_TRUE(hiddenSeen);
    // Unlike a subfolder, the root lists no dot entries.
    EXPECT_EQ(attrs.count("."), 0u);

    // A subfolder starts with "." and "..".
    auto sub = List("M:\\DCIM\\100CAM");
    ASSERT_EQ(sub.size(), 4u);
    EXPECT_EQ(sub[0].cFileName, ".");
    EXPECT_EQ(sub[1].cFileName, "..");
    EXPECT_EQ(sub[2].cFileName, "IMG_0001.JPG");
    EXPECT_EQ(sub[2].nFileSizeLow, 10000u);
    // Its time is the host file's, as local time.
    struct stat st {};
    ASSERT_EQ(stat((card + "/DCIM/100CAM/IMG_0001.JPG").c_str(), &st), 0);
    platform::FileTime utc, local;
    ASSERT_TRUE(platform::TimespecToFileTime(st.st_mtim, utc));
    ASSERT_TRUE(platform::FileTimeToLocalFileTime(utc, local));
    // Allows the listed time to trail the host's by up to two seconds, the granularity of DOS
    // times.
    EXPECT_LE(local.ticks - sub[2].ftLastWriteTime.ticks, 2 * platform::kFileTimeTicksPerSecond);

    // Read at several block sizes.
    for (uint32_t block : {64u, 512u, 2048u, 4096u})
        EXPECT_EQ(ReadCardFile("M:\\DCIM\\100CAM\\IMG_0001.JPG", 10000, block), Pattern(10000, 1)) << block;
    // The long-named file is read by its 8.3 alias. No block size above divides 10000, so each of
    // those reads ends on a partial block; 4096-byte blocks, for example, give 4096, 4096 and
    // 1808.
    EXPECT_EQ(ReadCardFile("M:\\MYPHOT~1.JPG", 777, 4096), Pattern(777, 3));

    // Write a file in 2048-byte blocks and date it.
    const auto data = Pattern(5000, 9);
    const uint32_t h = OpenHandle("M:\\DCIM\\NEW.JPG", kOpenWrite);
    ASSERT_NE(h, 0u);
    // WRITE BEGIN announces the whole size; the 5000 bytes then go out as 2048, 2048 and 904.
    ASSERT_TRUE(ope.WriteBegin(h, 0, static_cast<uint32_t>(data.size())));
    for (uint32_t at = 0; at < data.size(); at += 2048) {
        const uint32_t n = std::min<uint32_t>(2048, static_cast<uint32_t>(data.size()) - at);
        ASSERT_TRUE(ope.WriteData(at, n, data.data() + at));
    }
    ASSERT_TRUE(ope.Close(h));
    // DOS packing: the date keeps years since 1980 from bit 9, the month from bit 5 and the day
    // below, so 43, 2, 14 is 14 February 2023. The time keeps the hour from bit 11 and the minute
    // from bit 5, giving 12:30.
    const DosDateTime when{static_cast<uint16_t>((43 << 9) | (2 << 5) | 14),
                           static_cast<uint16_t>((12 << 11) | (30 << 5))};
    ASSERT_TRUE(ope.SetDateTime("M:\\DCIM\\NEW.JPG", when, when, when));
    EXPECT_EQ(suite_test::ReadBytes(card + "/DCIM/NEW.JPG"), data);
    for (const auto& e : List("M:\\DCIM"))
        if (e.cFileName == "NEW.JPG") {
            platform::SystemTime s;
            ASSERT_TRUE(platform::FileTimeToSystemTime(e.ftLastWriteTime, s));
            EXPECT_EQ(s.wYear, 2023);
            EXPECT_EQ(s.wMonth, 2);
            EXPECT_EQ(s.wDay, 14);
            EXPECT_EQ(s.wHour, 12);
            EXPECT_EQ(s.wMinute, 30);
        }

    // Rename, attributes, delete, make a folder.
    ASSERT_TRUE(ope.Rename("M:\\DCIM\\NEW.JPG", "M:\\DCIM\\OLD.JPG"));
    EXPECT_TRUE(fs::exists(card + "/DCIM/OLD.JPG"));
    ASSERT_TRUE(ope.SetAttributes(0x01, "M:\\DCIM\\OLD.JPG"));
    // The read-only bit (0x01) makes DELETE fail; setting the attributes to the archive bit alone
    // clears it.
    EXPECT_FALSE(ope.Delete("M:\\DCIM\\OLD.JPG"));  // read-only
    ASSERT_TRUE(ope.SetAttributes(0x20, "M:\\DCIM\\OLD.JPG"));
    ASSERT_TRUE(ope.Delete("M:\\DCIM\\OLD.JPG"));
    EXPECT_FALSE(fs::exists(card + "/DCIM/OLD.JPG"));
    ASSERT_TRUE(ope.MakeDir("M:\\NEWDIR"));
    EXPECT_TRUE(fs::is_directory(card + "/NEWDIR"));
    // A second MAKE DIR of an existing folder fails.
    EXPECT_FALSE(ope.MakeDir("M:\\NEWDIR"));
    EXPECT_FALSE(ope.Delete("M:\\DCIM"));  // not empty
    uint32_t free[4];
    ASSERT_TRUE(ope.GetFreeSpace(free));
    // The emulated card's free-space words must come out of FreeBytes as 1000 × 8 × 512 =
    // 4,096,000 bytes.
    EXPECT_EQ(FileOpe::FreeBytes(free), 1000u * 8u * 512u);

    // Japanese names travel as CP932 bytes both ways.
    const std::string photo = platform::ToCp932("\u5199\u771F") + ".JPG";
    // The root listing taken earlier must show the Japanese name as CP932 bytes, and the same
    // bytes open the file.
    bool photoSeen = false;
    for (const auto& e : root)
        photoSeen |= e.cFileName == photo;
    EXPECT_TRUE(photoSeen);
    EXPECT_EQ(ReadCardFile("M:\\" + photo, 33, 4096), Pattern(33, 6));
    // A name created from the PC side in CP932 arrives on the host as UTF-8.
    const std::string fresh = platform::ToCp932("\u65B0\u898F") + ".TXT";
    const uint32_t h2 = OpenHandle("M:\\" + fresh, kOpenWrite);
    ASSERT_NE(h2, 0u);
    ASSERT_TRUE(ope.Close(h2));
    EXPECT_TRUE(fs::exists(card + "/\u65B0\u898F.TXT"));

    // Paths that would leave the card are refused.
    EXPECT_FALSE(ope.MakeDir("M:\\..\\ESCAPE"));
    // A path climbing out with ".." must fail and create nothing beside the card folder.
    EXPECT_FALSE(fs::exists(top + "/ESCAPE"));

    // Leaving restores 9600 bit/s and the 80 ms SELK timeout.
    ASSERT_TRUE(ope.LeaveTransferMode());
    ASSERT_EQ(tcgetattr(selk.fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(selk.readTimeoutConstant(), 80);
    // Back in SELK mode: the device answers device commands again.
    const uint8_t sense[7] = {0x7C, 0x4E, 0x20, 0, 0, 0, 0};
    // A SELK command to device 4 must get a reply once the session is over.
    selk.SetCommand(4, sense);
    EXPECT_TRUE(selk.TransactRetry(2));
    // Gives the emulator time to log any stray bytes before its garbage and noise frames are
    // checked.
    usleep(20000);
    EXPECT_TRUE(sim->Frames("pc", "garbage").empty());
    EXPECT_TRUE(sim->Frames("pc", "noise").empty());
}

// The switch into file-transfer mode and back, as bytes on the line and with
// its spacing: the broadcast holds the next command back 80 ms, and the first
// file-transfer request follows "|p" only after the 50 ms settling wait.
TEST_F(Session, ModeSwitchPutsTheseBytesOnTheLine)
{
    Start();
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(ope.LeaveTransferMode());
    // Waits up to 20 s for three SELK frames from the PC, then compares the exact byte sequences
    // of both protocols.
    EXPECT_TRUE(sim->WaitForFrames(3, std::chrono::seconds(20), "pc", "selk"));
    EXPECT_EQ(sim->Frames("pc", "selk"),
              (std::vector<std::string>{"FF FF 04 7C 56 70 00 00 00 00 3C", "FF FF 7F 7C 4F 03 00 00 00 00 35",
                                        "FF FF 04 7C 70 53 58 46 50 31 20"}));
    EXPECT_EQ(sim->Frames("pc", "xfer"),
              (std::vector<std::string>{"16 13 04 00 00 C2 01 00 03 F3", "16 11 00 00 03 2A", "16 1B 00 00 03 34"}));
    // Timestamps of every PC-sent log entry in log order, which here are the three SELK and three
    // transfer frames.
    std::vector<long long> times;
    for (const auto& e : sim->ReadLog())
        if (e.dir == "pc")
            times.push_back(e.t);
    ASSERT_EQ(times.size(), 6u);
    // Lower bounds with room for a busy machine; without the waits these
    // gaps are a few milliseconds.
    EXPECT_GE(times[2] - times[1], 60);  // after the broadcast: 80 ms
    EXPECT_GE(times[3] - times[2], 35);  // after "|p": 50 ms
    // Nothing else went out: no stray byte, nothing at the wrong speed.
    EXPECT_TRUE(sim->Frames("pc", "garbage").empty());
    EXPECT_TRUE(sim->Frames("pc", "noise").empty());
}

TEST_F(Session, EnterFailsForADeviceWithoutCard)
{
    // Adds device 6, which has no card folder.
    Start({"--device", "id=6"});
    devices.id = 6;
    EXPECT_FALSE(ope.EnterTransferMode());
    // A refused entry leaves the link at the SELK timeout.
    EXPECT_EQ(selk.readTimeoutConstant(), 80);
    devices.id = 9;  // nobody
    EXPECT_FALSE(ope.EnterTransferMode());
}

TEST_F(Session, LeavingWithTwoDevicesWaitsSixSeconds)
{
    Start({"--device", "id=6"});
    // With FileOpe told there are two devices, LeaveTransferMode must take at least 6 s by the
    // tick counter.
    devices.count = 2;
    ASSERT_TRUE(Enter());
    const uint32_t start = platform::GetTickCount();
    EXPECT_TRUE(ope.LeaveTransferMode());
    EXPECT_GE(platform::TicksSince(start), 6000u);
}

TEST_F(Session, CardStatesFromTheStatusBytes)
{
    struct Case {
        const char* status;
        bool cardUsable;
        int block;
    } cases[] = {{"00000028", false, 1024}, {"00010029", true, 4096}, {"00050041", true, 4096},
                 {"00010006", true, 128},   {"00010000", true, 0},    {"00010101", true, 4096}};
    for (const Case& c : cases) {
        // Each case restarts the emulator with the given status bytes, so every case begins on a
        // fresh card.
        Start({}, std::string("id=4,status=") + c.status);
        ASSERT_TRUE(Enter()) << c.status;
        EXPECT_EQ((ope.status()[1] & 0x03) != 0, c.cardUsable) << c.status;
        EXPECT_EQ(FileOpe::BlockSizeFromStatus(ope.status()[3]), c.block) << c.status;
        // An unusable card refuses FIND FIRST and gives no handle.
        if (!c.cardUsable) {
            platform::FindData fd;
            int handle = 0;
            EXPECT_FALSE(ope.FindFirst(0, "M:\\*.*", &fd, handle));
            EXPECT_EQ(handle, 0);
        }
        if (ope.status()[2] != 0) {  // unformatted: nothing to list until formatted
            platform::FindData fd;
            int handle = 0;
            EXPECT_FALSE(ope.FindFirst(0, "M:\\*.*", &fd, handle));
            EXPECT_EQ(handle, 0);
            // After FORMAT the status no longer reports the card unformatted, and the card folder
            // is empty, with Start's files gone.
            EXPECT_TRUE(ope.Format());
            EXPECT_TRUE(ope.GetStatus());
            EXPECT_EQ(ope.status()[2], 0);
            EXPECT_TRUE(fs::is_empty(card));
        }
        if (ope.status()[1] & 0x04) {  // locked
            EXPECT_FALSE(ope.MakeDir("M:\\X"));
        }
        EXPECT_TRUE(ope.LeaveTransferMode());
        selk.Close();
    }
}

TEST_F(Session, InjectedFaultsAreSurvivedThroughTheRetries)
{
    // Each fault hits the 2nd READ reply once; the read still completes.
    const char* faults[] = {"corrupt,cmd=0x3F,nth=2",      "drop,cmd=0x3F,nth=2",       "cut,cmd=0x3F,nth=2,arg=100",
                            "refuse,cmd=0x3F,nth=2,arg=1", "long,cmd=0x3F,nth=2,arg=3", "badheader,cmd=0x3F,nth=2"};
    for (const char* fault : faults) {
        // The second READ reply of the three-block file is the middle block; the read must still
        // return all 12288 bytes unchanged.
        Start({"--fault", fault});
        ASSERT_TRUE(Enter()) << fault;
        EXPECT_EQ(ReadCardFile("M:\\DCIM\\100CAM\\IMG_0002.JPG", 4096 * 3, 4096), Pattern(4096 * 3, 2)) << fault;
        EXPECT_TRUE(ope.LeaveTransferMode()) << fault;
        selk.Close();
    }
}

// A device that answers WRITE DATA more than 2 s late, once or a few times
// in a row: a late reply never stands in for another block's, so the write
// either reports success with the card file exactly as sent, or fails; and
// the device is usable afterwards.
TEST_F(Session, LateWriteDataRepliesNeverCorruptTheFile)
{
    // 12388 bytes, sent as six 2048-byte WRITE DATA blocks and one of 100. Each fault delays a
    // reply past the 2000 ms transfer-mode timeout.
    const std::vector<uint8_t> data = Pattern(2048 * 6 + 100, 9);
    struct Case {
        const char* fault;
        bool mustSucceed;  // the retries cover it
    } cases[] = {
        {"delay,proto=xfer,cmd=0xC0,nth=3,count=1,arg=2100", true},
        {"delay,proto=xfer,cmd=0xC0,nth=2,count=2,arg=2600", true},
        {"delay,proto=xfer,cmd=0xC0,nth=5,count=1,arg=3000", true},
        {"delay,proto=xfer,cmd=0xC0,nth=3,count=3,arg=2100", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Start({"--fault", c.fault});
        ASSERT_TRUE(Enter());
        const uint32_t handle = OpenHandle("M:\\NEW.BIN", kOpenWrite);
        ASSERT_NE(handle, 0u);
        bool ok = ope.WriteBegin(handle, 0, static_cast<uint32_t>(data.size())).ok();
        for (uint32_t at = 0; ok && at < data.size(); at += 2048) {
            const uint32_t n = std::min<uint32_t>(2048, static_cast<uint32_t>(data.size()) - at);
            ok = ope.WriteData(at, n, data.data() + at).ok();
        }
        // Close comes first in the &&, so the handle is closed even after a failed write.
        ok = ope.Close(handle).ok() && ok;
        EXPECT_TRUE(ope.LeaveTransferMode());
        // A write reported as successful must have put exactly these bytes on the card.
        if (ok) {
            EXPECT_EQ(suite_test::ReadBytes(card + "/NEW.BIN"), data);
        }
        if (c.mustSucceed) {
            EXPECT_TRUE(ok);
        }
        // Whatever the outcome, a new session must still open and close.
        ASSERT_TRUE(Enter());
        EXPECT_TRUE(ope.LeaveTransferMode());
    }
}

TEST_F(Session, FinalRefusalAndAClosedLineEndOperations)
{
    {
        Start({"--fault", "refuse,cmd=0x3D,arg=5"});
        ASSERT_TRUE(Enter());
        const uint32_t start = platform::GetTickCount();
        // Starts nonzero to show that a failed Open writes 0.
        uint32_t handle = 1;
        const XferOutcome opened = ope.Open("M:\\DCIM\\100CAM\\IMG_0001.JPG", kOpenRead, handle);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(opened.status, 0x3D01u);
        EXPECT_EQ(opened.deviceError, 0);  // a refusal frame, not an OPEN error byte
        EXPECT_FALSE(opened.replyLost);
        EXPECT_LT(platform::TicksSince(start), 1000u);  // no retries
        EXPECT_TRUE(ope.LeaveTransferMode());
        selk.Close();
    }
    {
        // The emulator closes the line at command 0x11; Enter() is split up here so that GetStatus
        // alone meets the closed line.
        Start({"--fault", "close,cmd=0x11"});
        ASSERT_TRUE(ope.EnterTransferMode());
        ASSERT_TRUE(ope.SetTransferRate(115200));
        const uint32_t start = platform::GetTickCount();
        EXPECT_FALSE(ope.GetStatus());
        EXPECT_NE(ope.fileIO().lastResult(), XFER_OK);
        EXPECT_LT(platform::TicksSince(start), 8000u);
    }
}

// The emulator is killed in the middle of a card session: every operation
// fails with a result code, within the retry and recovery limits.
TEST_F(Session, VanishedDeviceMidSessionGivesFailuresWithoutHanging)
{
    Start();
    ASSERT_TRUE(Enter());
    // One attempt per request keeps the failing calls within the time bound checked below.
    ope.SetAttemptCount(1);
    sim->Kill();
    const uint32_t start = platform::GetTickCount();
    EXPECT_FALSE(ope.GetStatus());
    EXPECT_NE(ope.fileIO().lastResult(), XFER_OK);
    // A failed GetStatus leaves all four status bytes zero.
    EXPECT_EQ(ope.status(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(ope.LeaveTransferMode());  // END goes unanswered three times
    EXPECT_LT(platform::TicksSince(start), 9000u);
    // Even a failed leave puts the link back to the SELK timeout.
    EXPECT_EQ(selk.readTimeoutConstant(), 80);
    const uint8_t sense[7] = {0x7C, 0x4E, 0x20, 0, 0, 0, 0};
    selk.SetCommand(4, sense);
    const int result = selk.Transact();
    // With the emulator gone, the transaction ends in no reply or a write error instead of
    // hanging.
    EXPECT_TRUE(result == SELK_ERR_NOREPLY || result == SELK_ERR_WRITE) << result;
}
