// A copy from the card that ends early keeps what it has; the next copy of
// the same card file goes on from there, against the emulator.
#include "SimFixture.h"
#include "StopAtPercent.h"
#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/PartRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

using namespace talvix;
using namespace cardtest;

namespace {

constexpr uint32_t kBlock = 512;               // status=00010010: READ blocks of 512 bytes
constexpr uint32_t kSize = 16 * kBlock + 100;  // sixteen whole blocks and a piece

std::string Noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

class Resume : public SimCardTest {
protected:
    void SetUp() override
    {
        WriteFile(card / "BIG.BIN", Noise(kSize, 1));
        StartSim(",status=00010010");
        List();
    }
    void List()
    {
        lister.StartListing();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        copier.CopyDest = dest.path() + "/";
        session.overwriteAsker = &asker;
    }
    // Copies BIG.BIN; with `stopAt` >= 0 the copy is stopped at that percentage.
    void CopyBig(int stopAt = -1)
    {
        cardtest::StopAtPercent stop(session.flags.copyCancel, stopAt);
        session.progressSink = stopAt >= 0 ? &stop : nullptr;
        session.flags.copyCancel = false;
        sim->ClearLog();
        ASSERT_TRUE(copier.BuildCopyList({session.folders.FindCardEntry("\\BIG.BIN")}, ""));
        copier.StartCopy();
        session.progressSink = nullptr;
        session.flags.copyCancel = false;
    }
    // Offset and count of every READ since the log was cleared.
    std::vector<std::pair<uint32_t, uint32_t>> Reads() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& frame : Requests(CMD_READ))
            out.emplace_back(U32(frame, 4), U32(frame, 8));
        return out;
    }
    // The READs of the whole file from `from` on.
    static std::vector<std::pair<uint32_t, uint32_t>> ReadsFrom(uint32_t from)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t at = from; at < kSize; at += kBlock)
            out.emplace_back(at, std::min(kBlock, kSize - at));
        return out;
    }
    // Stops a first copy at half the file; the bytes the partial file holds.
    uint64_t StopHalfWay()
    {
        CopyBig(50);
        EXPECT_EQ(session.CardStatus.load(), ST_ABORT);
        EXPECT_FALSE(std::filesystem::exists(dest / "BIG.BIN")) << "nothing partial has the destination's name";
        PartRecord record;
        EXPECT_TRUE(PartRecord::Load(dest / ".BIG.BIN.tvpart.rec", record));
        EXPECT_EQ(record.cardPath, "\\BIG.BIN");
        EXPECT_EQ(record.cardSize, kSize);
        EXPECT_GE(record.received, kSize / 2 - kBlock);
        EXPECT_LT(record.received, kSize);
        const std::string part = ReadFile(dest / ".BIG.BIN.tvpart");
        EXPECT_GE(part.size(), record.received);
        EXPECT_EQ(part.substr(0, record.received), ReadFile(card / "BIG.BIN").substr(0, record.received));
        return record.received;
    }
    std::set<std::string> DestNames() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dest.path()))
            names.insert(e.path().filename().string());
        return names;
    }

    TempDir dest;
    CardLister lister{session};
    CardCopier copier{session};
    ScriptedAsker asker;
};

}  // namespace

TEST_F(Resume, AStoppedCopyGoesOnAfterCheckingItsLastBlock)
{
    const uint64_t received = StopHalfWay();
    const uint32_t whole = static_cast<uint32_t>(received / kBlock * kBlock);
    ASSERT_GE(whole, kBlock);

    CopyBig();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(dest / "BIG.BIN"), ReadFile(card / "BIG.BIN"));
    // The last whole block once more, then only what was missing.
    auto expected = ReadsFrom(whole);
    expected.insert(expected.begin(), {whole - kBlock, kBlock});
    EXPECT_EQ(Reads(), expected);
    EXPECT_EQ(DestNames(), std::set<std::string>{"BIG.BIN"});
    ASSERT_EQ(copier.Copied.size(), 1u);
    EXPECT_EQ(copier.Copied[0].resumedFrom, whole);
    EXPECT_EQ(copier.BytesResumed.load(), whole);
    EXPECT_EQ(copier.BytesRead.load(), kSize - whole + kBlock);
}

TEST_F(Resume, APartialFileWithASpoiledEndStartsOver)
{
    const uint64_t received = StopHalfWay();
    const uint32_t whole = static_cast<uint32_t>(received / kBlock * kBlock);
    ASSERT_GE(whole, kBlock);
    {
        std::fstream part(dest / ".BIG.BIN.tvpart", std::ios::in | std::ios::out | std::ios::binary);
        part.seekg(whole - 1);
        const char c = static_cast<char>(part.get());
        part.seekp(whole - 1);
        part.put(static_cast<char>(c ^ 0x5A));
    }
    CopyBig();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(dest / "BIG.BIN"), ReadFile(card / "BIG.BIN"));
    auto expected = ReadsFrom(0);
    expected.insert(expected.begin(), {whole - kBlock, kBlock});
    EXPECT_EQ(Reads(), expected);
    EXPECT_EQ(copier.Copied.at(0).resumedFrom, 0u);
}

TEST_F(Resume, ACardFileChangedBetweenTheRunsIsFetchedWhole)
{
    const struct {
        const char* why;
        uint32_t size;
        bool touch;
    } cases[] = {
        {"other size", kSize + 1, false},
        {"same size, other time", kSize, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StopHalfWay();
        WriteFile(card / "BIG.BIN", Noise(c.size, 2));
        if (c.touch) {
            const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (card / "BIG.BIN").c_str(), times, 0), 0);
        }
        List();
        CopyBig();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_EQ(ReadFile(dest / "BIG.BIN"), ReadFile(card / "BIG.BIN"));
        EXPECT_EQ(Reads().front(), std::make_pair(0u, kBlock)) << "no checked block";
        EXPECT_EQ(Reads().size(), (c.size + kBlock - 1) / kBlock);
        EXPECT_EQ(DestNames(), std::set<std::string>{"BIG.BIN"});
        std::filesystem::remove(dest / "BIG.BIN");
        WriteFile(card / "BIG.BIN", Noise(kSize, 1));
        List();
    }
}

TEST_F(Resume, PartialFilesOfFilesGoneFromTheCardAreSweptOut)
{
    StopHalfWay();
    std::filesystem::rename(card / "BIG.BIN", card / "NEW.BIN");
    List();
    ASSERT_TRUE(copier.BuildCopyList({session.folders.FindCardEntry("\\NEW.BIN")}, ""));
    copier.StartCopy();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(DestNames(), std::set<std::string>{"NEW.BIN"});
}

TEST_F(Resume, ACopyThatGotNothingLeavesNothingBehind)
{
    // The card refuses to open the file, or the first READ, for good.
    for (const int command : {int(CMD_OPEN), int(CMD_READ)}) {
        SCOPED_TRACE(command);
        StopSim();
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", command);
        StartSim(",status=00010010", {"--fault", std::string("refuse,proto=xfer,cmd=") + code + ",arg=5"});
        List();
        CopyBig();
        // A refused READ is told as the device's refusal; OPEN's refusal frame
        // still reads as a failed OPEN.
        EXPECT_EQ(session.CardStatus.load(),
                  command == CMD_READ ? Refused(CMD_READ, 5) : ComErr(static_cast<uint8_t>(command)));
        EXPECT_TRUE(DestNames().empty());
    }
}
