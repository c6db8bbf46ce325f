// Faults at random: the option, the sequence a seed gives, and what the
// emulator does with them on the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RandomFaults.h"
#include "testing/SelkSimProcess.h"
#include "tests/support/TempDir.h"

using namespace selksim;

namespace {

// Makes count picks from one RandomFaults built from setup, each for command 0x3F and protocol
// proto. Proto 2 is the file-transfer side in the cases below, and 1 is SELK.
std::vector<RandomFaults::Pick> Picks(const RandomFaultSetup& setup, int count, int proto = 2)
{
    RandomFaults faults(setup);
    std::vector<RandomFaults::Pick> picks;
    for (int i = 0; i < count; ++i)
        picks.push_back(faults.Next(proto, 0x3F));
    return picks;
}

RandomFaultSetup ParsedSetup(const std::string& text)
{
    RandomFaultSetup s;
    std::string error;
    // On a parse failure the check fails, but the default-filled setup is still returned.
    EXPECT_TRUE(RandomFaults::Parse(text, s, error)) << text << ": " << error;
    return s;
}

std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

std::vector<uint8_t> TransferFrame(uint8_t command, const std::string& payload)
{
    // A transfer frame is 0x16, the command, the payload length (low byte then high byte), the
    // payload, 0x03, and a checksum.
    std::vector<uint8_t> f = {0x16, command, static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x03);
    unsigned sum = 0;
    for (uint8_t b : f)
        sum += b;
    // The checksum is the low byte of the sum of all earlier bytes. For 0x39 with "M:\D0", the
    // bytes 16 39 05 00, the five name bytes and 03 sum to 430, so 0xAE is appended.
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

// A bare PC side on the link.
struct Pc {
    explicit Pc(const std::string& path)
    {
        // Opened raw at 9600 bit/s and non-blocking, like the PC side, so Receive can poll.
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        tcsetattr(fd, TCSANOW, &t);
    }
    ~Pc() { close(fd); }
    void Send(const std::vector<uint8_t>& bytes)
    {
        // A short write fails the test.
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::vector<uint8_t> Receive(size_t want, int timeoutMs)
    {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < want) {
            uint8_t buf[64];
            // Never asks for more than is still wanted, so the bytes of a following reply stay
            // unread.
            const ssize_t n = read(fd, buf, std::min(sizeof buf, want - out.size()));
            if (n > 0) {
                out.insert(out.end(), buf, buf + n);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            // Once the deadline passes, returns what has arrived so far; a short or empty result
            // is how a dropped reply shows up.
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            // Waits for input for at most the time left, so a read that gets nothing does not
            // spin.
            poll(&p, 1, static_cast<int>(left));
        }
        return out;
    }
    int fd = -1;
};

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    // One entry per report line, without its newline.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(RandomFaults, ParsesItsOptions)
{
    const RandomFaultSetup s =
        ParsedSetup("rate=0.02,seed=77,kinds=drop+badsum+cut,delay=2500..2600,proto=both,report=/x/r");
    EXPECT_DOUBLE_EQ(s.rate, 0.02);
    EXPECT_EQ(s.seed, 77u);
    EXPECT_EQ(s.kinds, (std::vector<FaultKind>{FaultKind::Drop, FaultKind::BadChecksum, FaultKind::Cut}));
    EXPECT_EQ(s.delayMin, 2500);
    EXPECT_EQ(s.delayMax, 2600);
    EXPECT_EQ(s.proto, 0);
    EXPECT_EQ(s.reportPath, "/x/r");
    const RandomFaultSetup d = ParsedSetup("rate=0.1");
    // Without kinds the list stays empty, and proto defaults to 2.
    EXPECT_TRUE(d.kinds.empty());
    EXPECT_EQ(d.proto, 2);
    EXPECT_EQ(ParsedSetup("rate=0.01,kinds=all").kinds.size(), 8u);
    const RandomFaultSetup w = ParsedSetup("rate=0.01,kinds=drop+close*0.25");
    EXPECT_EQ(w.kinds, (std::vector<FaultKind>{FaultKind::Drop, FaultKind::Close}));
    // A kind without "*weight" gets a weight of 1.0.
    EXPECT_EQ(w.weights, (std::vector<double>{1.0, 0.25}));
    // Noise, noise on the way in and duplicates only when named; late
    // replies up to ten seconds.
    const RandomFaultSetup n = ParsedSetup("rate=0.01,kinds=noise+noisein+dup*0.5+delay,delay=2000..10000");
    EXPECT_EQ(n.kinds,
              (std::vector<FaultKind>{FaultKind::Noise, FaultKind::NoiseIn, FaultKind::Dup, FaultKind::Delay}));
    EXPECT_EQ(n.delayMax, 10000);

    // Rejected: no rate, rates outside 0..1, an unknown kind or proto, a delay without a range or
    // with min above max, an unknown or valueless key, and bad or negative weights. The two cases
    // where rate times total weight is 1.2 (0.6 with two kinds, and 0.3 with drop*4) are rejected
    // too, while rate=1 with one kind passes below.
    for (const char* bad : {"", "seed=3", "rate=2", "rate=-0.1", "rate=x", "rate=0.01,kinds=drop+boom",
                            "rate=0.01,delay=300", "rate=0.01,delay=5..4", "rate=0.01,proto=usb", "rate=0.01,when=1",
                            "rate=0.01,seed", "rate=0.6,kinds=drop+cut", "rate=0.1,kinds=drop*x",
                            "rate=0.1,kinds=drop*", "rate=0.1,kinds=drop*-1", "rate=0.3,kinds=drop*4"}) {
        RandomFaultSetup x;
        std::string error;
        EXPECT_FALSE(RandomFaults::Parse(bad, x, error)) << bad;
    }
    // Through the command line.
    Options o;
    std::string error;
    const char* argv[] = {"selksim", "--link", "/tmp/x", "--random-faults", "rate=0.05,seed=9"};
    // --random-faults hands its text to the same parser and fills Options::randomFaults.
    ASSERT_TRUE(ParseOptions(5, const_cast<char**>(argv), o, error)) << error;
    EXPECT_DOUBLE_EQ(o.randomFaults.rate, 0.05);
    EXPECT_EQ(o.randomFaults.seed, 9u);
}

TEST(RandomFaults, TheSeedFixesTheSequence)
{
    auto same = [](const std::vector<RandomFaults::Pick>& a, const std::vector<RandomFaults::Pick>& b) {
        if (a.size() != b.size())
            return false;
        // Picks match when their hits agree and, for hits, their kind and argument agree; the kind
        // and argument of a miss are not compared.
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].hit != b[i].hit || (a[i].hit && (a[i].kind != b[i].kind || a[i].arg != b[i].arg)))
                return false;
        return true;
    };
    const auto first = Picks(ParsedSetup("rate=0.05,seed=11"), 5000);
    EXPECT_TRUE(same(first, Picks(ParsedSetup("rate=0.05,seed=11"), 5000)));
    // A seed one apart is enough to change at least one of 5000 picks.
    EXPECT_FALSE(same(first, Picks(ParsedSetup("rate=0.05,seed=12"), 5000)));

    // Every kind but close shows up, each with its own argument range.
    RandomFaults faults(ParsedSetup("rate=0.05,seed=11,delay=2100..2200"));
    for (int i = 0; i < 5000; ++i)
        faults.Next(2, 0x3F);
    // With default kinds, 5000 file-transfer picks inject each of these kinds at least once, as
    // counted by injected().
    for (FaultKind k : {FaultKind::BadChecksum, FaultKind::BadHeader, FaultKind::Cut, FaultKind::Drop, FaultKind::Delay,
                        FaultKind::Refuse, FaultKind::Long})
        EXPECT_GT(faults.injected(k), 0) << RandomFaults::KindName(k);
    // Close is not among the default picks; it appears only when named, as in the kinds=close case
    // below.
    EXPECT_EQ(faults.injected(FaultKind::Close), 0);
    for (const auto& p : first) {
        if (p.hit && p.kind == FaultKind::Delay) {
            // These picks come from first, which was built without delay=, so this checks the
            // default delay range.
            EXPECT_GE(p.arg, 2100);
            EXPECT_LE(p.arg, 3000);
        }
        if (p.hit && p.kind == FaultKind::Refuse) {
            // Refuse arguments are 1 or 2, the same values the line test finds in refused replies.
            EXPECT_TRUE(p.arg == 1 || p.arg == 2);
        }
    }
}

TEST(RandomFaults, RateAndProtocolDecideHowManyHit)
{
    struct Case {
        const char* setup;
        int proto;
        long long low, high;  // faults expected in 100000 replies
    } cases[] = {
        {"rate=0,seed=5", 2, 0, 0},
        {"rate=0.01,seed=5,kinds=drop+cut", 2, 1700, 2300},
        {"rate=0.01,seed=5,kinds=drop", 1, 0, 0},  // file transfer only by default
        {"rate=0.01,seed=5,kinds=drop,proto=selk", 1, 850, 1150},
        {"rate=0.01,seed=5,kinds=refuse,proto=selk", 1, 0, 0},  // no refusal in SELK
        {"rate=1,seed=5,kinds=close,proto=both", 1, 100000, 100000},
        {"rate=0.01,seed=5,kinds=drop*0.1", 2, 70, 130},
        {"rate=0.01,seed=5,kinds=drop*0+cut*3", 2, 2700, 3300},
    };
    // The bounds are rate times the summed weight of the kinds that apply, with some slack. For
    // example, 0.01 with drop and cut gives 2000 in 100000, and drop*0+cut*3 gives 3000.
    for (const Case& c : cases) {
        RandomFaults faults(ParsedSetup(c.setup));
        for (int i = 0; i < 100000; ++i)
            faults.Next(c.proto, 0x3F);
        // injectedTotal counts every hit since construction.
        EXPECT_GE(faults.injectedTotal(), c.low) << c.setup;
        EXPECT_LE(faults.injectedTotal(), c.high) << c.setup;
    }
}

// On the line: a refused request is not carried out, an accepted one is,
// and every fault is one line in the report.
TEST(RandomFaults, RefusedRequestsAreNotCarriedOutAndAreReported)
{
    const suite_test::TempDir tmp("simrandom");
    ASSERT_FALSE(tmp.path().empty());
    const std::string dir = tmp.path(), card = dir + "/card", report = dir + "/faults";
    std::filesystem::create_directories(card);
    {
        // Refuse only, at rate 0.4 with a fixed seed, so some but not all of the 30 requests are
        // refused. The enclosing block ends sim before tmp is destroyed.
        SelkSimProcess sim(
            {"--device", "id=4,card=" + card, "--random-faults", "rate=0.4,seed=21,kinds=refuse,report=" + report});
        ASSERT_TRUE(sim.Start()) << sim.startError();
        Pc pc(sim.linkPath());
        ASSERT_GE(pc.fd, 0);
        // Into file-transfer mode: "|Vp", "|O" 03 to everyone, "|p" SXFP1.
        pc.Send(Hex("FF FF 04 7C 56 70 00 00 00 00 3C"));
        // The first and third frames each get an 11-byte reply; nothing is read after the
        // broadcast.
        ASSERT_EQ(pc.Receive(11, 2000).size(), 11u);
        pc.Send(Hex("FF FF 7F 7C 4F 03 00 00 00 00 35"));
        pc.Send(Hex("FF FF 04 7C 70 53 58 46 50 31 20"));
        ASSERT_EQ(pc.Receive(11, 2000).size(), 11u);
        int refused = 0;
        for (int i = 0; i < 30; ++i) {
            const std::string name = "D" + std::to_string(i);
            pc.Send(TransferFrame(0x39, "M:\\" + name));
            // Six bytes are read first. An accepted reply has an empty payload and is six bytes
            // long; a refused one carries one payload byte and is seven.
            auto reply = pc.Receive(6, 2000);
            ASSERT_EQ(reply.size(), 6u) << name;
            const bool wasRefused = reply[1] == 0x15;
            if (wasRefused) {
                reply.push_back(pc.Receive(1, 2000).at(0));
                // Byte 4 is the single payload byte, the refusal argument.
                EXPECT_TRUE(reply[4] == 1 || reply[4] == 2) << name;
            }
            refused += wasRefused;
            // A refused MAKE DIR must leave no folder, and an accepted one must create it.
            EXPECT_EQ(std::filesystem::exists(card + "/" + name), !wasRefused) << name;
            if (!wasRefused) {
                // With no payload, 0x16 + 0x06 + 0x03 gives the checksum 0x1F, as TransferFrame
                // computes.
                EXPECT_EQ(reply, Hex("16 06 00 00 03 1F")) << name;
            }
        }
        EXPECT_GT(refused, 0);
        EXPECT_LT(refused, 30);
        const auto lines = Lines(report);
        // The report holds one line per injected fault, so its line count equals the number of
        // refusals.
        ASSERT_EQ(lines.size(), static_cast<size_t>(refused));
        // Each line starts with a running number, then the kind, the mode and the command.
        EXPECT_EQ(lines[0].substr(0, 22), "1 refuse xfer cmd=0x39");
    }
}

TEST(RandomFaults, DroppedSelkRepliesMatchTheReport)
{
    const suite_test::TempDir tmp("simrandom");
    ASSERT_FALSE(tmp.path().empty());
    const std::string dir = tmp.path(), report = dir + "/faults";
    {
        // Drops only, and only in SELK mode, where the default proto would inject none.
        SelkSimProcess sim(
            {"--device", "id=4", "--random-faults", "rate=0.3,seed=8,kinds=drop,proto=selk,report=" + report});
        ASSERT_TRUE(sim.Start()) << sim.startError();
        Pc pc(sim.linkPath());
        int unanswered = 0;
        for (int i = 0; i < 25; ++i) {
            pc.Send(Hex("FF FF 04 7C 4E 20 00 00 00 00 14"));
            // Sense frames go to device 4; a dropped reply shows as nothing arriving within 400
            // ms.
            unanswered += pc.Receive(11, 400).empty();
        }
        EXPECT_GT(unanswered, 0);
        const auto lines = Lines(report);
        EXPECT_EQ(lines.size(), static_cast<size_t>(unanswered));
        // The SELK command is written as the two bytes 7C 4E taken from the sense frame.
        for (const std::string& line : lines)
            EXPECT_NE(line.find(" drop selk cmd=0x7C4E "), std::string::npos) << line;
    }
}
