// The partial-file record and the partial file a copy from the card keeps.
#include "talvix/cardops/PartRecord.h"
#include "talvix/cardops/PcPartFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

using talvix::PartRecord;
using talvix::PcPartFile;

namespace {

PartRecord Card(const std::string& path = "\\DCIM\\A.JPG", uint64_t size = 100, uint64_t time = 133500000000000000)
{
    PartRecord r;
    r.cardPath = path;
    r.cardSize = size;
    r.cardTime = time;
    return r;
}

void Age(const std::string& path, time_t seconds)
{
    const time_t when = std::time(nullptr) - seconds;
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(PartRecord, EncodesAndDecodesEveryByteOfThePath)
{
    PartRecord r = Card(std::string("\\D\\\x82\xA0\n\0X", 8), 5000, 42);
    r.received = 4096;
    PartRecord back;
    ASSERT_TRUE(PartRecord::Decode(r.Encode(), back));
    EXPECT_EQ(back.cardPath, r.cardPath);
    EXPECT_EQ(back.cardSize, 5000u);
    EXPECT_EQ(back.cardTime, 42u);
    EXPECT_EQ(back.received, 4096u);
    EXPECT_TRUE(back.SameCardFile(r));
}

TEST(PartRecord, RefusesWhatItDidNotWrite)
{
    const std::string good = Card().Encode();
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other version", "tvpart 2\ncard 41\nsize 1\ntime 1\nreceived 0\n"},
        {"field missing", "tvpart 1\ncard 41\nsize 1\ntime 1\n"},
        {"field twice", "tvpart 1\ncard 41\nsize 1\nsize 1\ntime 1\nreceived 0\n"},
        {"received above size", "tvpart 1\ncard 41\nsize 10\ntime 1\nreceived 11\n"},
        {"not a number", "tvpart 1\ncard 41\nsize -1\ntime 1\nreceived 0\n"},
        {"odd hex", "tvpart 1\ncard 4\nsize 1\ntime 1\nreceived 0\n"},
        {"cut short", good.substr(0, good.size() - 4)},
    };
    for (const auto& c : cases) {
        PartRecord out;
        EXPECT_FALSE(PartRecord::Decode(c.text, out)) << c.why;
    }
}

TEST(PartRecord, NamesAreHiddenBesideTheDestination)
{
    EXPECT_EQ(PartRecord::DataPath("/p/IMG.JPG"), "/p/.IMG.JPG.tvpart");
    EXPECT_EQ(PartRecord::RecordPath("/p/IMG.JPG"), "/p/.IMG.JPG.tvpart.rec");
    EXPECT_TRUE(PartRecord::IsPartName(".IMG.JPG.tvpart"));
    EXPECT_TRUE(PartRecord::IsPartName(".IMG.JPG.tvpart.rec"));
    EXPECT_FALSE(PartRecord::IsPartName("IMG.JPG.tvpart"));
    EXPECT_FALSE(PartRecord::IsPartName("IMG.JPG"));
    EXPECT_EQ(PartRecord::DestNameOf(".IMG.JPG.tvpart"), "IMG.JPG");
    EXPECT_EQ(PartRecord::DestNameOf(".IMG.JPG.tvpart.rec"), "");
    // A name that leaves no room for the hidden names gets none.
    EXPECT_EQ(PartRecord::DataPath("/p/" + std::string(250, 'a')), "");
    EXPECT_NE(PartRecord::DataPath("/p/" + std::string(243, 'a')), "");
}

TEST(PcPartFile, KeptOnAnEarlyEndAndResumedForTheSameCardFileOnly)
{
    suite_test::TempDir dir("partfile");
    const std::string dest = dir / "A.JPG";
    {
        PcPartFile part;
        ASSERT_TRUE(part.Open(dest, Card()));
        EXPECT_EQ(part.received(), 0u);
        ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("0123456789"), 10));
        ASSERT_TRUE(part.Checkpoint());
        // Written after the last checkpoint: not flushed, but in the file
        // for as long as the system runs.
        ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("abc"), 3));
    }
    EXPECT_FALSE(std::filesystem::exists(dest));
    PartRecord saved;
    ASSERT_TRUE(PartRecord::Load(dir / ".A.JPG.tvpart.rec", saved));
    EXPECT_EQ(saved.received, 10u);
    {
        PcPartFile part;
        ASSERT_TRUE(part.Open(dest, Card()));
        EXPECT_EQ(part.received(), 13u);
        uint8_t back[4] = {};
        ASSERT_TRUE(part.ReadBack(6, 4, back));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), "6789");
        EXPECT_FALSE(part.ReadBack(11, 4, back)) << "beyond what is vouched for";
        ASSERT_TRUE(part.Truncate(8));
        ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("89XY"), 4));
        ASSERT_TRUE(part.Commit(std::nullopt));
    }
    EXPECT_EQ(suite_test::ReadFile(dest), "0123456789XY");
    EXPECT_FALSE(std::filesystem::exists(dir / ".A.JPG.tvpart"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".A.JPG.tvpart.rec"));

    // Another size, time or path on the card: the old bytes count for nothing.
    for (const PartRecord& other : {Card("\\DCIM\\A.JPG", 101), Card("\\DCIM\\A.JPG", 100, 7), Card("\\B.JPG")}) {
        {
            PcPartFile part;
            ASSERT_TRUE(part.Open(dest + ".x", Card()));
            ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("zzzz"), 4));
            ASSERT_TRUE(part.Checkpoint());
        }
        PcPartFile part;
        ASSERT_TRUE(part.Open(dest + ".x", other));
        EXPECT_EQ(part.received(), 0u);
        EXPECT_EQ(std::filesystem::file_size(dir / ".A.JPG.x.tvpart"), 0u);
        // The record names the new card file at once, with nothing received.
        PartRecord now;
        ASSERT_TRUE(PartRecord::Load(dir / ".A.JPG.x.tvpart.rec", now));
        EXPECT_TRUE(now.SameCardFile(other));
        EXPECT_EQ(now.received, 0u);
        part.Discard();
        EXPECT_FALSE(std::filesystem::exists(dir / ".A.JPG.x.tvpart.rec"));
    }
}

TEST(PcPartFile, ARecordNeverClaimsMoreThanTheFileHolds)
{
    suite_test::TempDir dir("partfile");
    const std::string dest = dir / "A.JPG";
    {
        PcPartFile part;
        ASSERT_TRUE(part.Open(dest, Card()));
        ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("0123456789"), 10));
        ASSERT_TRUE(part.Checkpoint());
    }
    // The file lost bytes behind the record's back: only what is there counts.
    ASSERT_EQ(truncate((dir / ".A.JPG.tvpart").c_str(), 6), 0);
    PcPartFile part;
    ASSERT_TRUE(part.Open(dest, Card()));
    EXPECT_EQ(part.received(), 6u);
    // Cutting back brings the record down before the bytes go.
    ASSERT_TRUE(part.Truncate(4));
    PartRecord saved;
    ASSERT_TRUE(PartRecord::Load(dir / ".A.JPG.tvpart.rec", saved));
    EXPECT_EQ(saved.received, 4u);
    ASSERT_TRUE(part.Truncate(0));
    ASSERT_TRUE(PartRecord::Load(dir / ".A.JPG.tvpart.rec", saved));
    EXPECT_EQ(saved.received, 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / ".A.JPG.tvpart"), 0u);
    EXPECT_FALSE(part.Truncate(1)) << "no growing by cutting";
}

TEST(PartRecord, TheBootIsKeptWhenKnown)
{
    PartRecord r = Card();
    r.boot = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    PartRecord back;
    ASSERT_TRUE(PartRecord::Decode(r.Encode(), back));
    EXPECT_EQ(back.boot, r.boot);
    // A record without it (written before boots were kept) is still one.
    ASSERT_TRUE(PartRecord::Decode(Card().Encode(), back));
    EXPECT_EQ(back.boot, "");
    EXPECT_EQ(Card().Encode().find("boot"), std::string::npos);
    for (const char* bad : {"boot \n", "boot x y\n", "boot ../etc\n"}) {
        PartRecord out;
        EXPECT_FALSE(PartRecord::Decode(Card().Encode() + bad, out)) << bad;
    }
    EXPECT_FALSE(PartRecord::CurrentBoot().empty());
    EXPECT_EQ(PartRecord::CurrentBoot(), PartRecord::CurrentBoot());
}

// Within the boot the partial file was written in, every byte in it counts
// (a killed copy's writes are in the page cache); a record of another boot,
// or of none, vouches only for what it says was flushed.
TEST(PcPartFile, BytesPastTheLastCheckpointCountOnlyWithinTheSameBoot)
{
    suite_test::TempDir dir("partfile");
    const std::string dest = dir / "A.JPG";
    const std::string recordPath = dir / ".A.JPG.tvpart.rec";
    const struct {
        const char* name;
        std::string boot;  // put into the record; "-" keeps what was written
        uint64_t vouched;
    } cases[] = {
        {"same boot", "-", 13},
        {"another boot", "00000000-0000-0000-0000-000000000000", 10},
        {"no boot", "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PcPartFile part;
            ASSERT_TRUE(part.Open(dest, Card()));
            ASSERT_TRUE(part.Truncate(0));
            ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("0123456789"), 10));
            ASSERT_TRUE(part.Checkpoint());
            ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("abc"), 3));
        }
        PartRecord r;
        ASSERT_TRUE(PartRecord::Load(recordPath, r));
        EXPECT_EQ(r.boot, PartRecord::CurrentBoot());
        if (c.boot != "-") {
            r.boot = c.boot;
            ASSERT_TRUE(r.Save(recordPath));
        }
        EXPECT_EQ(PcPartFile::Held(dest, Card()), c.vouched);
        EXPECT_EQ(PcPartFile::Held(dest, Card("\\B.JPG")), 0u);
        PcPartFile part;
        ASSERT_TRUE(part.Open(dest, Card()));
        EXPECT_EQ(part.received(), c.vouched);
    }
}

TEST(PcPartFile, OneCopyAtATimeAndNoFollowingLinks)
{
    suite_test::TempDir dir("partfile");
    const std::string dest = dir / "A.JPG";
    PcPartFile first;
    ASSERT_TRUE(first.Open(dest, Card()));
    PcPartFile second;
    EXPECT_FALSE(second.Open(dest, Card()));
    EXPECT_EQ(second.error(), EBUSY);
    first.Discard();

    suite_test::WriteFile(dir / "victim", "keep me");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / ".B.JPG.tvpart").c_str()), 0);
    PcPartFile linked;
    EXPECT_FALSE(linked.Open(dir / "B.JPG", Card()));
    EXPECT_EQ(suite_test::ReadFile(dir / "victim"), "keep me");
}

TEST(PcPartFile, SweepRemovesWhatIsOfNoMoreUse)
{
    suite_test::TempDir dir("partfile");
    auto keep = [&](const std::string& name, const PartRecord& card) {
        PcPartFile part;
        ASSERT_TRUE(part.Open(dir / name, card));
        ASSERT_TRUE(part.Write(reinterpret_cast<const uint8_t*>("data"), 4));
        ASSERT_TRUE(part.Checkpoint());
    };
    keep("FRESH.JPG", Card("\\FRESH.JPG"));
    keep("OLD.JPG", Card("\\OLD.JPG"));
    Age(dir / ".OLD.JPG.tvpart", PcPartFile::kKeepSeconds + 60);
    keep("CHANGED.JPG", Card("\\CHANGED.JPG"));
    suite_test::WriteFile(dir / ".NOREC.JPG.tvpart", "x");
    suite_test::WriteFile(dir / ".OLDNOREC.JPG.tvpart", "x");
    Age(dir / ".OLDNOREC.JPG.tvpart", PcPartFile::kKeepSeconds + 60);
    suite_test::WriteFile(dir / ".GONE.JPG.tvpart.rec", Card("\\GONE.JPG").Encode());
    suite_test::WriteFile(dir / ".BAD.JPG.tvpart", "x");
    suite_test::WriteFile(dir / ".BAD.JPG.tvpart.rec", "not a record");
    suite_test::WriteFile(dir / "PLAIN.JPG", "mine");

    const int removed = PcPartFile::Sweep(dir.path(), std::time(nullptr),
                                          [](const PartRecord& r) { return r.cardPath != "\\CHANGED.JPG"; });
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left,
              (std::set<std::string>{".FRESH.JPG.tvpart", ".FRESH.JPG.tvpart.rec", ".NOREC.JPG.tvpart", "PLAIN.JPG"}));
    EXPECT_EQ(removed, 8);
}
