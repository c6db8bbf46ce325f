// The emulator seen from the PC side of the line, through raw bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "testing/SelkSimProcess.h"
#include "tests/support/TempDir.h"

using selksim::SelkSimProcess;

namespace {

// Checksum of a device-control frame: the low 7 bits of minus the sum of bytes 0 to 9, so all 11
// bytes add up to a multiple of 128. Example: FF FF 01 7C 4E 20 and zeros sum to 745, 745 mod 128
// is 105, and 128 - 105 gives 0x17, the last byte in the log test.
uint8_t Sum(const std::vector<uint8_t>& f)
{
    unsigned s = 0;
    for (int i = 0; i < 10; ++i)
        s += f[i];
    return static_cast<uint8_t>((0u - s) & 0x7F);
}

// Builds the 11-byte request: FF FF, the ID, the command padded or cut to 7 bytes, then the
// checksum.
std::vector<uint8_t> Frame(int id, std::vector<uint8_t> cmd)
{
    std::vector<uint8_t> f = {0xFF, 0xFF, static_cast<uint8_t>(id)};
    cmd.resize(7);
    f.insert(f.end(), cmd.begin(), cmd.end());
    f.push_back(Sum(f));
    return f;
}

// A bare PC side: opens the link raw and exchanges bytes.
struct Pc {
    // Opened non-blocking and raw at 9600 bit/s, the speed the emulator answers at in
    // device-control mode; a failed open leaves fd at -1, which the tests check.
    explicit Pc(const std::string& path)
    {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            cfsetspeed(&t, B9600);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    ~Pc()
    {
        if (fd >= 0)
            close(fd);
    }
    // ASSERT_EQ inside a void helper only leaves this function; the calling test carries on,
    // marked as failed.
    void Send(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Returns once want bytes are in or the timeout has passed, so a short result means silence.
    // Because each read takes up to 64 bytes it can return more than want, and with want 0 it
    // returns at once, empty.
    std::vector<uint8_t> Receive(size_t want, int timeoutMs)
    {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < want) {
            uint8_t buf[64];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                out.insert(out.end(), buf, buf + n);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        }
        return out;
    }
    int fd = -1;
};

}  // namespace

TEST(SelkSimBus, AnswersItsDevicesAndNothingElse)
{
    SelkSimProcess sim({"--device", "id=5,name=CAM", "--device", "id=6,power=off"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    Pc pc(sim.linkPath());
    ASSERT_GE(pc.fd, 0);

    pc.Send(Frame(5, {0x7C, 0x4E, 0x20}));
    auto reply = pc.Receive(11, 1000);
    ASSERT_EQ(reply.size(), 11u);
    // A reply opens with 0xFC, byte 2 echoes the ID, byte 3 is 0x03 for accepted, byte 4 is the
    // power state, and byte 10 uses the same checksum as requests.
    EXPECT_EQ(reply[0], 0xFC);
    EXPECT_EQ(reply[2], 5);
    EXPECT_EQ(reply[3], 0x03);
    EXPECT_EQ(reply[4], 1);  // on
    EXPECT_EQ(reply[10], Sum(reply));

    pc.Send(Frame(6, {0x7C, 0x4E, 0x20}));
    reply = pc.Receive(11, 1000);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply[4], 0);  // off

    // Unknown command: refused with status 1.
    pc.Send(Frame(5, {0x12, 0x34}));
    reply = pc.Receive(11, 1000);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply[3], 0x01);

    // Absent IDs and broadcasts get no answer.
    for (int id : {9, 100, 127}) {
        pc.Send(Frame(id, {0x7C, 0x4E, 0x20}));
        // 150 ms without a byte counts as no answer.
        EXPECT_TRUE(pc.Receive(1, 150).empty()) << id;
    }
}

TEST(SelkSimBus, SkipsGarbageAndFindsTheNextFrame)
{
    SelkSimProcess sim({"--device", "id=5"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    Pc pc(sim.linkPath());
    // The stray FF FF 05 looks like the start of a frame; the emulator has to drop it and find the
    // FF FF of the real frame that follows.
    std::vector<uint8_t> bytes = {0x01, 0xFF, 0x02, 0xFF, 0xFF, 0x05};  // noise and a half frame
    auto good = Frame(5, {0x7C, 0x49});
    bytes.insert(bytes.end(), good.begin(), good.end());
    pc.Send(bytes);
    auto reply = pc.Receive(11, 1000);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply[2], 5);
    EXPECT_EQ(reply[3], 0x03);
    // A frame with a wrong checksum is ignored.
    auto bad = Frame(5, {0x7C, 0x49});
    // Flips the lowest bit of the checksum.
    bad[10] ^= 1;
    pc.Send(bad);
    EXPECT_TRUE(pc.Receive(1, 150).empty());
}

TEST(SelkSimBus, ChangesItsIdAndKeepsTheLineAcrossReopen)
{
    SelkSimProcess sim({"--device", "id=3"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    {
        Pc pc(sim.linkPath());
        // After this request the device answers to ID 7, as the end of the test shows.
        pc.Send(Frame(3, {0x7C, 0x41, 0x07}));
        ASSERT_EQ(pc.Receive(11, 1000).size(), 11u);
        termios t{};
        tcgetattr(pc.fd, &t);
        // Set on the PC's descriptor, which is then closed at the end of the block.
        cfsetspeed(&t, B19200);
        tcsetattr(pc.fd, TCSANOW, &t);
    }
    // The emulator holds the line: a second open sees the settings left.
    int fd = open(sim.linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    close(fd);
    // Pc sets 9600 again, so the frame below goes out at the speed the emulator expects.
    Pc pc(sim.linkPath());
    pc.Send(Frame(7, {0x7C, 0x4E, 0x20}));
    auto reply = pc.Receive(11, 1000);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply[2], 7);
}

TEST(SelkSimBus, LogsBothDirectionsAsJsonLines)
{
    SelkSimProcess sim({"--device", "id=1"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    Pc pc(sim.linkPath());
    pc.Send(Frame(1, {0x7C, 0x4E, 0x20}));
    ASSERT_EQ(pc.Receive(11, 1000).size(), 11u);
    // The emulator writes its log on its own time, so the test waits for the reply frame to be
    // logged before reading.
    EXPECT_TRUE(sim.WaitForFrames(1, std::chrono::seconds(20), "dev", "selk"));
    const auto sent = sim.Frames("pc", "selk");
    const auto answered = sim.Frames("dev", "selk");
    ASSERT_EQ(sent.size(), 1u);
    // Frames are logged as uppercase hex pairs separated by single spaces.
    EXPECT_EQ(sent[0], "FF FF 01 7C 4E 20 00 00 00 00 17");
    ASSERT_EQ(answered.size(), 1u);
    // Checksum 00: FC + FF + 01 + 03 + 01 is 512, a multiple of 128.
    EXPECT_EQ(answered[0], "FC FF 01 03 01 00 00 00 00 00 00");
}

TEST(SelkSimBus, PacesRepliesAtTheLineRate)
{
    SelkSimProcess sim({"--device", "id=1"}, /*pacing=*/true);
    ASSERT_TRUE(sim.Start()) << sim.startError();
    Pc pc(sim.linkPath());
    const auto start = std::chrono::steady_clock::now();
    pc.Send(Frame(1, {0x7C, 0x4E, 0x20}));
    ASSERT_EQ(pc.Receive(11, 1000).size(), 11u);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 11 bytes in and 11 out at 9600 bit/s, 11 bits a byte: about 25 ms.
    EXPECT_GE(took, 23);
}

TEST(SelkSimBus, CloseFaultEndsTheLine)
{
    // nth=2 lets the first status request be answered and turns the second reply into closing the
    // line.
    SelkSimProcess sim({"--device", "id=1", "--fault", "close,nth=2"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    Pc pc(sim.linkPath());
    pc.Send(Frame(1, {0x7C, 0x4E, 0x20}));
    ASSERT_EQ(pc.Receive(11, 1000).size(), 11u);
    pc.Send(Frame(1, {0x7C, 0x4E, 0x20}));
    EXPECT_TRUE(pc.Receive(11, 300).empty());
    EXPECT_TRUE(sim.WaitForExit());
    // Ending the line also removes the link the emulator made.
    EXPECT_FALSE(std::filesystem::exists(sim.linkPath()));
}

TEST(SelkSimBus, IgnoresAPcAtAnotherSpeed)
{
    SelkSimProcess sim({"--device", "id=1"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    Pc pc(sim.linkPath());
    termios t{};
    tcgetattr(pc.fd, &t);
    // Only the PC side changes speed; the emulator ignores bytes sent at a speed other than its
    // own, so nothing comes back.
    cfsetspeed(&t, B115200);
    tcsetattr(pc.fd, TCSANOW, &t);
    pc.Send(Frame(1, {0x7C, 0x4E, 0x20}));
    EXPECT_TRUE(pc.Receive(1, 200).empty());
}

TEST(SelkSimBus, BadCommandLineIsReported)
{
    // An ID of 500 is refused by the option parser, and its message reaches startError through the
    // captured stderr.
    SelkSimProcess sim({"--device", "id=500"});
    EXPECT_FALSE(sim.Start());
    EXPECT_NE(sim.startError().find("bad device option"), std::string::npos) << sim.startError();
}

namespace {

// Reads two hex digits at every third character, so "FF 04" gives FF and 04; a trailing lone digit
// is ignored.
std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

void SetSpeed(int fd, speed_t speed)
{
    termios t{};
    tcgetattr(fd, &t);
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

// The device side of the mode switch and of the file-transfer frames, byte
// for byte, with frames written out by hand rather than by any client code.
TEST(SelkSimBus, PlaysTheModeSwitchAndTransferFramesByteForByte)
{
    const suite_test::TempDir tmp("simswitch");
    const std::string card = tmp.path();
    ASSERT_FALSE(card.empty());
    {
        SelkSimProcess sim({"--device", "id=4,card=" + card});
        ASSERT_TRUE(sim.Start()) << sim.startError();
        Pc pc(sim.linkPath());
        ASSERT_GE(pc.fd, 0);

        // "|p" before the device was prepared: refused.
        pc.Send(Hex("FF FF 04 7C 70 53 58 46 50 31 20"));
        auto reply = pc.Receive(11, 1000);
        ASSERT_EQ(reply.size(), 11u);
        EXPECT_EQ(reply[3], 0x01);

        pc.Send(Hex("FF FF 04 7C 56 70 00 00 00 00 3C"));  // "|Vp"
        reply = pc.Receive(11, 1000);
        ASSERT_EQ(reply.size(), 11u);
        EXPECT_EQ(reply[3], 0x03);
        // Sent to ID 0x7F; like the other broadcasts it gets no reply, so only silence is checked.
        pc.Send(Hex("FF FF 7F 7C 4F 03 00 00 00 00 35"));  // "|O" 03 to everyone
        EXPECT_TRUE(pc.Receive(1, 150).empty());
        pc.Send(Hex("FF FF 04 7C 70 53 58 46 50 31 20"));  // "|p" SXFP1
        reply = pc.Receive(11, 1000);
        ASSERT_EQ(reply.size(), 11u);
        EXPECT_EQ(reply[3], 0x03);

        // File-transfer frames at 9600 bit/s.
        pc.Send(Hex("16 00 00 00 03 19"));  // NOP
        // A file-transfer frame is 0x16, the code, a 16-bit little-endian payload length, the
        // payload, 0x03 and a one-byte sum of everything before it; 16 06 00 00 03 1F is a bare
        // reply with code 06.
        EXPECT_EQ(pc.Receive(6, 1000), Hex("16 06 00 00 03 1F"));
        pc.Send(Hex("16 11 00 00 03 2A"));  // GET STATUS
        // The payload 00 01 00 01 is the default status in DeviceSetup.
        EXPECT_EQ(pc.Receive(10, 1000), Hex("16 06 04 00 00 01 00 01 03 25"));
        // The right sum here is 0x2A, so 0x2B makes the frame invalid.
        pc.Send(Hex("16 11 00 00 03 2B"));  // wrong sum: ignored
        EXPECT_TRUE(pc.Receive(1, 700).empty());
        // The payload 00 C2 01 00, read as a little-endian 32-bit number, is 0x0001C200, that is
        // 115200; the acknowledgement still comes at 9600, and only then does the PC switch.
        pc.Send(Hex("16 13 04 00 00 C2 01 00 03 F3"));  // SET RATE 115200, answered at 9600
        EXPECT_EQ(pc.Receive(6, 1000), Hex("16 06 00 00 03 1F"));
        SetSpeed(pc.fd, B115200);
        pc.Send(Hex("16 00 00 00 03 19"));
        EXPECT_EQ(pc.Receive(6, 1000), Hex("16 06 00 00 03 1F"));
        pc.Send(Hex("16 1B 00 00 03 34"));  // END
        EXPECT_EQ(pc.Receive(6, 1000), Hex("16 06 00 00 03 1F"));

        // Back in device-control mode at 9600 bit/s.
        SetSpeed(pc.fd, B9600);
        pc.Send(Hex("FF FF 04 7C 4E 20 00 00 00 00 14"));  // "|N "
        // Checksum 7D: FC + FF + 04 + 03 + 01 is 515, 515 mod 128 is 3, and 128 - 3 is 125.
        EXPECT_EQ(pc.Receive(11, 1000), Hex("FC FF 04 03 01 00 00 00 00 00 7D"));
    }
}

// The link path may hold a stale link from an earlier run, which is replaced;
// anything else there is left alone and the emulator does not start.
TEST(SelkSimBus, ReplacesAStaleLinkButNeverAFile)
{
    {
        SelkSimProcess sim({"--device", "id=1"});
        {
            // A regular file sits where the link should go.
            std::ofstream(sim.linkPath()) << "keep me";
        }
        EXPECT_FALSE(sim.Start());
        EXPECT_NE(sim.startError().find("not a link"), std::string::npos) << sim.startError();
        std::ifstream in(sim.linkPath());
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "keep me");
    }
    {
        SelkSimProcess sim({"--device", "id=1"});
        // A dangling symbolic link plays the stale link; the emulator replaces it and starts.
        ASSERT_EQ(symlink("/nonexistent/pts/99", sim.linkPath().c_str()), 0);
        ASSERT_TRUE(sim.Start()) << sim.startError();
        Pc pc(sim.linkPath());
        pc.Send(Frame(1, {0x7C, 0x4E, 0x20}));
        EXPECT_EQ(pc.Receive(11, 1000).size(), 11u);
    }
}

namespace {

// A file-transfer frame written out by the test itself.
std::vector<uint8_t> XFrame(uint8_t code, const std::vector<uint8_t>& payload)
{
    // Builds a file-transfer frame: 0x16, the code, the payload length low byte then high byte,
    // the payload, 0x03, and the low 8 bits of the sum of all those bytes. Example: code 00 with
    // no payload gives 16 00 00 00 03 19, since 0x16 + 0x03 is 0x19.
    std::vector<uint8_t> f = {0x16, code, static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x03);
    unsigned sum = 0;
    for (uint8_t b : f)
        sum += b;
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

// Little-endian, so 2000 gives D0 07 00 00.
std::vector<uint8_t> U32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool FrameIsSound(const std::vector<uint8_t>& f)
{
    // A frame is sound when it starts with 0x16, its size is the stated length plus 6 (4 head
    // bytes, 0x03 and the sum), the byte before the last is 0x03, and the last byte equals the low
    // 8 bits of the sum of all the others.
    if (f.size() < 6 || f[0] != 0x16 || f.size() != size_t(f[2] | f[3] << 8) + 6u || f[f.size() - 2] != 0x03)
        return false;
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        sum += f[i];
    return static_cast<uint8_t>(sum) == f.back();
}

// A card with one 3000-byte file A.BIN of a known pattern, a device switched
// into file-transfer mode at 9600 bit/s, and the PC side of its line.
struct TransferLine {
    // If the emulator does not start, pc stays null and ready stays false; every test checks ready
    // before using pc.
    explicit TransferLine(const std::vector<std::string>& extra, const std::string& deviceExtra = {}) : tmp("simfaults")
    {
        data.resize(3000);
        // Byte i is (7i + i/251) mod 256; the i/251 term shifts the pattern so that it does not
        // simply repeat every 256 bytes.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + i / 251);
        std::ofstream(tmp.path() + "/A.BIN", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // deviceExtra is appended to the device option, as in ",echo=off".
        std::vector<std::string> args = {"--device", "id=4,card=" + tmp.path() + deviceExtra};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SelkSimProcess>(args);
        if (!sim->Start())
            return;
        pc = std::make_unique<Pc>(sim->linkPath());
        pc->Send(Hex("FF FF 04 7C 56 70 00 00 00 00 3C"));
        pc->Receive(11, 1000);
        // The broadcast gets no reply, so nothing is read after it; only the 11-byte reply to "|p"
        // marks the line ready.
        pc->Send(Hex("FF FF 7F 7C 4F 03 00 00 00 00 35"));
        pc->Send(Hex("FF FF 04 7C 70 53 58 46 50 31 20"));
        ready = pc->Receive(11, 1000).size() == 11;
    }
    // Sends a request and returns the reply frame (one frame's worth).
    std::vector<uint8_t> Ask(uint8_t command, const std::vector<uint8_t>& payload, int timeoutMs = 2000)
    {
        pc->Send(XFrame(command, payload));
        // The 4-byte head gives the payload length, and length + 2 more bytes (0x03 and the sum)
        // complete the frame; a short head is returned as it is.
        auto head = pc->Receive(4, timeoutMs);
        if (head.size() < 4)
            return head;
        auto rest = pc->Receive(size_t(head[2] | head[3] << 8) + 2, timeoutMs);
        return Cat(head, rest);
    }
    uint32_t OpenFile(uint8_t mode)
    {
        const std::string path = "M:\\A.BIN";
        // Request 0x3D carries 00, the mode byte, then the path.
        auto reply = Ask(0x3D, Cat({0x00, mode}, std::vector<uint8_t>(path.begin(), path.end())));
        // A good reply is 11 bytes: 6 framing bytes around a 5-byte payload of status 0 and the
        // 32-bit handle. A result of 0 stands for failure.
        if (reply.size() != 11 || reply[4] != 0)
            return 0;
        // The uint32_t cast on the top byte keeps the shift by 24 out of int's sign bit.
        return reply[5] | reply[6] << 8 | reply[7] << 16 | uint32_t(reply[8]) << 24;
    }
    suite_test::TempDir tmp;
    std::vector<uint8_t> data;
    std::unique_ptr<SelkSimProcess> sim;
    std::unique_ptr<Pc> pc;
    bool ready = false;
};

// Bytes where two equally long runs differ, as (index, b - a).
std::vector<std::pair<size_t, int>> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<std::pair<size_t, int>> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            out.emplace_back(i, static_cast<int>(static_cast<uint8_t>(b[i] - a[i])));
    return out;
}

}  // namespace

// Noise on a READ reply: the frame still sums right, the head (offset and
// count) is untouched, and exactly two data bytes are off, one by +1 and one
// by -1. The same arg gives the same bytes.
TEST(SelkSimFaults, NoiseOnAReadReplyHitsTwoDataBytes)
{
    // Each arg value, from 0 to one far above the reply's size, gets a fresh emulator and card.
    for (int arg : {0, 7, 4095, 123457}) {
        SCOPED_TRACE(arg);
        TransferLine line({"--fault", "noise,cmd=0x3F,arg=" + std::to_string(arg)});
        ASSERT_TRUE(line.ready);
        const uint32_t handle = line.OpenFile(0x80);
        ASSERT_NE(handle, 0u);
        std::vector<std::vector<uint8_t>> replies;
        // Both rounds expect noise, so the fault hits every matching READ reply, not only the
        // first.
        for (int round = 0; round < 2; ++round) {
            // Handle, offset 100, count 1024.
            auto reply = line.Ask(0x3F, Cat(Cat(U32(handle), U32(100)), U32(1024)));
            ASSERT_TRUE(FrameIsSound(reply));
            // 1024 data bytes, 8 bytes echoing the offset and count, and 6 framing bytes.
            ASSERT_EQ(reply.size(), 1024u + 8 + 6);
            EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 4, reply.begin() + 12), Cat(U32(100), U32(1024)));
            const std::vector<uint8_t> got(reply.begin() + 12, reply.end() - 2);
            const auto diff = Differences(std::vector<uint8_t>(line.data.begin() + 100, line.data.begin() + 1124), got);
            ASSERT_EQ(diff.size(), 2u);
            EXPECT_EQ(diff[0].second + diff[1].second, 256);  // +1 and -1 (255)
            replies.push_back(got);
        }
        EXPECT_EQ(replies[0], replies[1]);
    }
}

// Noise on the way in: WRITE DATA stores two wrong bytes and is answered as
// usual.
TEST(SelkSimFaults, NoiseOnAWriteDataRequestIsStored)
{
    TransferLine line({"--fault", "noisein,cmd=0xC0,arg=33"});
    ASSERT_TRUE(line.ready);
    // Opened with mode 0x40; the 512 bytes below are then written through this handle.
    const uint32_t handle = line.OpenFile(0x40);
    ASSERT_NE(handle, 0u);
    std::vector<uint8_t> bytes(512);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i ^ 0x5A);
    // Request 0x40 carries the handle, offset 0 and count 512; the data itself follows in the 0xC0
    // request, where the noise lands before the bytes are stored.
    EXPECT_EQ(line.Ask(0x40, Cat(Cat(U32(handle), U32(0)), U32(512))), XFrame(0x06, {}));
    EXPECT_EQ(line.Ask(0xC0, Cat(Cat(U32(0), U32(512)), bytes)), XFrame(0x06, {}));
    // Request 0x3E with the handle is answered with a bare acknowledgement, and only after it is
    // the card file read back.
    EXPECT_EQ(line.Ask(0x3E, U32(handle)), XFrame(0x06, {}));
    std::ifstream in(line.tmp.path() + "/A.BIN", std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The test expects the file to hold only the 512 bytes written, not the 3000 it started with.
    ASSERT_EQ(stored.size(), bytes.size());
    const auto diff = Differences(bytes, stored);
    ASSERT_EQ(diff.size(), 2u);
    EXPECT_EQ(diff[0].second + diff[1].second, 256);
}

// dup sends the reply twice, back to back; echo=off puts 0 where a READ reply
// echoes the offset.
TEST(SelkSimFaults, DuplicateRepliesAndNoOffsetEcho)
{
    {
        TransferLine line({"--fault", "dup,cmd=0x11,nth=1"});
        ASSERT_TRUE(line.ready);
        const auto status = XFrame(0x06, {0x00, 0x01, 0x00, 0x01});
        line.pc->Send(XFrame(0x11, {}));
        // Reads both copies in one call; the 300 ms of silence that follow show that no third copy
        // came.
        EXPECT_EQ(line.pc->Receive(2 * status.size(), 2000), Cat(status, status));
        EXPECT_TRUE(line.pc->Receive(1, 300).empty());
        EXPECT_EQ(line.Ask(0x11, {}), status);  // nth=1: only the first
        EXPECT_TRUE(line.pc->Receive(1, 300).empty());
    }
    for (const char* echo : {"", ",echo=on", ",echo=off"}) {
        SCOPED_TRACE(echo);
        // The empty string leaves the option out, showing that by default the offset is echoed.
        TransferLine line({}, echo);
        ASSERT_TRUE(line.ready);
        const uint32_t handle = line.OpenFile(0x80);
        ASSERT_NE(handle, 0u);
        const auto reply = line.Ask(0x3F, Cat(Cat(U32(handle), U32(2000)), U32(64)));
        ASSERT_TRUE(FrameIsSound(reply));
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 4, reply.begin() + 8),
                  U32(std::string(echo) == ",echo=off" ? 0 : 2000));
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 12, reply.end() - 2),
                  std::vector<uint8_t>(line.data.begin() + 2000, line.data.begin() + 2064));
    }
}

// trickle: the reply announces 65535 bytes and comes a byte at a time; the
// next request from the PC ends it and is answered as usual.
TEST(SelkSimFaults, TrickleAnnouncesTheLongestReplyAndStopsForTheNextRequest)
{
    TransferLine line({"--fault", "trickle,cmd=0x11,nth=1,arg=20"});
    ASSERT_TRUE(line.ready);
    line.pc->Send(XFrame(0x11, {}));
    const auto head = line.pc->Receive(4, 2000);
    // FF FF is the largest 16-bit length, 65535.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x16, 0x06, 0xFF, 0xFF}));
    // Some bytes follow, far fewer than announced, in a second.
    const auto some = line.pc->Receive(65537, 1000);
    EXPECT_GE(some.size(), 1u);
    EXPECT_LT(some.size(), 1000u);
    line.pc->Send(XFrame(0x00, {}));
    // What was still on its way, then the NOP's own reply.
    const auto nop = XFrame(0x06, {});
    // With want 0, Receive returns at once and empty. The loop then gathers bytes in steps of up
    // to 100 ms, stopping when the last 6 bytes are the NOP reply or after 40 steps.
    std::vector<uint8_t> after = line.pc->Receive(0, 0);
    for (int i = 0; i < 40 && (after.size() < nop.size() || !std::equal(nop.begin(), nop.end(), after.end() - 6)); ++i)
        after = Cat(after, line.pc->Receive(1, 100));
    ASSERT_GE(after.size(), nop.size());
    EXPECT_TRUE(std::equal(nop.begin(), nop.end(), after.end() - 6));
    // The emulator logs that a request from the PC ended the trickle.
    EXPECT_TRUE(line.sim->WaitForLog([](const std::vector<selksim::SimLogEntry>& log) {
        for (const auto& e : log)
            if (e.event.find("trickle ended by the PC") != std::string::npos)
                return true;
        return false;
    }));
}
