// Card operations against a device played by hand: exact request payloads
// and the handling of odd replies.
#include "talvix/filexfer/FileOpe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "FakeDevice.h"
#include "platform/FileTime.h"
#include "platform/Tick.h"

using namespace talvix;
using testing_fx::FakeDevice;
using testing_fx::Frame;

namespace {

struct OneDevice : DeviceSelection {
    int id = 5, count = 1, rate = 115200;
    int CurrentDeviceID() const override { return id; }
    int DeviceCount() const override { return count; }
    int TransferRate() const override { return rate; }
};

struct Card {
    explicit Card(FakeDevice::Answer answer) : device(std::move(answer)), ope(selk, devices)
    {
        EXPECT_TRUE(selk.OpenPath(device.path(), 1));
        EXPECT_TRUE(selk.Setup());
        EXPECT_TRUE(selk.SetReadTimeout(2000));
    }
    std::vector<uint8_t> LastPayload()
    {
        const auto reqs = device.Requests();
        if (reqs.empty())
            return {};
        const auto& r = reqs.back();
        return std::vector<uint8_t>(r.begin() + 4, r.end() - 2);
    }
    OneDevice devices;
    FakeDevice device;
    CSelkIO selk;
    FileOpe ope;
};

FakeDevice::Answer Always(std::vector<uint8_t> payload, uint8_t code = 0x06)
{
    return [payload, code](const std::vector<uint8_t>&) { return Frame(code, payload); };
}

// The search handle FIND FIRST gives: 0 when nothing was found or it failed.
int FirstHandle(FileOpe& ope, const std::string& pattern, platform::FindData* record)
{
    int handle = -1;
    ope.FindFirst(0, pattern, record, handle);
    return handle;
}

// FIND NEXT as one number: 1 an entry, 0 no further entry, -1 failed.
int NextEntry(FileOpe& ope, int handle, platform::FindData* record)
{
    bool found = true;
    const XferOutcome next = ope.FindNext(handle, record, found);
    if (!next) {
        EXPECT_FALSE(found);
        return -1;
    }
    return found ? 1 : 0;
}

uint32_t GetLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

TEST(FileOpe, RequestPayloadsOfTheExamples)
{
    // OPEN answers with an error byte and a handle, the others with nothing.
    Card card([](const std::vector<uint8_t>& req) {
        return req[1] == CMD_OPEN ? Frame(0x06, {0, 1, 0, 0, 0}) : Frame(0x06, {});
    });
    uint32_t handle = 0;
    const XferOutcome opened = card.ope.Open("M:\\DCIM\\A.JPG", kOpenRead, handle);
    EXPECT_TRUE(opened.ok());
    EXPECT_EQ(opened.deviceError, 0);
    EXPECT_EQ(handle, 1u);
    auto payload = card.LastPayload();
    EXPECT_EQ(payload.size(), 15u);
    EXPECT_EQ(payload, Bytes(std::string("\0\x80M:\\DCIM\\A.JPG", 15)));

    EXPECT_TRUE(card.ope.Rename("M:\\A", "M:\\B"));
    EXPECT_EQ(card.LastPayload(), (std::vector<uint8_t>{0x4D, 0x3A, 0x5C, 0x41, 0x00, 0x4D, 0x3A, 0x5C, 0x42}));

    EXPECT_TRUE(card.ope.SetDateTime("M:\\X", {0x1234, 0x5678}, {0x1234, 0x5678}, {0x1234, 0x5678}));
    EXPECT_EQ(card.LastPayload(), (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12,
                                                        0x78, 0x56, 'M', ':', '\\', 'X'}));
    EXPECT_TRUE(card.ope.SetAttributes(0x21, "M:\\X"));
    EXPECT_EQ(card.LastPayload(), Bytes("\x21M:\\X"));
    const uint8_t data[3] = {7, 8, 9};
    EXPECT_TRUE(card.ope.WriteData(0x100, 3, data));
    EXPECT_EQ(card.LastPayload(), (std::vector<uint8_t>{0, 1, 0, 0, 3, 0, 0, 0, 7, 8, 9}));
    EXPECT_TRUE(card.ope.WriteBegin(2, 0, 5000));
    EXPECT_EQ(card.LastPayload(), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0}));
    EXPECT_FALSE(card.ope.WriteData(0, FileOpe::kMaxWriteData + 1, data));
}

TEST(FileOpe, OpenErrors)
{
    const struct {
        const char* what;
        FakeDevice::Answer answer;
        uint8_t mode;
        uint8_t deviceError;
        bool replyLost;
    } cases[] = {
        {"an error byte", Always({3, 0, 0, 0, 0}), kOpenRead, 3, false},
        {"an error byte of 0xFF", Always({0xFF}), kOpenRead, 0, false},
        {"refused for good", Always({5}, 0x15), kOpenRead, 0, false},
        {"opened with handle 0", Always({0, 0, 0, 0, 0}), kOpenWrite, 0, false},
        {"no usable reply", Always({0, 1, 0}), kOpenWrite, 0, true},
    };
    for (const auto& c : cases) {
        Card card(c.answer);
        uint32_t handle = 99;
        const XferOutcome opened = card.ope.Open("M:\\NONE", c.mode, handle);
        EXPECT_EQ(handle, 0u) << c.what;
        EXPECT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.status, 0x3D01u) << c.what;
        EXPECT_EQ(opened.deviceError, c.deviceError) << c.what;
        EXPECT_EQ(opened.replyLost, c.replyLost) << c.what;
    }
}

// A failed command says which command it was, whether its reply was lost and
// the error value of the device's refusal; a done one says nothing else.
TEST(FileOpe, OutcomeOfACommand)
{
    const struct {
        const char* what;
        FakeDevice::Answer answer;
        uint32_t status;
        bool replyLost;
        uint8_t deviceError;
    } cases[] = {
        {"done", Always({}), 0, false, 0},
        {"refused for good", Always({7}, 0x15), 0x3901, false, 7},
        {"another try, then the tries used up", Always({1}, 0x15), 0x3901, false, 0},
        {"damaged reply", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{0x16, 0x06, 0, 0, 3, 0x20}; },
         0x3901, true, 0},
    };
    for (const auto& c : cases) {
        Card card(c.answer);
        const XferOutcome made = card.ope.MakeDir("M:\\D");
        EXPECT_EQ(made.ok(), c.status == 0) << c.what;
        EXPECT_EQ(made.status, c.status) << c.what;
        EXPECT_EQ(made.replyLost, c.replyLost) << c.what;
        EXPECT_EQ(made.deviceError, c.deviceError) << c.what;
    }
    // The error value belongs to the command it answered: a later failure
    // without a refusal does not carry it on.
    std::atomic<int> n{0};
    Card card([&](const std::vector<uint8_t>& req) {
        if (req[1] == CMD_DELETE)
            return Frame(0x15, {9});
        return n++ == 0 ? Frame(0x06, {1}) : Frame(0x06, {});
    });
    EXPECT_EQ(card.ope.Delete("M:\\X").deviceError, 9);
    card.ope.SetAttemptCount(1);
    const XferOutcome status = card.ope.GetStatus();
    EXPECT_EQ(status.status, 0x1101u);
    EXPECT_TRUE(status.replyLost);
    EXPECT_EQ(status.deviceError, 0);
}

TEST(FileOpe, ReadChecksItsBounds)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        bool ok;
        uint32_t count;
    } cases[] = {
        {"four bytes", {0, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'}, true, 4},
        {"n above the largest count", {0, 0, 0, 0, 0x88, 0x13, 0, 0, 'a'}, false, 99},
        {"n above the payload", {0, 0, 0, 0, 200, 0, 0, 0, 'a', 'b'}, false, 99},
        {"payload too short", {0, 0, 0}, false, 99},
        {"zero bytes", {0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
    };
    for (const Case& c : cases) {
        Card card(Always(c.payload));
        card.ope.SetAttemptCount(1);  // a reply that does not fit would be asked for again
        std::vector<uint8_t> image(4096 + 16, 0xEE);
        uint32_t count = 99;
        EXPECT_EQ(card.ope.Read(1, image.data(), 16, 4096, count).ok(), c.ok) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        if (c.ok && c.count == 4) {
            EXPECT_EQ(image[15], 0xEE);
            EXPECT_EQ(image[16], 'a');
            EXPECT_EQ(image[19], 'd');
            EXPECT_EQ(image[20], 0xEE);
        }
        EXPECT_EQ(card.LastPayload(), (std::vector<uint8_t>{1, 0, 0, 0, 16, 0, 0, 0, 0, 0x10, 0, 0})) << c.what;
    }
    Card refused(Always({5}, 0x15));
    std::vector<uint8_t> image(16);
    uint32_t count = 99;
    EXPECT_FALSE(refused.ope.Read(1, image.data(), 0, 16, count));
    EXPECT_EQ(count, 0u);
    count = 99;
    const XferOutcome nowhere = refused.ope.Read(1, nullptr, 0, 16, count);  // no buffer: no request
    EXPECT_EQ(nowhere.status, 0x3F01u);
    EXPECT_FALSE(nowhere.replyLost);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(refused.device.Requests().size(), 1u);
}

TEST(FileOpe, FindEntries)
{
    // A full entry: handle 3, archive, 2024-05-06 07:08:10, 1234 bytes.
    const uint16_t date = (44 << 9) | (5 << 5) | 6, time = (7 << 11) | (8 << 5) | 5;
    std::vector<uint8_t> entry = {3, 0x20};
    for (int i = 0; i < 3; ++i) {
        entry.push_back(date & 0xFF);
        entry.push_back(date >> 8);
        entry.push_back(time & 0xFF);
        entry.push_back(time >> 8);
    }
    entry.insert(entry.end(), {0xD2, 0x04, 0, 0});
    const std::string name = "IMG_0001.JPG";
    entry.insert(entry.end(), name.begin(), name.end());
    {
        Card card(Always(entry));
        platform::FindData fd;
        EXPECT_EQ(FirstHandle(card.ope, "M:\\*.*", &fd), 3);
        EXPECT_EQ(card.LastPayload(), Bytes(std::string("\0M:\\*.*", 7)));
        EXPECT_EQ(fd.cFileName, name);
        EXPECT_EQ(fd.dwFileAttributes, 0x20u);
        EXPECT_EQ(fd.nFileSizeLow, 1234u);
        EXPECT_EQ(fd.nFileSizeHigh, 0u);
        EXPECT_TRUE(fd.cAlternateFileName.empty());
        platform::SystemTime st;
        ASSERT_TRUE(platform::FileTimeToSystemTime(fd.ftLastWriteTime, st));
        EXPECT_EQ(st.wYear, 2024);
        EXPECT_EQ(st.wMonth, 5);
        EXPECT_EQ(st.wDay, 6);
        EXPECT_EQ(st.wHour, 7);
        EXPECT_EQ(st.wSecond, 10);
        EXPECT_EQ(NextEntry(card.ope, 3, &fd), 1);
        EXPECT_EQ(card.LastPayload(), (std::vector<uint8_t>{3}));
    }
    {
        // Three bytes: handle, attributes, one date byte -> an empty name.
        Card card(Always({2, 0x10, 0x21}));
        platform::FindData fd;
        fd.cFileName = "old";
        EXPECT_EQ(FirstHandle(card.ope, "M:\\*.*", &fd), 2);
        EXPECT_EQ(fd.cFileName, "");
        EXPECT_EQ(fd.dwFileAttributes, 0x10u);
    }
    {
        // A 300-byte name is cut to 259 bytes.
        auto longEntry = entry;
        longEntry.resize(18);
        longEntry.insert(longEntry.end(), 300, 'N');
        Card card(Always(longEntry));
        platform::FindData fd;
        EXPECT_EQ(FirstHandle(card.ope, "M:\\*.*", &fd), 3);
        EXPECT_EQ(fd.cFileName.size(), 259u);
    }
    {
        Card card(Always({0, 0, 0}));
        platform::FindData fd;
        EXPECT_EQ(NextEntry(card.ope, 1, &fd), 0);  // no further entry
        // Nothing to ask with: failures, and nothing goes out.
        EXPECT_EQ(NextEntry(card.ope, -1, &fd), -1);
        EXPECT_EQ(NextEntry(card.ope, 1, nullptr), -1);
        int handle = 7;
        EXPECT_FALSE(card.ope.FindFirst(0, "", &fd, handle));
        EXPECT_EQ(handle, 0);
        EXPECT_FALSE(card.ope.FindFirst(0, "M:\\*.*", nullptr, handle));
        EXPECT_FALSE(card.ope.FindClose(-1));
        EXPECT_EQ(card.device.Requests().size(), 1u);  // only the first FindNext went out
    }
    {
        Card card(Always({5}, 0x15));
        platform::FindData fd;
        EXPECT_EQ(NextEntry(card.ope, 1, &fd), -1);
        int handle = 7;
        EXPECT_EQ(card.ope.FindFirst(0, "M:\\*.*", &fd, handle).status, 0x4E01u);
        EXPECT_EQ(handle, 0);
    }
}

TEST(FileOpe, BlockSizeFromStatusByteThree)
{
    const std::pair<uint8_t, int> cases[] = {{0x28, 1024}, {0x29, 4096}, {0x41, 4096}, {0x06, 128},
                                             {0x00, 0},    {0x02, 64},   {0x80, 4096}, {0x40, 2048}};
    for (const auto& [byte, size] : cases)
        EXPECT_EQ(FileOpe::BlockSizeFromStatus(byte), size) << int(byte);
}

TEST(FileOpe, StatusVolumeAndFreeSpace)
{
    {
        std::vector<uint8_t> volume = {1, 2, 3, 4, 5, 6, 'C', 'A', 'M', 0x03, 'X', 'Y'};
        Card card([&](const std::vector<uint8_t>& req) {
            switch (req[1]) {
            case CMD_GET_STATUS:
                return Frame(0x06, {0x00, 0x05, 0x00, 0x28});
            case CMD_GET_VOLUME:
                return Frame(0x06, volume);
            case CMD_FREE_SPACE:
                return Frame(0x06, {100, 0, 0, 0, 8, 0, 0, 0, 0, 2, 0, 0, 9, 9, 9, 9});
            default:
                return Frame(0x15, {5});
            }
        });
        ASSERT_TRUE(card.ope.GetStatus());
        EXPECT_EQ(card.ope.status()[1], 0x05);
        EXPECT_EQ(FileOpe::BlockSizeFromStatus(card.ope.status()[3]), 1024);
        ASSERT_TRUE(card.ope.GetVolume());
        EXPECT_EQ(card.ope.VolumeLabel(), "CAM");
        EXPECT_EQ(card.ope.volumeRecord()[9], 0);
        uint32_t free[4];
        ASSERT_TRUE(card.ope.GetFreeSpace(free));
        EXPECT_EQ(FileOpe::FreeBytes(free), 100u * 8u * 512u);
        EXPECT_TRUE(card.ope.GetFreeSpace(nullptr));
        EXPECT_FALSE(card.ope.Format());
    }
    {
        Card card(Always({5}, 0x15));
        EXPECT_FALSE(card.ope.GetStatus());
        EXPECT_EQ(card.ope.status(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
        EXPECT_FALSE(card.ope.GetVolume());
        EXPECT_EQ(card.ope.VolumeLabel(), "");
        uint32_t free[4] = {1, 1, 1, 1};
        EXPECT_FALSE(card.ope.GetFreeSpace(free));
        EXPECT_EQ(free[0] | free[1] | free[2] | free[3], 0u);
    }
    {
        // Without 0x03 in the payload the label ends at the frame's own end byte.
        Card card(Always({0, 0, 0, 0, 0, 0, 'S', 'D'}));
        ASSERT_TRUE(card.ope.GetVolume());
        EXPECT_EQ(card.ope.VolumeLabel(), "SD");
    }
}

TEST(FileOpe, FreeBytesWrapsAt32Bits)
{
    const uint32_t record[4] = {0x10000, 0x100, 0x200, 0};
    EXPECT_EQ(FileOpe::FreeBytes(record), 0u);
}

TEST(FileOpe, AttemptCountOfOne)
{
    Card card(Always({1}, 0x15));  // "try again" every time
    card.ope.SetAttemptCount(1);
    EXPECT_FALSE(card.ope.Format());
    EXPECT_EQ(card.device.Requests().size(), 1u);
    card.ope.SetAttemptCount(3);
    EXPECT_FALSE(card.ope.Format());
    EXPECT_EQ(card.device.Requests().size(), 4u);
}

// Well-framed replies with arbitrary payloads of arbitrary length: every
// decoder stays inside the reply and inside the caller's buffers, and takes
// a reply only when it has its command's layout. One device per call: a
// reply that does not fit holds the next request back while the line settles.
TEST(FileOpe, ArbitraryPayloadsStayInsideTheirBounds)
{
    uint32_t seed = 20240611;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int round = 0; round < 24; ++round) {
        std::vector<uint8_t> payload(static_cast<size_t>(next()) + (round % 2 ? 0 : next()));  // 0..510 bytes
        for (uint8_t& b : payload)
            b = next();
        if (round % 3 == 0 && payload.size() >= 8) {
            // A READ reply whose n matches what it carries.
            const uint32_t n = static_cast<uint32_t>(payload.size() - 8);
            payload[4] = static_cast<uint8_t>(n);
            payload[5] = static_cast<uint8_t>(n >> 8);
            payload[6] = payload[7] = 0;
        }
        if (round % 4 == 1 && !payload.empty())
            payload[0] = 1;  // a FIND NEXT reply for search handle 1
        if (round == 5)
            payload.resize(4);
        if (round == 7)
            payload.resize(16);
        if (round == 11) {
            payload.resize(5);
            payload[0] = 0;
        }
        const size_t length = payload.size();
        SCOPED_TRACE(length);
        auto card = [&] {
            auto c = std::make_unique<Card>(Always(payload));
            c->ope.SetAttemptCount(1);
            return c;
        };

        std::vector<uint8_t> image(32 + 4096 + 32, 0xEE);
        uint32_t count = 12345;
        const bool read = card()->ope.Read(1, image.data() + 32, 0, 4096, count).ok();
        // Offset 0 is asked for: the first u32 must echo it (0 is also what a
        // device that does not echo sends).
        const bool readFits = length >= 8 && GetLe32(payload.data()) == 0 &&
                              GetLe32(payload.data() + 4) == length - 8 && length - 8 <= 4096;
        EXPECT_EQ(read, readFits);
        if (read) {
            EXPECT_EQ(count, length - 8);
            EXPECT_TRUE(std::equal(image.begin() + 32, image.begin() + 32 + count, payload.begin() + 8));
        } else {
            EXPECT_EQ(count, 12345u);  // a reply that does not fit: count untouched
        }
        EXPECT_EQ(image[31], 0xEE);
        EXPECT_EQ(image[32 + 4096], 0xEE);

        platform::FindData fd;
        EXPECT_EQ(FirstHandle(card()->ope, "M:\\*.*", &fd), length ? payload[0] : 0);
        EXPECT_LE(fd.cFileName.size(), 259u);
        EXPECT_LE(fd.cFileName.size(), length > 18 ? length - 18 : 0);
        const int more = NextEntry(card()->ope, 1, &fd);
        EXPECT_EQ(more, length == 0 || payload[0] == 0 ? 0 : payload[0] == 1 ? 1 : -1);

        auto volume = card();
        EXPECT_EQ(volume->ope.GetVolume().ok(), length >= 6 && length <= FileOpe::kVolumeRecordSize);
        EXPECT_LT(volume->ope.VolumeLabel().size(), FileOpe::kVolumeRecordSize - 6 + 1);
        EXPECT_EQ(card()->ope.GetStatus().ok(), length == 4);
        uint32_t free[4];
        EXPECT_EQ(card()->ope.GetFreeSpace(free).ok(), length == 16);
        uint32_t opened = 0;
        card()->ope.Open("M:\\A", kOpenRead, opened);
        EXPECT_EQ(opened, length == 5 && payload[0] == 0 ? GetLe32(payload.data() + 1) : 0u);
    }
}

// A reply that does not fit its request (most likely a late answer to an
// earlier one) counts as a failed exchange: before anything else goes out the
// link asks a question whose answer no owed reply can look like, then the
// request is asked again and gets the right answer.
TEST(FileOpe, MisfitRepliesAreAskedAgain)
{
    std::atomic<int> statusAsked{0}, readAsked{0};
    Card card([&](const std::vector<uint8_t>& req) {
        switch (req[1]) {
        case CMD_NOP:
            return Frame(0x06, {});
        case CMD_GET_STATUS:
            return statusAsked++ == 0 ? Frame(0x06, std::vector<uint8_t>(16, 9)) : Frame(0x06, {0, 1, 0, 0x28});
        case CMD_READ:
            return readAsked++ == 0 ? Frame(0x06, {0, 0, 0, 0, 3, 0, 0, 0, 'x'})
                                    : Frame(0x06, {0, 0, 0, 0, 1, 0, 0, 0, 'y'});
        default:
            return Frame(0x15, {5});
        }
    });
    EXPECT_TRUE(card.ope.GetStatus());
    EXPECT_EQ(card.ope.status()[3], 0x28);
    std::vector<uint8_t> image(8);
    uint32_t count = 0;
    EXPECT_TRUE(card.ope.Read(1, image.data(), 0, 8, count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(image[0], 'y');
    // A GET STATUS answer could not tell the sync from the owed one: NOP
    // syncs it; after the READ a GET STATUS does.
    std::vector<uint8_t> commands;
    for (const auto& r : card.device.Requests())
        commands.push_back(r[1]);
    EXPECT_EQ(commands,
              (std::vector<uint8_t>{CMD_GET_STATUS, CMD_NOP, CMD_GET_STATUS, CMD_READ, CMD_GET_STATUS, CMD_READ}));
}

// A device that does not echo the offset sends a second copy of its last
// READ answer where the next one belongs (the copy came after the next
// request went out): it is not taken for the next block. The same bytes for
// another offset asked on a resynchronised line are data, and are taken.
TEST(FileOpe, ASecondCopyOfTheLastReadAnswerIsNotTakenWithoutAnEcho)
{
    struct Case {
        const char* what;
        bool copyFirst;    // the first answer for offset 4 repeats offset 0's
        bool sameData;     // both offsets hold the same bytes
        uint8_t expected;  // what offset 4 must read
    } cases[] = {
        {"a copy of the last answer", true, false, 'B'},
        {"a file whose blocks are equal", false, true, 'A'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> reads{0};
        Card card([&](const std::vector<uint8_t>& req) {
            if (req[1] == CMD_GET_STATUS)
                return Frame(0x06, {0, 1, 0, 0});
            if (req[1] != CMD_READ)
                return Frame(0x15, {5});
            const uint32_t offset = GetLe32(req.data() + 8);
            const int k = reads++;
            const bool zeroBlock = offset == 0 || c.sameData || (c.copyFirst && k == 1);
            return Frame(0x06, {0, 0, 0, 0, 4, 0, 0, 0, uint8_t(zeroBlock ? 'A' : 'B'), 1, 2, 3});
        });
        std::vector<uint8_t> image(8, 0);
        uint32_t count = 0;
        ASSERT_TRUE(card.ope.Read(1, image.data(), 0, 4, count));
        ASSERT_TRUE(card.ope.Read(1, image.data(), 4, 4, count));
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(image[4], c.expected);
        EXPECT_EQ(image[0], 'A');
    }
}

// Commands whose repetition is not harmless go out once when their reply is
// lost (and replyLost says the device may have done them); a refusal
// that asks for another try is still tried again. The others are resent.
TEST(FileOpe, UnsafeCommandsAreNotRepeatedAfterALostReply)
{
    const auto damaged = std::vector<uint8_t>{0x16, 0x06, 0x00, 0x00, 0x03, 0x20};
    std::vector<uint8_t> image(16);
    uint32_t count = 0;
    platform::FindData fd;
    uint32_t handle = 0;
    bool found = false;
    struct Unsafe {
        const char* what;
        std::function<XferOutcome(FileOpe&)> op;
        size_t afterTryAgain;  // requests when every answer is "try again"
    } unsafe[] = {
        {"MAKE DIR", [](FileOpe& o) { return o.MakeDir("M:\\D"); }, 3},
        {"DELETE", [](FileOpe& o) { return o.Delete("M:\\D"); }, 3},
        {"RENAME", [](FileOpe& o) { return o.Rename("M:\\A", "M:\\B"); }, 3},
        {"CLOSE", [](FileOpe& o) { return o.Close(1); }, 3},
        {"FIND NEXT", [&](FileOpe& o) { return o.FindNext(1, &fd, found); }, 1},
        {"FIND CLOSE", [](FileOpe& o) { return o.FindClose(1); }, 3},
        {"OPEN for writing", [&](FileOpe& o) { return o.Open("M:\\A", kOpenWrite, handle); }, 3},
    };
    for (const Unsafe& u : unsafe) {
        {
            Card card([&](const std::vector<uint8_t>&) { return damaged; });
            const XferOutcome done = u.op(card.ope);
            EXPECT_FALSE(done) << u.what;
            EXPECT_EQ(card.device.Requests().size(), 1u) << u.what;
            EXPECT_TRUE(done.replyLost) << u.what;
        }
        {
            Card card(Always({1}, 0x15));  // "try again": the device did nothing
            const XferOutcome done = u.op(card.ope);
            EXPECT_FALSE(done) << u.what;
            EXPECT_EQ(card.device.Requests().size(), u.afterTryAgain) << u.what;
            EXPECT_FALSE(done.replyLost) << u.what;
        }
        {
            // "Try again", then refused for good: the first may have been done.
            std::atomic<int> n{0};
            Card card([&](const std::vector<uint8_t>&) { return Frame(0x15, {uint8_t(n++ == 0 ? 1 : 5)}); });
            const XferOutcome done = u.op(card.ope);
            EXPECT_FALSE(done) << u.what;
            EXPECT_EQ(done.replyLost, u.afterTryAgain > 1) << u.what;
        }
    }
    // The safe ones: every answer to the command is damaged, the syncs
    // between the tries are answered, so each try goes out on a line in step.
    const struct {
        const char* what;
        uint8_t command;
        std::function<XferOutcome(FileOpe&)> op;
    } safe[] = {
        {"GET STATUS", CMD_GET_STATUS, [](FileOpe& o) { return o.GetStatus(); }},
        {"READ", CMD_READ, [&](FileOpe& o) { return o.Read(1, image.data(), 0, 8, count); }},
        {"WRITE DATA", CMD_WRITE_DATA, [&](FileOpe& o) { return o.WriteData(0, 4, image.data()); }},
        {"OPEN for reading", CMD_OPEN, [&](FileOpe& o) { return o.Open("M:\\A", kOpenRead, handle); }},
        {"FIND FIRST", CMD_FIND_FIRST,
         [&](FileOpe& o) {
             int search = 0;
             return o.FindFirst(0, "M:\\*.*", &fd, search);
         }},
    };
    for (const auto& s : safe) {
        Card card([&](const std::vector<uint8_t>& req) {
            if (req[1] == s.command)
                return damaged;
            if (req[1] == 0x11)
                return Frame(0x06, {0, 1, 0, 1});
            if (req[1] == 0x36)
                return Frame(0x06, std::vector<uint8_t>(16, 1));
            return Frame(0x06, {});
        });
        card.ope.SetAttemptCount(2);
        const XferOutcome done = s.op(card.ope);
        EXPECT_FALSE(done) << s.what;
        size_t sent = 0;
        for (const auto& r : card.device.Requests())
            sent += r[1] == s.command ? 1 : 0;
        EXPECT_EQ(sent, 2u) << s.what;
        EXPECT_TRUE(done.replyLost) << s.what;
    }
}

// Stat takes an entry only under the name it asked for.
TEST(FileOpe, StatChecksTheNameItGetsBack)
{
    auto entry = [](const std::string& name) {
        std::vector<uint8_t> e(18, 0);
        e[0] = 2;
        e[1] = 0x20;
        e.insert(e.end(), name.begin(), name.end());
        return e;
    };
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"B.JPG", 1}, {"b.jpg", 1}, {"OTHER.JPG", -1}};
    for (const Case& c : cases) {
        Card card([&](const std::vector<uint8_t>& req) {
            return req[1] == CMD_FIND_FIRST ? Frame(0x06, entry(c.name)) : Frame(0x06, {});
        });
        platform::FindData fd;
        bool found = false;
        const XferOutcome seen = card.ope.Stat("M:\\A\\B.JPG", &fd, found);
        EXPECT_EQ(!seen ? -1 : found ? 1 : 0, c.result) << c.name;
        if (c.result < 0) {
            EXPECT_EQ(seen.status, 0x4E01u) << c.name;
            EXPECT_TRUE(seen.replyLost) << c.name;
        }
        EXPECT_EQ(card.device.Requests().size(), 2u) << c.name;  // FIND FIRST, FIND CLOSE
    }
    Card none(Always(std::vector<uint8_t>(18, 0)));
    bool found = true;
    EXPECT_TRUE(none.ope.Stat("M:\\A\\B.JPG", nullptr, found));
    EXPECT_FALSE(found);
}
