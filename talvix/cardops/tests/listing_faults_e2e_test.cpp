// Listings under a faulty line and against devices that do not stop: a
// listing is complete and exact, or it fails; it never goes on past a gap,
// and it always ends.
#include "SimFixture.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/filexfer/tests/FakeDevice.h"

#include <cstdio>
#include <filesystem>

using namespace talvix;
using namespace cardtest;

namespace {

class ListingFaults : public SimCardTest {
protected:
    void MakeCard()
    {
        for (int i = 1; i <= 6; ++i)
            WriteFile(card / ("DCIM/100/P" + std::to_string(i) + ".JPG"), std::string(100 * i, 'p'));
        WriteFile(card / "DOCS/A.TXT", "a");
        WriteFile(card / "DOCS/B.TXT", "bb");
        WriteFile(card / ".hidden", "h");
        for (int i = 1; i <= 4; ++i)
            WriteFile(card / ("R" + std::to_string(i) + ".TXT"), std::string(i, 'r'));
    }

    void Restart(std::vector<std::string> more = {}, const std::string& deviceOptions = "")
    {
        sim.reset();
        selk.Close();
        StartSim(deviceOptions, std::move(more));
    }

    CardLister lister{session};
};

}  // namespace

// One FIND NEXT reply lost, damaged, cut, late or refused at several
// positions: the folder's search is started again and the listing is the
// clean one, entry for entry.
TEST_F(ListingFaults, OneBadFindNextReplyGivesTheExactListing)
{
    MakeCard();
    StartSim();
    lister.StartListing();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    const std::vector<std::string> clean = Table();
    ASSERT_GE(clean.size(), 17u);

    const char* faults[] = {
        "badsum,proto=xfer,cmd=0x4F,nth=1",
        "badsum,proto=xfer,cmd=0x4F,nth=3",
        "drop,proto=xfer,cmd=0x4F,nth=3",
        "cut,proto=xfer,cmd=0x4F,nth=5,arg=9",
        "badheader,proto=xfer,cmd=0x4F,nth=8",
        "long,proto=xfer,cmd=0x4F,nth=4,arg=5",
        "delay,proto=xfer,cmd=0x4F,nth=3,arg=2500",
        "drop,proto=xfer,cmd=0x4F,nth=11",
        "refuse,proto=xfer,cmd=0x4F,nth=2,arg=1",
        // The restarted search fails once more.
        "badsum,proto=xfer,cmd=0x4F,nth=4,count=2",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        Restart({"--fault", fault});
        lister.StartListing();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_EQ(Table(), clean);
        const std::vector<int> commands = Commands();
        EXPECT_EQ(Count(commands, CMD_FIND_FIRST), Count(commands, CMD_FIND_CLOSE));
        EXPECT_EQ(commands.back(), CMD_END);
    }
}

// A FIND NEXT that keeps failing: the listing fails after a bounded number
// of new starts instead of going on with what it has.
TEST_F(ListingFaults, FindNextFailingForGoodFailsTheListing)
{
    MakeCard();
    for (const char* fault :
         {"badsum,proto=xfer,cmd=0x4F,nth=3,count=0", "cut,proto=xfer,cmd=0x4F,nth=2,count=0,arg=4"}) {
        SCOPED_TRACE(fault);
        Restart({"--fault", fault});
        lister.StartListing();
        EXPECT_EQ(session.CardStatus.load(), ComErr(CMD_FIND_NEXT));
        EXPECT_LE(Count(Commands(), CMD_FIND_FIRST), 1 + CardLister::kMaxRestarts);
    }
}

// A folder of 2000 entries: the record takes 1024, the listing says the
// folder was cut (ST_FOLDERLIMIT naming it), and the rest of the card is
// still listed.
TEST_F(ListingFaults, FolderOverTheRecordLimitIsReportedAndTheRestListed)
{
    for (int i = 0; i < 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        WriteFile(card / (std::string("BIG/") + name), "");
    }
    WriteFile(card / "A/IN_A.TXT", "1");
    WriteFile(card / "Z/IN_Z.TXT", "22");
    StartSim();
    lister.StartListing();
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(session.errorPath, "\\BIG");
    const CardFolder* big = session.folders.FindFolder("\\BIG");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->count(), static_cast<int>(CardFolder::kMaxEntries));
    EXPECT_NE(session.folders.FindCardEntry("\\A\\IN_A.TXT"), nullptr);
    EXPECT_NE(session.folders.FindCardEntry("\\Z\\IN_Z.TXT"), nullptr);
    EXPECT_EQ(Commands().back(), CMD_END);
}

// A folder whose search gives hidden entries far past any real folder: the
// listing ends, reports the folder, and keeps the rest of the card.
TEST_F(ListingFaults, EndlessHiddenEntriesAreBounded)
{
    TempDir rawDir;
    std::string raw;
    for (size_t i = 0; i < CardLister::kMaxFolderSteps + 500; ++i) {
        char hex[40];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", 'H', '0' + int(i / 1000 % 10), '0' + int(i / 100 % 10),
                      '0' + int(i / 10 % 10));
        raw += std::string("\\JUNK\t") + hex + "\t0x02\t1\n";
    }
    WriteFile(rawDir / "raw.txt", raw);
    std::filesystem::create_directories(card / "JUNK");
    WriteFile(card / "DCIM/P.JPG", "jpg");
    WriteFile(card / "ZOO/Q.TXT", "q");
    StartSim(",raw=" + (rawDir / "raw.txt"));
    lister.StartListing();
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(session.errorPath, "\\JUNK");
    const CardFolder* junk = session.folders.FindFolder("\\JUNK");
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->count(), 0);
    EXPECT_NE(session.folders.FindCardEntry("\\DCIM\\P.JPG"), nullptr);
    EXPECT_NE(session.folders.FindCardEntry("\\ZOO\\Q.TXT"), nullptr);
    EXPECT_LE(Count(Commands(), CMD_FIND_NEXT), static_cast<int>(CardLister::kMaxFolderSteps) + 16);
}

// A device that answers every FIND NEXT with "." for ever: the folder read
// ends at the step limit.
TEST(ListingEndless, DotEntriesWithoutEndStopAtTheStepLimit)
{
    auto dot = [](uint8_t handle) {
        std::vector<uint8_t> e = {handle, 0x10};
        e.resize(18, 0);
        e.push_back('.');
        return e;
    };
    testing_fx::FakeDevice device([&](const std::vector<uint8_t>& req) {
        switch (req[1]) {
        case CMD_FIND_FIRST:
        case CMD_FIND_NEXT:
            return testing_fx::Frame(0x06, dot(7));
        default:
            return testing_fx::Frame(0x06, {});
        }
    });
    OneDevice devices;
    CSelkIO selk;
    ASSERT_TRUE(selk.OpenPath(device.path(), 1));
    ASSERT_TRUE(selk.Setup());
    ASSERT_TRUE(selk.SetReadTimeout(2000));
    FileOpe ope(selk, devices);
    CardSession session(&ope);
    CardLister lister(session);
    EXPECT_EQ(lister.ReadFolder(1, 1, "M:\\LOOP"), 0);
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(session.errorPath, "\\LOOP");
    const auto requests = device.Requests();
    EXPECT_EQ(requests.size(), CardLister::kMaxFolderSteps + 1);  // FIND FIRST, the FIND NEXTs, FIND CLOSE
    EXPECT_EQ(requests.back()[1], CMD_FIND_CLOSE);
}
