#include "talvix/filexfer/CFileIO.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <termios.h>

#include "FakeDevice.h"
#include "platform/Pump.h"
#include "platform/Tick.h"

using namespace talvix;
using testing_fx::FakeDevice;
using testing_fx::Frame;

namespace {

struct Link {
    explicit Link(FakeDevice::Answer answer) : device(std::move(answer)), io(port)
    {
        EXPECT_TRUE(port.OpenPath(device.path(), 1));
        EXPECT_TRUE(port.Setup());
        EXPECT_TRUE(port.SetReadTimeout(2000));
    }
    FakeDevice device;
    CComm port;
    CFileIO io;
};

std::vector<uint8_t> Request(const CFileIO& io)
{
    return std::vector<uint8_t>(io.request(), io.request() + io.requestLength());
}

}  // namespace

TEST(CFileIO, RequestFramesOfTheExamples)
{
    CComm port;
    CFileIO io(port);
    io.BuildRequest(0x00);
    EXPECT_EQ(Request(io), (std::vector<uint8_t>{0x16, 0x00, 0x00, 0x00, 0x03, 0x19}));
    io.BuildRequest(0x11);
    EXPECT_EQ(Request(io), (std::vector<uint8_t>{0x16, 0x11, 0x00, 0x00, 0x03, 0x2A}));
    const uint8_t rate[4] = {0x00, 0xC2, 0x01, 0x00};
    io.BuildRequest(0x13, rate, 4);
    EXPECT_EQ(Request(io), (std::vector<uint8_t>{0x16, 0x13, 0x04, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x03, 0xF3}));
    EXPECT_EQ(io.Exchange(), XFER_ERR_WRITE);  // no port
}

TEST(CFileIO, AcceptedReplyAndNotification)
{
    Link link([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{0x16, 0x06, 0x00, 0x00, 0x03, 0x1F}; });
    talvix::NotifyQueue queue;
    std::vector<std::pair<uint32_t, int32_t>> seen;
    link.io.SetNotifyWindow({[&](uint32_t w, int32_t l) { seen.emplace_back(w, l); }, queue.Executor()});
    link.io.BuildRequest(0x00);
    EXPECT_EQ(link.io.Exchange(), XFER_OK);
    EXPECT_EQ(link.io.lastSendTick(), 0u);
    EXPECT_TRUE(link.io.ExchangeRetry(3));
    EXPECT_EQ(link.io.reply()[1], 0x06);
    EXPECT_EQ(link.io.reply()[6], 0xFF);  // the buffer beyond the frame was cleared to 0xFF
    EXPECT_TRUE(seen.empty());
    queue.RunPending();
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int32_t>>{{0, 0}, {0, 0}}));
}

TEST(CFileIO, RefusalsAreRetriedOrFinal)
{
    struct Case {
        std::vector<uint8_t> reply;
        size_t attempts;
    } cases[] = {
        {{0x16, 0x15, 0x01, 0x00, 0x01, 0x03, 0x30}, 3},
        {{0x16, 0x15, 0x01, 0x00, 0x00, 0x03, 0x2F}, 3},
        {{0x16, 0x15, 0x01, 0x00, 0x05, 0x03, 0x34}, 1},
        {{0x16, 0x15, 0x01, 0x00, 0x02, 0x03, 0x31}, 1},
    };
    for (const Case& c : cases) {
        Link link([&](const std::vector<uint8_t>&) { return c.reply; });
        link.io.BuildRequest(0x11);
        EXPECT_FALSE(link.io.ExchangeRetry(3));
        EXPECT_EQ(link.io.lastResult(), XFER_OK);
        EXPECT_EQ(link.device.Requests().size(), c.attempts) << int(c.reply[4]);
    }
}

TEST(CFileIO, BadChecksumFailsAndHoldsTheNextRequestBackTwoSeconds)
{
    int n = 0;
    Link link([&](const std::vector<uint8_t>& req) {
        if (req[1] == 0x11)  // the link's sync question
            return Frame(0x06, {0, 1, 0, 1});
        return ++n == 1 ? std::vector<uint8_t>{0x16, 0x06, 0x00, 0x00, 0x03, 0x20}
                        : std::vector<uint8_t>{0x16, 0x06, 0x00, 0x00, 0x03, 0x1F};
    });
    link.io.BuildRequest(0x00);
    EXPECT_EQ(link.io.Exchange(), XFER_ERR_FRAME);
    const uint32_t failedSend = link.io.lastSendTick();
    ASSERT_NE(failedSend, 0u);
    link.io.BuildRequest(0x00);
    EXPECT_GE(platform::TicksSince(failedSend), CFileIO::kRecoveryMs);
    EXPECT_EQ(link.io.Exchange(), XFER_OK);
}

TEST(CFileIO, BadHeaderAndShortBody)
{
    {
        Link link([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{0x17, 0x06, 0x00, 0x00, 0x03, 0x20}; });
        link.io.BuildRequest(0x00);
        EXPECT_EQ(link.io.Exchange(), XFER_ERR_HEADER);
    }
    {
        // L = 10, only 8 payload bytes: ten empty polls, then result 7.
        Link link([](const std::vector<uint8_t>&) {
            return std::vector<uint8_t>{0x16, 0x06, 0x0A, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
        });
        link.io.BuildRequest(0x00);
        const uint32_t start = platform::GetTickCount();
        EXPECT_EQ(link.io.Exchange(), XFER_ERR_FRAME);
        EXPECT_GE(platform::TicksSince(start), 290u);
        EXPECT_EQ(link.io.replyBytes(), 12u);
    }
}

// The first attempt waits 2 s for a reply; then the line must stay quiet
// for the settle time, and nothing but the sync question goes out until that
// is answered: a silent device hears the request and one NOP (GET STATUS
// itself may still be answered), and every attempt waits in full.
TEST(CFileIO, SilenceGivesUpOnceTheSyncsWentUnansweredForThePatience)
{
    Link link([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; });
    link.io.BuildRequest(0x11);
    const uint32_t start = platform::GetTickCount();
    EXPECT_FALSE(link.io.ExchangeRetry(3));
    const uint32_t took = platform::TicksSince(start);
    EXPECT_EQ(link.io.lastResult(), XFER_ERR_NOREPLY);
    EXPECT_TRUE(link.io.lastReplyLost());
    EXPECT_TRUE(link.io.unsynced());
    // The request once, then syncs of shapes its answer cannot have; it is
    // not sent again on a line that never came back in step.
    const auto reqs = link.device.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0][1], 0x11);
    EXPECT_EQ(reqs[1][1], 0x00);
    EXPECT_EQ(reqs[2][1], 0x36);
    EXPECT_GE(took, 1990u + CFileIO::kSettleMs + CFileIO::kSyncPatienceMs - 10);
}

// A device that answers READs late, once or again and again, or drops
// them: the link waits while the device shows it is there (the late answer
// comes ahead of the sync's), takes only the last request's own answer, and
// stays bounded: a device late every time gets at most twice the attempts,
// one that drops the request no more than the attempts.
TEST(CFileIO, ALateDeviceIsWaitedForWithinBounds)
{
    struct Case {
        const char* what;
        std::vector<int> lateMs;  // per READ in turn: ms late, -1 no answer; later READs at once
        int attempts;
        bool ok;
        size_t reads;         // READs that went out
        int syncPauseMs = 0;  // the device pauses before answering a sync
    } cases[] = {
        {"10 s late once", {10000}, 3, true, 2},
        {"6 s late twice", {6000, 6000}, 3, true, 3},
        {"6 s late three times", {6000, 6000, 6000}, 3, true, 4},
        {"6 s late every time", std::vector<int>(8, 6000), 2, false, 4},
        {"never answered", std::vector<int>(8, -1), 2, false, 2},
        // The late answer and the sync's answer are read apart.
        {"6 s late twice, each sync answered after a pause", {6000, 6000}, 2, true, 3, 300},
    };
    std::vector<std::thread> runs;
    std::vector<std::string> failures(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        runs.emplace_back([&, k] {
            const Case& c = cases[k];
            std::atomic<int> reads{0};
            Link link([&](const std::vector<uint8_t>& req) {
                if (req[1] != 0x3F)
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.syncPauseMs));
                switch (req[1]) {
                case 0x11:
                    return Frame(0x06, {0, 1, 0, 1});
                case 0x36:
                    return Frame(0x06, std::vector<uint8_t>(16, 1));
                case 0x3F: {
                    const int n = ++reads;
                    const int late = static_cast<size_t>(n) <= c.lateMs.size() ? c.lateMs[n - 1] : 0;
                    if (late < 0)
                        return std::vector<uint8_t>{};
                    std::this_thread::sleep_for(std::chrono::milliseconds(late));
                    return Frame(0x06, std::vector<uint8_t>(9, static_cast<uint8_t>(n)));
                }
                default:
                    return Frame(0x06, {});
                }
            });
            link.io.BuildRequest(0x3F);
            const bool ok = link.io.ExchangeRetry(c.attempts, [](const uint8_t*, size_t n) { return n == 9; });
            std::string why;
            if (ok != c.ok)
                why += ok ? " succeeded;" : " failed;";
            if (ok && link.io.reply()[4] != reads.load())
                why += " took the answer of READ " + std::to_string(link.io.reply()[4]) + ";";
            if (static_cast<size_t>(reads.load()) != c.reads)
                why += " " + std::to_string(reads.load()) + " READs;";
            failures[k] = why;
        });
    }
    for (auto& t : runs)
        t.join();
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(failures[k], "") << cases[k].what;
}

// A device that answers 2.1 to 3 s late: its reply arrives after the PC gave
// up, and must never be taken as the answer to the next request.
TEST(CFileIO, LateReplyNeverAnswersALaterRequest)
{
    for (int delayMs : {2100, 2600, 3000}) {
        SCOPED_TRACE(delayMs);
        std::atomic<int> n{0};
        Link link([&](const std::vector<uint8_t>& req) {
            if (++n == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                return Frame(0x06, {0xAA});
            }
            return req[1] == 0x00 ? Frame(0x06, {}) : Frame(0x06, {0xBB});
        });
        link.io.BuildRequest(0x11);
        EXPECT_EQ(link.io.Exchange(), XFER_ERR_NOREPLY);
        EXPECT_TRUE(link.io.unsettled());
        link.io.BuildRequest(0x11);
        EXPECT_FALSE(link.io.unsettled());
        ASSERT_EQ(link.io.Exchange(), XFER_OK);
        EXPECT_EQ(link.io.reply()[4], 0xBB);
    }
}

// What ExchangeRetry sends again: after a lost or misfit reply only when
// asked to; after a refusal that asks for another try always.
TEST(CFileIO, ResendPolicyAfterLossAndRefusal)
{
    const auto badSum = std::vector<uint8_t>{0x16, 0x06, 0x00, 0x00, 0x03, 0x20};
    const auto again = Frame(0x15, {1});
    const auto sixteen = Frame(0x06, std::vector<uint8_t>(16, 7));
    auto fourBytes = [](const uint8_t*, size_t n) { return n == 4; };
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        bool check;
        bool resend;
        size_t requests;  // of the request itself (syncs aside)
        bool lost;
        bool misfit;
    } cases[] = {
        // Every sync is answered with the same damaged frame: the line never
        // comes back in step, so the request is not sent again.
        {"damaged, resent", badSum, false, true, 1, true, false},
        {"damaged, sent once", badSum, false, false, 1, true, false},
        {"try again, sent once otherwise", again, false, false, 2, false, false},
        {"misfit, sent once", sixteen, true, false, 1, true, true},
        {"misfit, resent", sixteen, true, true, 2, true, true},
    };
    for (const Case& c : cases) {
        Link link([&](const std::vector<uint8_t>&) { return c.reply; });
        link.io.BuildRequest(0x11);
        EXPECT_FALSE(link.io.ExchangeRetry(2, c.check ? CFileIO::ReplyCheck(fourBytes) : nullptr, c.resend)) << c.what;
        size_t sent = 0;
        for (const auto& r : link.device.Requests())
            sent += r[1] == 0x11 ? 1 : 0;
        EXPECT_EQ(sent, c.requests) << c.what;
        EXPECT_EQ(link.io.lastReplyLost(), c.lost) << c.what;
        EXPECT_EQ(link.io.lastMisfit(), c.misfit) << c.what;
        EXPECT_EQ(link.io.unsettled(), c.lost) << c.what;
    }
}

// A probe goes out at once even after a failure, waits only its own limit,
// and leaves nothing to settle behind it.
TEST(CFileIO, ProbeSkipsTheSettlingAndLeavesNoneBehind)
{
    int n = 0;
    Link link([&](const std::vector<uint8_t>&) {
        return ++n == 1 ? std::vector<uint8_t>{0x16, 0x06, 0x00, 0x00, 0x03, 0x20} : std::vector<uint8_t>{};
    });
    link.io.BuildRequest(0x00);
    EXPECT_EQ(link.io.Exchange(), XFER_ERR_FRAME);
    ASSERT_TRUE(link.io.unsettled());
    link.io.ForgetFailure();
    link.io.BuildRequest(0x1B);
    EXPECT_EQ(link.io.Probe(100), XFER_ERR_NOREPLY);
    EXPECT_FALSE(link.io.unsettled());
    EXPECT_EQ(link.port.readTimeoutConstant(), 2000);
    EXPECT_EQ(link.device.Requests().size(), 2u);
}

TEST(CFileIO, RepliesOfAnyLengthStayInsideTheBuffers)
{
    std::vector<uint8_t> big(65535);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i);
    auto longer = Frame(0x06, {1, 2, 3});
    longer.insert(longer.end(), {9, 9, 9, 9});
    auto announcedHuge = std::vector<uint8_t>{0x16, 0x06, 0xFF, 0xFF, 1, 2, 3};
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int result;
    } cases[] = {
        {"full 65535-byte payload", Frame(0x06, big), XFER_OK},
        {"longer than announced", longer, XFER_ERR_FRAME},
        {"65535 announced, 3 sent", announcedHuge, XFER_ERR_FRAME},
        {"garbage", std::vector<uint8_t>(5000, 0x16), XFER_ERR_FRAME},
    };
    for (const Case& c : cases) {
        Link link([&](const std::vector<uint8_t>&) { return c.reply; });
        link.io.BuildRequest(0x3F);
        EXPECT_EQ(link.io.Exchange(), c.result) << c.what;
        EXPECT_LE(link.io.replyBytes(), CFileIO::kBufferSize) << c.what;
    }
}

TEST(CFileIO, VanishedLineGivesResultCodes)
{
    Link link([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; });
    link.device.Hangup();
    usleep(100000);
    link.io.BuildRequest(0x11);
    const uint32_t start = platform::GetTickCount();
    const int result = link.io.Exchange();
    EXPECT_NE(result, XFER_OK);
    EXPECT_LT(platform::TicksSince(start), 2500u);
}

// The fault count grows by one for every exchange that failed or brought a
// reply that was thrown away, and for every resynchronisation after one;
// never for a good exchange or a "try again". It only grows.
TEST(CFileIO, FaultCountCountsFailedAndDiscardedExchanges)
{
    const auto good = Frame(0x06, {0, 0, 0, 0, 0, 0, 0, 0, 1});
    const auto badSum = std::vector<uint8_t>{0x16, 0x06, 0x00, 0x00, 0x03, 0x20};
    const auto misfit = Frame(0x06, std::vector<uint8_t>(16, 7));
    const auto again = Frame(0x15, {1});
    auto nine = [](const uint8_t*, size_t n) { return n == 9; };
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> replies;  // one per READ; empty: no answer
        bool ok;
        uint64_t faults;
    } cases[] = {
        {"good", {good}, true, 0},
        {"try again, good", {again, good}, true, 0},
        {"damaged, good", {badSum, good}, true, 2},
        {"misfit, good", {misfit, good}, true, 2},
        {"silent, good", {{}, good}, true, 2},
        {"damaged twice, good", {badSum, badSum, good}, true, 4},
    };
    for (const Case& c : cases) {
        std::atomic<size_t> n{0};
        // READs meet the case's replies; the link's sync questions are
        // answered as a device would.
        Link link([&](const std::vector<uint8_t>& req) {
            if (req[1] == 0x11)
                return Frame(0x06, {0, 1, 0, 1});
            if (req[1] != 0x3F)
                return Frame(0x06, {});
            const size_t i = n++;
            return i < c.replies.size() ? c.replies[i] : good;
        });
        EXPECT_EQ(link.io.faultCount(), 0u) << c.what;
        link.io.BuildRequest(0x3F);
        EXPECT_EQ(link.io.ExchangeRetry(3, nine), c.ok) << c.what;
        EXPECT_EQ(link.io.faultCount(), c.faults) << c.what;
        // A good exchange afterwards adds nothing.
        link.io.BuildRequest(0x3F);
        const uint64_t before = link.io.faultCount();
        EXPECT_TRUE(link.io.ExchangeRetry(3, nine)) << c.what;
        EXPECT_EQ(link.io.faultCount(), before) << c.what;
        EXPECT_FALSE(link.io.unsettled()) << c.what;
    }
}
namespace {

// A link on a line that checks parity and marks damaged bytes. A
// pseudo-terminal cannot damage a byte, so the device plays the line
// discipline: the reader keeps unmarking while the line itself stops
// doubling 0xFF, and the device's answers carry 0xFF 0x00 X marks.
struct MarkedLink {
    explicit MarkedLink(FakeDevice::Answer answer) : device(std::move(answer)), io(port)
    {
        port.SetTreatAsRealPort(true);
        EXPECT_TRUE(port.OpenPath(device.path(), 1));
        EXPECT_TRUE(port.Setup());
        EXPECT_TRUE(port.SetReadTimeout(2000));
        termios t{};
        EXPECT_EQ(tcgetattr(port.fd(), &t), 0);
        t.c_iflag &= ~static_cast<tcflag_t>(PARMRK | INPCK);
        EXPECT_EQ(tcsetattr(port.fd(), TCSANOW, &t), 0);
    }
    FakeDevice device;
    CComm port;
    CFileIO io;
};

// The status reply 01 02 03 04 with the byte at `at` marked as damaged (its
// value as received kept, so the sum still fits).
std::vector<uint8_t> MarkedStatus(size_t at)
{
    std::vector<uint8_t> f = Frame(0x06, {1, 2, 3, 4});
    f.insert(f.begin() + static_cast<long>(at), {0xFF, 0x00});
    return f;
}

}  // namespace

TEST(CFileIO, ByteWithAParityMarkMakesTheFrameCorruptAndIsRetried)
{
    for (size_t at : {1u, 4u, 7u, 9u}) {
        int n = 0;
        // NOP (the resync after the corrupt frame) is answered with nothing.
        MarkedLink link([&](const std::vector<uint8_t>& request) {
            if (request[1] == 0x00)
                return Frame(0x06, {});
            return ++n == 1 ? MarkedStatus(at) : Frame(0x06, {1, 2, 3, 4});
        });
        link.io.BuildRequest(0x11);
        EXPECT_TRUE(link.io.ExchangeRetry(2)) << at;
        EXPECT_EQ(link.device.Requests().size(), 3u) << at;  // GET STATUS, NOP, GET STATUS
        EXPECT_EQ(link.port.lineErrors(), 1u) << at;
        EXPECT_EQ(link.io.lineErrorFailures(), 0u) << at;
    }
}

TEST(CFileIO, ParityErrorsOnEveryTryAreCounted)
{
    MarkedLink link(
        [](const std::vector<uint8_t>& request) { return request[1] == 0x00 ? Frame(0x06, {}) : MarkedStatus(5); });
    link.io.BuildRequest(0x11);
    EXPECT_FALSE(link.io.ExchangeRetry(2));
    EXPECT_EQ(link.io.lineErrorFailures(), 1u);
    // A failure without line errors on every try is no parity failure.
    int n = 0;
    MarkedLink mixed([&](const std::vector<uint8_t>&) { return ++n == 1 ? MarkedStatus(5) : std::vector<uint8_t>{}; });
    mixed.io.BuildRequest(0x11);
    EXPECT_FALSE(mixed.io.ExchangeRetry(2));
    EXPECT_EQ(mixed.io.lineErrorFailures(), 0u);
}

// A port that is gone is not tried again nor waited on: no settling, no
// recovery spacing (counted as the waits asked for, not timed).
TEST(CFileIO, GonePortEndsTheRetriesAtOnce)
{
    Link link([](const std::vector<uint8_t>& request) {
        return request[1] == 0x11 ? std::vector<uint8_t>{} : Frame(0x06, {});
    });
    long long asked = 0;
    const platform::PumpHook previous = platform::SetThreadPumpHook([&](int fd, short events, int ms) {
        asked += ms > 0 ? ms : 0;
        return platform::DefaultWait(fd, events, ms);
    });
    // One silent exchange leaves the link to settle; then the line goes.
    link.io.BuildRequest(0x11);
    EXPECT_FALSE(link.io.ExchangeRetry(1));
    link.device.Hangup();
    for (int i = 0; i < 200 && !link.port.portGone(); ++i) {
        link.port.WaitReadable(50);
        uint8_t sink[8];
        link.port.ReadAvailable(sink, sizeof sink);
    }
    ASSERT_TRUE(link.port.portGone());
    asked = 0;
    link.io.BuildRequest(0x00);
    EXPECT_FALSE(link.io.ExchangeRetry(5));
    platform::SetThreadPumpHook(previous);
    EXPECT_TRUE(link.port.portGone());
    EXPECT_LT(asked, 200);
}

// After a failed exchange nothing goes out until the sync question is
// answered, and every frame before that answer is thrown away: a reply that
// comes twice, or late, never answers the next request, whatever its
// lateness. The sync's shape is one no owed answer can have.
TEST(CFileIO, OwedAnswersAreConsumedBeforeTheNextRequest)
{
    struct Case {
        const char* what;
        uint8_t command;  // the request that fails first
        int lateMs;       // its answer comes this late (0: at once, twice)
        uint8_t sync;     // the question the link resynchronises with
        int mangle = 0;   // 1: the late answer is cut short; 2: a false frame start comes before it
    } cases[] = {
        {"READ 2.1 s late", 0x3F, 2100, 0x11},
        {"READ 3.6 s late", 0x3F, 3600, 0x11},
        {"READ answered twice", 0x3F, 0, 0x11},
        {"GET STATUS 3.6 s late", 0x11, 3600, 0x00},
        {"WRITE DATA 2.5 s late", 0xC0, 2500, 0x11},
        {"READ 5 s late, cut short", 0x3F, 5000, 0x11, 1},
        {"READ 5 s late after a false frame start", 0x3F, 5000, 0x11, 2},
    };
    std::vector<std::thread> runs;
    std::vector<std::string> failures(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        runs.emplace_back([&, k] {
            const Case& c = cases[k];
            std::atomic<int> asked{0};
            std::mutex mutex;
            Link link([&](const std::vector<uint8_t>& req) {
                const uint8_t cmd = req[1];
                if (cmd == c.command && asked++ == 0) {
                    auto first = Frame(0x06, std::vector<uint8_t>(cmd == 0x11 ? 4 : cmd == 0x3F ? 9 : 0, 0xAA));
                    if (c.lateMs == 0) {
                        first.insert(first.end(), first.begin(), first.end());
                        return first;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.lateMs));
                    if (c.mangle == 1)
                        first.resize(8);
                    if (c.mangle == 2)
                        first.insert(first.begin(), {0x16, 0x06, 0xFF, 0xFF});
                    return first;
                }
                switch (cmd) {
                case 0x11:
                    return Frame(0x06, {0, 1, 0, 1});
                case 0x3F:
                    return Frame(0x06, std::vector<uint8_t>(9, 0xBB));
                default:
                    return Frame(0x06, {});
                }
            });
            auto fits = [&](uint8_t cmd) {
                return [cmd](const uint8_t*, size_t n) { return n == (cmd == 0x11 ? 4u : cmd == 0x3F ? 9u : 0u); };
            };
            link.io.BuildRequest(c.command);
            link.io.ExchangeRetry(1, fits(c.command));
            // The next request, another READ: its answer must be its own.
            link.io.BuildRequest(0x3F);
            const bool ok = link.io.ExchangeRetry(3, fits(0x3F));
            std::string why;
            if (!ok)
                why += " next READ failed;";
            else if (link.io.reply()[4] != 0xBB)
                why += " next READ took an owed answer;";
            const auto reqs = link.device.Requests();
            bool syncSeen = false;
            for (const auto& r : reqs)
                syncSeen = syncSeen || r[1] == c.sync;
            if (!syncSeen)
                why += " no sync with the expected question;";
            // One sync was enough: its answer was found behind whatever came first.
            if (reqs.size() != 3)
                why += " " + std::to_string(reqs.size()) + " requests instead of 3;";
            if (link.io.unsettled())
                why += " still unsettled;";
            failures[k] = why;
        });
    }
    for (auto& t : runs)
        t.join();
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(failures[k], "") << cases[k].what;
}

TEST(CFileIO, ReplyLengthsOfTheCommands)
{
    EXPECT_TRUE(CFileIO::MayAnswerWithLength(0x11, 4));
    EXPECT_FALSE(CFileIO::MayAnswerWithLength(0x11, 0));
    EXPECT_TRUE(CFileIO::MayAnswerWithLength(0x3F, 8));
    EXPECT_FALSE(CFileIO::MayAnswerWithLength(0x3F, 4));
    EXPECT_TRUE(CFileIO::MayAnswerWithLength(0x3D, 4));
    EXPECT_TRUE(CFileIO::MayAnswerWithLength(0xC0, 0));
    EXPECT_FALSE(CFileIO::MayAnswerWithLength(0xC0, 4));
    EXPECT_TRUE(CFileIO::MayAnswerWithLength(0x4F, 18));
}

// A request held back because the line never came back in step did not go
// out: the device cannot have carried it out, so its reply is not "lost".
TEST(CFileIO, ARequestHeldBackIsNotTakenForALostOne)
{
    Link link([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; });
    link.io.BuildRequest(0x11);
    EXPECT_FALSE(link.io.ExchangeRetry(1));
    EXPECT_TRUE(link.io.lastReplyLost());
    link.io.BuildRequest(0x39);  // MAKE DIR: not sent again after a loss
    EXPECT_FALSE(link.io.ExchangeRetry(2, nullptr, false));
    EXPECT_FALSE(link.io.lastReplyLost());
    for (const auto& r : link.device.Requests())
        EXPECT_NE(r[1], 0x39);
}

// A stop that comes while the device works on a READ, with the read timeout
// raised to a minute: the reply, the one resync after the stop, the closing
// requests and the END all end within the time the stop allows, so a device
// that answers 30 s late has not answered yet when the last call returns;
// only then is it let go. What a device answers at once (also an answer held
// back until the PC speaks again, which the sync brings out) is still
// taken, and the closing requests go out and are answered.
TEST(CFileIO, AStopEndsEveryWaitWithinTheTimeItAllows)
{
    enum class Late { None, Read, Sync, Close };
    const struct {
        const char* what;
        Late late;           // whose answer comes 30 s late
        bool holdRead;       // the READ's answer waits until the PC sends more
        bool readBegunOnly;  // the READ's answer stops after its first bytes
        bool readBadSum;     // the READ's answer comes at once, damaged
        bool silent;         // nothing is answered from the READ on
        bool readTaken;
        bool closed;    // both closing requests answered
        size_t closes;  // closing requests sent
    } cases[] = {
        {"answered at once", Late::None, false, false, false, false, true, true, 2},
        {"answered once the PC speaks again", Late::None, true, false, false, false, false, true, 2},
        {"answer begun, its rest never comes", Late::None, false, true, false, false, false, true, 2},
        {"answered 30 s late", Late::Read, false, false, false, false, false, false, 0},
        {"damaged, and the sync answered 30 s late", Late::Sync, false, false, true, false, false, false, 0},
        {"the closing answered 30 s late", Late::Close, false, false, false, false, true, false, 1},
        {"silent from the stop on", Late::None, false, false, false, true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> stop{false};
        std::atomic<bool> lateSent{false};
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::vector<uint8_t> held;
        bool readSeen = false;
        auto lateAnswer = [&](std::vector<uint8_t> bytes) {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
            lateSent = true;
            return bytes;
        };
        auto answer = [&](const std::vector<uint8_t>& req) -> std::vector<uint8_t> {
            if (req[1] == 0x3F) {
                readSeen = true;
                stop = true;  // pressed while the device works on the READ
                const std::vector<uint8_t> reply = Frame(0x06, std::vector<uint8_t>(9, 7));
                if (c.silent)
                    return {};
                if (c.late == Late::Read)
                    return lateAnswer(reply);
                if (c.holdRead) {
                    held = reply;
                    return {};
                }
                if (c.readBegunOnly)
                    return std::vector<uint8_t>(reply.begin(), reply.begin() + 6);
                if (c.readBadSum) {
                    std::vector<uint8_t> bad = reply;
                    ++bad.back();
                    return bad;
                }
                return reply;
            }
            if (c.silent && readSeen)
                return {};
            std::vector<uint8_t> reply;
            switch (req[1]) {
            case 0x11:
                reply = Frame(0x06, {0, 1, 0, 1});
                break;
            case 0x36:
                reply = Frame(0x06, std::vector<uint8_t>(16, 1));
                break;
            default:
                reply = Frame(0x06, {});
            }
            if ((c.late == Late::Sync && (req[1] == 0x11 || req[1] == 0x00 || req[1] == 0x36)) ||
                (c.late == Late::Close && req[1] == 0x3E))
                reply = lateAnswer(reply);
            reply.insert(reply.begin(), held.begin(), held.end());
            held.clear();
            return reply;
        };
        Link link(answer);
        ASSERT_TRUE(link.port.SetReadTimeout(60000));
        link.io.SetAbortFlag(&stop);
        link.io.BuildRequest(0x3F);
        EXPECT_EQ(link.io.ExchangeRetry(3, [](const uint8_t*, size_t n) { return n == 9; }), c.readTaken);
        EXPECT_EQ(link.io.cutByAbort(), !c.readTaken);
        link.io.BuildRequest(0x3E);  // the closing of what the READ read from
        EXPECT_EQ(link.io.ExchangeRetry(3), c.closed);
        link.io.BuildRequest(0x3E);  // and one more: sent only on a line in step
        EXPECT_EQ(link.io.ExchangeRetry(3), c.closed);
        link.io.BuildRequest(0x1B);  // the END goes out in any case
        EXPECT_EQ(link.io.Probe(200) == XFER_OK, c.closed);
        // Every wait ended before a late answer could have ended it.
        EXPECT_FALSE(lateSent.load());
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        size_t reads = 0, closes = 0, ends = 0;
        for (const auto& r : link.device.Requests()) {
            reads += r[1] == 0x3F ? 1 : 0;
            closes += r[1] == 0x3E ? 1 : 0;
            ends += r[1] == 0x1B ? 1 : 0;
        }
        EXPECT_EQ(reads, 1u);
        EXPECT_EQ(closes, c.closes);
        if (c.closed) {
            EXPECT_EQ(ends, 1u);
        }
    }
}
