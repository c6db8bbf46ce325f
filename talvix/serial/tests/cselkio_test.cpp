#include "talvix/serial/CSelkIO.h"

#include <gtest/gtest.h>
#include <time.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/Pump.h"
#include "platform/Tick.h"
#include "tools/selksim/testing/RawPty.h"
#include "tools/selksim/testing/SelkSimProcess.h"

using namespace talvix;
using selksim::RawPty;
using selksim::SelkSimProcess;

namespace {

const uint8_t kSense[7] = {0x7C, 0x4E, 0x20, 0, 0, 0, 0};
const uint8_t kIdent1[7] = {0x7C, 0x49, 0, 0, 0, 0, 0};
const uint8_t kIdent2[7] = {0x7C, 0x45, 0, 0, 0, 0, 0};
const uint8_t kUnknown[7] = {0x7C, 0x7A, 0x7A, 0, 0, 0, 0};

std::vector<std::string> Args(std::vector<std::string> extra)
{
    std::vector<std::string> args = {"--device", "id=5,ident=21:01:02:03:04:05,ident2=E0:E1:E2:E3:E4:E5,name=CAM"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Emulator plus an open, set-up port.
struct Line {
    explicit Line(std::vector<std::string> extra = {}, bool pacing = false) : sim(Args(std::move(extra)), pacing) {}
    // With exactly these emulator arguments.
    Line(std::vector<std::string> args, int) : sim(std::move(args)) {}
    bool Open()
    {
        if (!sim.Start())
            return false;
        return io.OpenPath(sim.linkPath(), 1) && io.Setup();
    }
    SelkSimProcess sim;
    CSelkIO io;
};

// Waits (up to 20 s) until at least `count` bytes wait in the input queue of `fd`.
bool WaitForInput(int fd, int count)
{
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) != 0)
            return false;
        if (waiting >= count)
            return true;
        if (platform::TicksSince(start) >= 20000)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (waiting == 0)
            poll(&p, 1, 100);  // sleeps until the first byte
        else
            poll(nullptr, 0, 1);  // the rest follows within moments
    }
}

}  // namespace

TEST(CSelkIO, ChecksumOfTheExampleFrame)
{
    const uint8_t frame[11] = {0xFF, 0xFF, 0x01, 0x7C, 0x4E, 0x20, 0, 0, 0, 0, 0};
    EXPECT_EQ(CSelkIO::Checksum(frame), 0x17);
    const uint8_t reply[11] = {0xFC, 0xFF, 0x01, 0x03, 0x01, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CSelkIO::Checksum(reply), 0x00);
}

TEST(CSelkIO, StatusTable)
{
    struct Case {
        uint8_t status;
        SelkVerdict verdict;
    } cases[] = {
        {0x01, SelkVerdict::Refused}, {0x41, SelkVerdict::Refused}, {0x02, SelkVerdict::Done},
        {0x03, SelkVerdict::Done},    {0x04, SelkVerdict::Done},    {0x40, SelkVerdict::Done},
        {0x47, SelkVerdict::Done},    {0x00, SelkVerdict::NotYet},  {0x05, SelkVerdict::NotYet},
        {0x06, SelkVerdict::NotYet},  {0x07, SelkVerdict::NotYet},  {0x80, SelkVerdict::NotYet},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSelkIO::JudgeStatus(c.status), c.verdict) << int(c.status);
}

TEST(CSelkIO, AnsweredTransactionGivesTheReplyAndNotifiesAsynchronously)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    NotifyQueue queue;
    std::vector<std::pair<uint32_t, int32_t>> seen;
    line.io.SetNotifyWindow({[&](uint32_t w, int32_t l) { seen.emplace_back(w, l); }, queue.Executor()});

    line.io.SetCommand(5, kIdent1);
    EXPECT_EQ(line.io.Transact(), SELK_OK);
    EXPECT_EQ(line.io.lastResult(), SELK_OK);
    EXPECT_EQ(line.io.lastSendTick(), 0u);
    EXPECT_FALSE(line.io.busy());
    const uint8_t expect[11] = {0xFC, 0xFF, 5, 0x03, 0x21, 1, 2, 3, 4, 5, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(line.io.replyFrame[i], expect[i]) << i;
    EXPECT_EQ(line.io.replyFrame[10], CSelkIO::Checksum(line.io.replyFrame));
    EXPECT_EQ(line.io.commandFrame[10], CSelkIO::Checksum(line.io.commandFrame));

    // Nothing is delivered inside the call; the registrant's queue runs it.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(queue.RunPending(), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(0u, 0));
    EXPECT_EQ(seen[1], std::make_pair(0u, static_cast<int32_t>(SELK_OK)));

    line.io.SetNotifyWindow({});
    line.io.SetCommand(5, kIdent1);
    line.io.Transact();
    EXPECT_EQ(queue.RunPending(), 0);
}

TEST(CSelkIO, InvalidIdIsRefusedWithoutTraffic)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    NotifyQueue queue;
    std::vector<int32_t> results;
    line.io.SetNotifyWindow({[&](uint32_t, int32_t l) { results.push_back(l); }, queue.Executor()});
    // 261 and -251 would name device 5 by their low byte.
    for (int id : {0, 128, 255, 261, -251}) {
        line.io.SetCommand(id, kSense);
        EXPECT_EQ(line.io.Transact(), SELK_ERR_ID) << id;
    }
    queue.RunPending();
    EXPECT_EQ(results, (std::vector<int32_t>{6, 6, 6, 6, 6}));
    usleep(50000);
    EXPECT_TRUE(line.sim.Frames("pc").empty());
    EXPECT_FALSE(line.io.TransactRetry(3));
}

TEST(CSelkIO, ClosedPortGivesWriteError)
{
    CSelkIO io;
    io.SetCommand(5, kSense);
    memset(io.replyFrame, 0xAA, sizeof io.replyFrame);
    EXPECT_EQ(io.Transact(), SELK_ERR_WRITE);
    EXPECT_EQ(io.replyFrame[0], 0xAA);  // untouched
    EXPECT_NE(io.lastSendTick(), 0u);
}

TEST(CSelkIO, FaultyRepliesGiveTheirResultCodes)
{
    struct Case {
        const char* fault;
        int result;
    } cases[] = {
        {"badheader,id=5", SELK_ERR_HEADER},
        {"badsum,id=5", SELK_ERR_CHECKSUM},
        {"drop,id=5", SELK_ERR_NOREPLY},
        {"short,id=5,arg=10", SELK_ERR_NOREPLY},
    };
    for (const Case& c : cases) {
        Line line({"--fault", c.fault});
        ASSERT_TRUE(line.Open()) << line.sim.startError();
        line.io.SetCommand(5, kIdent1);
        EXPECT_EQ(line.io.Transact(), c.result) << c.fault;
        for (uint8_t b : line.io.replyFrame)
            EXPECT_EQ(b, 0) << c.fault;
    }
}

TEST(CSelkIO, AbsentIdGivesNoReply)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    line.io.SetCommand(9, kSense);
    EXPECT_EQ(line.io.Transact(), SELK_ERR_NOREPLY);
    EXPECT_NE(line.io.lastSendTick(), 0u);
}

TEST(CSelkIO, SevenOfElevenBytesFailAfterTheReadLimit)
{
    Line line({"--fault", "short,id=5,arg=7"});
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    line.io.SetCommand(5, kIdent1);
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(line.io.Transact(), SELK_ERR_NOREPLY);
    const uint32_t took = platform::TicksSince(start);
    EXPECT_EQ(line.io.bytesRead(), 7);
    EXPECT_GE(took, 130u);
    EXPECT_LT(took, 1500u);
}

TEST(CSelkIO, LateReplyNeverReachesTheNextRead)
{
    // The reply comes a second late, far past the read limit (11 x 5 ms +
    // 80 ms), however late the test itself gets to reading.
    Line line({"--fault", "delay,id=5,nth=1,arg=1000"});
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    line.io.SetCommand(5, kIdent1);
    EXPECT_EQ(line.io.Transact(), SELK_ERR_NOREPLY);
    // The emulator logs a reply before it writes it, and the pseudo-terminal
    // hands written bytes on a moment later: wait until the whole late reply
    // sits in the port's input queue, where the next request must find it
    // and throw it away.
    ASSERT_TRUE(line.sim.WaitForFrames(1, std::chrono::seconds(20), "dev"));
    ASSERT_TRUE(WaitForInput(line.io.fd(), 11));
    // What counts here is which reply is read, not how soon the emulator
    // answers: on a loaded machine it may take longer than the usual limit.
    ASSERT_TRUE(line.io.SetReadTimeout(2000));
    line.io.SetCommand(5, kIdent2);
    EXPECT_EQ(line.io.Transact(), SELK_OK);
    EXPECT_EQ(line.io.replyFrame[4], 0xE0);
    EXPECT_EQ(line.io.replyFrame[9], 0xE5);
}

TEST(CSelkIO, TransactRetryVerdictsFromTheDevice)
{
    // status 1 (an unknown command is refused): one attempt, false.
    {
        Line line;
        ASSERT_TRUE(line.Open()) << line.sim.startError();
        line.io.SetCommand(5, kUnknown);
        EXPECT_FALSE(line.io.TransactRetry(5));
        EXPECT_TRUE(line.sim.WaitForFrames(1));
        EXPECT_EQ(line.sim.Frames("pc").size(), 1u);
        EXPECT_EQ(line.io.replyFrame[3], 0x01);
    }
    // status 0 twice ("not yet"), then done: true on the third attempt.
    {
        Line line({"--device", "id=5,notyet=2"}, 0);
        ASSERT_TRUE(line.Open()) << line.sim.startError();
        line.io.SetCommand(5, kSense);
        EXPECT_TRUE(line.io.TransactRetry(5));
        EXPECT_EQ(line.io.replyFrame[3], 0x03);
        EXPECT_TRUE(line.sim.WaitForFrames(3));
        EXPECT_EQ(line.sim.Frames("pc").size(), 3u);
    }
    // "not yet" for longer than the attempts: false after exactly `count`.
    {
        Line line({"--device", "id=5,notyet=10"}, 0);
        ASSERT_TRUE(line.Open()) << line.sim.startError();
        line.io.SetCommand(5, kSense);
        EXPECT_FALSE(line.io.TransactRetry(4));
        EXPECT_TRUE(line.sim.WaitForFrames(4));
        EXPECT_EQ(line.sim.Frames("pc").size(), 4u);
    }
}

// Plays a device by hand: answers each frame with the given status byte.
TEST(CSelkIO, TransactRetryVerdictsForEveryStatus)
{
    struct Case {
        uint8_t status;
        bool result;
        size_t frames;
    } cases[] = {{0x01, false, 1}, {0x03, true, 1}, {0x40, true, 1}, {0x00, false, 3}, {0x07, false, 3}};
    for (const Case& c : cases) {
        RawPty pty;
        ASSERT_TRUE(pty.ok());
        CSelkIO io;
        ASSERT_TRUE(io.OpenPath(pty.path(), 1));
        ASSERT_TRUE(io.Setup());
        std::atomic<bool> done{false};
        std::atomic<size_t> frames{0};
        std::thread device([&] {
            while (!done) {
                auto in = pty.Read(50, 11);
                if (in.size() < 11)
                    continue;
                ++frames;
                std::vector<uint8_t> reply = {0xFC, 0xFF, in[2], c.status, 1, 0, 0, 0, 0, 0, 0};
                reply[10] = CSelkIO::Checksum(reply.data());
                pty.Write(reply);
            }
        });
        io.SetCommand(5, kSense);
        EXPECT_EQ(io.TransactRetry(3), c.result) << int(c.status);
        done = true;
        device.join();
        EXPECT_EQ(frames.load(), c.frames) << int(c.status);
    }
}

TEST(CSelkIO, GarbageAndHalfFramesGiveResultCodes)
{
    struct Case {
        std::vector<uint8_t> reply;
        int result;
    } cases[] = {
        {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}, SELK_ERR_HEADER},
        {{0xFC, 0xFF, 0x05, 0x03}, SELK_ERR_NOREPLY},
        {{0xFC, 0xFF, 0x05, 0x03, 0, 0, 0, 0, 0, 0, 0x7F}, SELK_ERR_CHECKSUM},
        {std::vector<uint8_t>(300, 0xFC), SELK_ERR_HEADER},
    };
    for (const Case& c : cases) {
        RawPty pty;
        ASSERT_TRUE(pty.ok());
        CSelkIO io;
        ASSERT_TRUE(io.OpenPath(pty.path(), 1));
        ASSERT_TRUE(io.Setup());
        std::thread device([&] {
            pty.Read(1000, 11);
            pty.Write(c.reply);
        });
        io.SetCommand(5, kSense);
        EXPECT_EQ(io.Transact(), c.result);
        device.join();
        // Whatever is left over is thrown away by the next send.
        io.SetCommand(5, kSense);
        EXPECT_EQ(io.Transact(), SELK_ERR_NOREPLY);
    }
}

// A frame to IDs 100..127 gets no reply and so no verdict: it goes out once
// whatever the attempt count, and not at all with no attempts.
TEST(CSelkIO, TransactRetryToABroadcastIdSendsOnce)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    line.io.SetCommand(127, kSense);
    EXPECT_FALSE(line.io.TransactRetry(0));
    line.io.SetCommand(5, kSense);
    EXPECT_FALSE(line.io.TransactRetry(0));
    usleep(30000);
    EXPECT_TRUE(line.sim.Frames("pc").empty());
    line.io.SetCommand(127, kSense);
    EXPECT_FALSE(line.io.TransactRetry(5));
    EXPECT_EQ(line.io.lastResult(), SELK_OK);
    EXPECT_TRUE(line.sim.WaitForFrames(1));
    EXPECT_EQ(line.sim.Frames("pc"), (std::vector<std::string>{"FF FF 7F 7C 4E 20 00 00 00 00 19"}));
}

TEST(CSelkIO, SpacingAfterBroadcastButNotAfterAnAnswer)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    line.io.SetCommand(5, kSense);
    ASSERT_EQ(line.io.Transact(), SELK_OK);
    line.io.SetCommand(5, kIdent1);
    ASSERT_EQ(line.io.Transact(), SELK_OK);
    line.io.SetCommand(127, kSense);
    ASSERT_EQ(line.io.Transact(), SELK_OK);  // no reply awaited
    line.io.SetCommand(5, kIdent2);
    ASSERT_EQ(line.io.Transact(), SELK_OK);
    EXPECT_TRUE(line.sim.WaitForFrames(4));
    std::vector<long long> times;
    for (const auto& e : line.sim.ReadLog())
        if (e.dir == "pc")
            times.push_back(e.t);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_LT(times[1] - times[0], 78);  // answered: at once, never held for the 80 ms
    EXPECT_GE(times[3] - times[2], 75);  // broadcast: 80 ms spacing
}

TEST(CSelkIO, SpacingAfterAFailedSend)
{
    // A send on a closed port fails at once; the next send waits until 80 ms
    // after it.
    Line line;
    ASSERT_TRUE(line.sim.Start()) << line.sim.startError();
    line.io.SetCommand(5, kSense);
    EXPECT_EQ(line.io.Transact(), SELK_ERR_WRITE);
    const uint32_t failedAt = line.io.lastSendTick();
    ASSERT_TRUE(line.io.OpenPath(line.sim.linkPath(), 1));
    ASSERT_TRUE(line.io.Setup());
    EXPECT_EQ(line.io.Transact(), SELK_OK);
    EXPECT_GE(platform::TicksSince(failedAt), 80u);
}

TEST(CSelkIO, BusyFlagMakesANestedCommandWaitThenGoAhead)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    bool nested = false;
    uint32_t nestedWait = 0;
    auto previous = platform::SetThreadPumpHook([&](int fd, short events, int ms) {
        if (!nested && line.io.busy()) {
            nested = true;
            const uint32_t t0 = platform::GetTickCount();
            line.io.SetCommand(5, kIdent2);  // waits ten times 10 ms
            nestedWait = platform::TicksSince(t0);
            EXPECT_FALSE(line.io.busy());
        }
        return platform::DefaultWait(fd, events, ms);
    });
    line.io.SetCommand(5, kIdent1);
    line.io.Transact();
    platform::SetThreadPumpHook(previous);
    EXPECT_TRUE(nested);
    EXPECT_GE(nestedWait, 95u);
}

TEST(CSelkIO, DeviceThatDisappearsGivesResultCodesWithoutHanging)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    line.io.SetCommand(5, kSense);
    ASSERT_TRUE(line.io.TransactRetry(5));
    line.sim.Kill();
    const uint32_t start = platform::GetTickCount();
    EXPECT_FALSE(line.io.TransactRetry(5));
    const int result = line.io.lastResult();
    EXPECT_TRUE(result == SELK_ERR_NOREPLY || result == SELK_ERR_WRITE) << result;
    EXPECT_LT(platform::TicksSince(start), 5u * (135 + 80) + 500);
}

namespace {
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
double WallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

// Waiting for an absent device sleeps: it costs next to no processor time.
TEST(CSelkIO, WaitingForAnAbsentIdUsesLittleCpu)
{
    Line line;
    ASSERT_TRUE(line.Open()) << line.sim.startError();
    line.io.SetCommand(42, kSense);
    const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    EXPECT_FALSE(line.io.TransactRetry(5));
    const double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    const double share = cpu / wall;
    std::printf("TransactRetry(5) to an absent ID: wall %.0f ms, cpu %.2f ms, share %.2f %%\n", wall * 1000, cpu * 1000,
                share * 100);
    RecordProperty("cpu_share_percent", std::to_string(share * 100));
    EXPECT_GT(wall, 0.6);
    EXPECT_LT(share, 0.05 * 3);  // the goal is 5 %; a loaded test machine gets slack
}
