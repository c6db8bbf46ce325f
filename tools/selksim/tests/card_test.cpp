// The emulated card on its own: requests in, replies out, host folder behind.
#include "SimCard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "FrameLog.h"
#include "platform/Cp932.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace selksim;

namespace {

// Fixture that gives each test a fresh temporary folder as the card's host folder, with helpers
// that build the card and send it one request at a time.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tmp_.path();
        // An empty path means the temporary folder could not be made; every helper below joins
        // file names onto dir.
        ASSERT_FALSE(dir.empty());
    }

    void Touch(const std::string& name, const std::string& content = "x")
    {
        // Creates or overwrites a host file directly in the card folder, so it has to run before
        // Card() loads the folder.
        std::ofstream(dir + "/" + name) << content;
    }

    SimCard& Card(const std::string& device = "")
    {
        DeviceSetup setup;
        std::string error;
        // The device text always starts with card=<dir>, and extra settings such as status=...
        // follow after a comma. EXPECT rather than ASSERT is used because this helper returns a
        // reference.
        EXPECT_TRUE(ParseDevice("card=" + dir + (device.empty() ? "" : "," + device), setup, error)) << error;
        // Each call replaces the previous card, so a test can reload with other settings, as
        // NoCardAndLockedCard does.
        card = std::make_unique<SimCard>(setup, log);
        EXPECT_TRUE(card->Load(error)) << error;
        return *card;
    }

    std::vector<uint8_t> Ask(uint8_t command, const std::string& payload, uint8_t expectCode = kXferAccepted)
    {
        uint8_t code = 0;
        std::vector<uint8_t> reply;
        // Handle fills code and reply. The check reports the command number and payload when the
        // code is not the expected one.
        card->Handle(command, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), code, reply);
        EXPECT_EQ(code, expectCode) << int(command) << " " << payload;
        return reply;
    }

    // Names listed by FIND FIRST / NEXT for a pattern.
    std::vector<std::string> Names(const std::string& pattern)
    {
        std::vector<std::string> names;
        // The request is a zero byte followed by the pattern. A reply whose first byte is zero
        // means nothing matched; otherwise that byte is the search handle.
        auto r = Ask(0x4E, std::string(1, '\0') + pattern);
        if (r.empty() || r[0] == 0)
            return names;
        const uint8_t handle = r[0];
        while (!r.empty() && r[0] != 0) {
            // Name bytes start at offset 18 of each reply. The loop ends at an empty reply or at
            // one whose first byte is zero.
            names.emplace_back(r.begin() + 18, r.end());
            r = Ask(0x4F, std::string(1, static_cast<char>(handle)));
        }
        // The search is ended with 0x50 on the same handle.
        Ask(0x50, std::string(1, static_cast<char>(handle)));
        return names;
    }

    suite_test::TempDir tmp_{"simcard"};
    std::string dir;
    FrameLog log;
    std::unique_ptr<SimCard> card;
};

}  // namespace

TEST_F(CardTest, LongNamesGetNumberedAliases)
{
    Touch("My Photo 1.jpeg");
    Touch("My Photo 2.jpeg");
    Touch("readme.txt");
    Card();
    const auto names = Names("M:\\*.*");
    // "SIMCARD" is listed first in the root, ahead of the host files. "My Photo 1.jpeg" becomes
    // MYPHOT~1.JPG: spaces are dropped, six letters are kept, a ~N suffix tells the clashing names
    // apart, and the extension is cut to three upper-case letters; readme.txt already fits and
    // keeps its name.
    EXPECT_EQ(names, (std::vector<std::string>{"SIMCARD", "MYPHOT~1.JPG", "MYPHOT~2.JPG", "README.TXT"}));
    EXPECT_EQ(Names("M:\\*.TXT"), (std::vector<std::string>{"README.TXT"}));
    // Names are found without regard to case.
    auto open = Ask(0x3D, std::string("\0\x80M:\\myphot~2.jpg", 17));
    // The open reply is a status byte, zero on success, followed by four handle bytes. The
    // lower-case alias with mode byte 0x80 opens the second photo.
    ASSERT_EQ(open.size(), 5u);
    EXPECT_EQ(open[0], 0);
}

TEST_F(CardTest, DoubleByteNamesWithABackslashTrailByte)
{
    // U+8868 is 0x95 0x5C in CP932: its second byte looks like "\".
    const std::string cp = platform::ToCp932("\u8868");
    // The listing and the read below pass only if the 0x5C trail byte of this name is not taken as
    // a path separator.
    ASSERT_EQ(cp, std::string("\x95\x5C"));
    fs::create_directories(dir + "/\u8868");
    Touch("\u8868/a.jpg", "hello");
    Card();
    EXPECT_EQ(Names("M:\\" + cp + "\\*.*"), (std::vector<std::string>{".", "..", "A.JPG"}));
    auto open = Ask(0x3D, std::string("\0\x80", 2) + "M:\\" + cp + "\\A.JPG");
    ASSERT_EQ(open.size(), 5u);
    EXPECT_EQ(open[0], 0);
    const std::string handle(open.begin() + 1, open.end());
    // The read request is the handle, then a little-endian offset of 0 and a length of 16. The
    // reply has eight leading bytes before the data, so a 5-byte file gives 13 bytes.
    auto read = Ask(0x3F, handle + std::string("\0\0\0\0\x10\0\0\0", 8));
    ASSERT_EQ(read.size(), 8u + 5u);
    EXPECT_EQ(std::string(read.begin() + 8, read.end()), "hello");
}

TEST_F(CardTest, PathsNeverLeaveTheCard)
{
    Card();
    // Each of these is refused by 0x39: a parent step, a dot step, a forward slash, another drive,
    // a drive with no root backslash, and an embedded NUL (the length 6 keeps it in the string).
    for (const std::string& path : {std::string("M:\\..\\X"), std::string("M:\\.\\X"), std::string("M:\\A/B"),
                                    std::string("C:\\X"), std::string("M:X"), std::string("M:\\A\0B", 6)})
        Ask(0x39, path, kXferRefused);
    // None of the refused requests may have created anything in the host folder.
    EXPECT_TRUE(fs::is_empty(dir));
    auto open = Ask(0x3D, std::string("\0\x40", 2) + "M:\\..\\EVIL.TXT");
    ASSERT_EQ(open.size(), 5u);
    // Opening for writing with mode 0x40 through ".." gives a nonzero status and leaves no file
    // beside the card folder.
    EXPECT_NE(open[0], 0);
    EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "EVIL.TXT"));
}

TEST_F(CardTest, AttributesAndReadOnly)
{
    Touch("a.txt");
    Card();
    // The attribute byte 0x01 comes before the path. Setting it clears the owner write bit on the
    // host file.
    Ask(0x43, std::string("\x01M:\\A.TXT"));
    struct stat st {};
    ASSERT_EQ(stat((dir + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    Ask(0x41, "M:\\A.TXT", kXferRefused);  // read-only
    auto open = Ask(0x3D, std::string("\0\x40M:\\A.TXT", 10));
    // While that bit is set, opening for writing returns status 5 instead of a handle.
    EXPECT_EQ(open[0], 5);
    Ask(0x43, std::string("\x22M:\\A.TXT"));  // hidden + archive
    auto find = Ask(0x4E, std::string("\0M:\\A.TXT", 9));
    ASSERT_GE(find.size(), 2u);
    // Byte 1 of a FIND reply holds the entry's attributes, so the 0x22 set above is read back.
    // Because 0x01 is no longer set, the delete that follows succeeds.
    EXPECT_EQ(find[1], 0x22);
    Ask(0x41, "M:\\A.TXT");
    EXPECT_FALSE(fs::exists(dir + "/a.txt"));
}

TEST_F(CardTest, NoCardAndLockedCard)
{
    // The eight hex digits of status= come back as the four bytes of the 0x11 reply. With this
    // value FIND is refused.
    Card("status=00000001");
    Ask(0x4E, std::string("\0M:\\*.*", 7), kXferRefused);
    auto status = Ask(0x11, "");
    EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 0, 1}));
    Card("status=00050001");
    // With 00050001, listing is accepted (Names expects acceptance), while 0x39 and 0x1F are
    // refused.
    Names("M:\\*.*");
    Ask(0x39, "M:\\NEW", kXferRefused);
    Ask(0x1F, "", kXferRefused);
}

TEST_F(CardTest, BadRequestsAreRefused)
{
    Card();
    Ask(0x3E, "\x01", kXferRefused);                        // short CLOSE
    // A four-byte handle of 9 that no OPEN returned.
    Ask(0x3E, std::string("\x09\0\0\0", 4), kXferRefused);  // unknown handle
    Ask(0x3F, std::string("\x09\0\0\0\0\0\0\0\0\0\0\0", 12), kXferRefused);
    Ask(0xC0, std::string("\0\0\0\0\x10\0\0\0", 8), kXferRefused);  // no WRITE before
    // Search handle 7 was never returned by a FIND.
    Ask(0x4F, "\x07", kXferRefused);
    Ask(0x77, "", kXferRefused);
    auto none = Ask(0x4E, std::string("\0M:\\NOSUCH\\*.*", 14));
    ASSERT_FALSE(none.empty());
    // A pattern in a missing folder is accepted but reports no match, with a zero first byte.
    EXPECT_EQ(none[0], 0);
}

// Requests of every command with arbitrary payloads: each is answered or
// refused, and the emulator never reads or writes outside them.
TEST_F(CardTest, ArbitraryRequestsAreAnsweredOrRefused)
{
    Touch("a.txt", "hello");
    fs::create_directories(dir + "/sub");
    Card();
    const uint8_t commands[] = {0x00, 0x11, 0x1C, 0x36, 0x39, 0x3D, 0x3E, 0x3F, 0x40, 0xC0,
                                0x41, 0x43, 0x4E, 0x4F, 0x50, 0x56, 0x57, 0x9C, 0x1F, 0xEE};
    uint32_t seed = 77;
    // A linear congruential generator with a fixed seed, so every run sends the same 400 requests.
    // Each output byte is bits 16 to 23 of the state.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    const std::string prefixes[] = {"", "M:\\", "M:\\A.TXT", "M:\\SUB\\", std::string("\0\x80M:\\A.TXT", 10)};
    for (int round = 0; round < 400; ++round) {
        const uint8_t command = commands[next() % sizeof commands];
        // Each payload starts with an empty, partly valid or fully valid prefix and gains 0 to 23
        // random bytes.
        std::string payload = prefixes[next() % 5];
        const size_t extra = next() % 24;
        for (size_t i = 0; i < extra; ++i)
            payload += static_cast<char>(next());
        uint8_t code = 0;
        std::vector<uint8_t> reply;
        card->Handle(command, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), code, reply);
        EXPECT_TRUE(code == kXferAccepted || code == kXferRefused) << int(command);
        // A reply must fit the two-byte length field of a transfer frame.
        EXPECT_LE(reply.size(), 65535u);
    }
}
