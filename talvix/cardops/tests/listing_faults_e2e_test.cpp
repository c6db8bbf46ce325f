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

// A folder over the per-folder guard: the record keeps what was read and
// is marked as not listed whole, the listing names it (ST_FOLDERLIMIT), and
// the rest of the card is listed whole, also what comes after it. A folder
// of exactly the guard's size is whole.
TEST_F(ListingFaults, FolderOverTheEntryGuardIsReportedAndTheRestListed)
{
    for (int i = 0; i < 120; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        WriteFile(card / (std::string("BIG/") + name), "");
        if (i < 98)  // with "." and "..": 100 entries
            WriteFile(card / (std::string("EXACT/") + name), "");
    }
    WriteFile(card / "BIG/SUB/IN_SUB.TXT", "s");
    WriteFile(card / "A/IN_A.TXT", "1");
    WriteFile(card / "Z/IN_Z.TXT", "22");
    lister.limits.folderSteps = 100;
    StartSim();
    lister.StartListing();
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(session.Result().path, "\\BIG");
    const CardFolder* big = session.folders.FindFolder("\\BIG");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->count(), 98);  // the guard counts "." and ".." too
    EXPECT_FALSE(big->listed);
    const CardFolder* exact = session.folders.FindFolder("\\EXACT");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->count(), 98);
    EXPECT_TRUE(exact->listed);
    EXPECT_EQ(session.folders.UnlistedFolders(), (std::vector<std::string>{"\\BIG"}));
    EXPECT_NE(session.folders.FindCardEntry("\\A\\IN_A.TXT"), nullptr);
    EXPECT_NE(session.folders.FindCardEntry("\\Z\\IN_Z.TXT"), nullptr);
    EXPECT_EQ(Commands().back(), CMD_END);
}

// Past the folder guard and past the whole-card guard, the folders met are
// not read: each gets an empty record marked as not listed whole, so none
// passes for an empty folder; the first is named.
TEST_F(ListingFaults, FoldersPastTheFolderOrCardGuardAreMarkedUnread)
{
    for (const std::string d : {"A", "B", "C", "D"})
        for (int i = 0; i < 5; ++i)
            WriteFile(card / (d + "/F" + std::to_string(i)), "x");
    WriteFile(card / "B/DEEP/G", "g");
    const struct {
        const char* what;
        CardLister::Limits limits;
        std::vector<std::string> unlisted;
    } cases[] = {
        // Root, A, B and B\DEEP are read.
        {"folders", {CardLister::kMaxFolderSteps, 4, CardLister::kMaxCardSteps}, {"\\C", "\\D"}},
        // The root's 4 entries and A's 7 (with "." and ".."), then B's "."
        // reach the bound: B is cut before DEEP, C and D are not read.
        {"card", {CardLister::kMaxFolderSteps, CardLister::kMaxFolders, 12}, {"\\B", "\\C", "\\D"}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartSim(",label=");
        lister.limits = c.limits;
        lister.StartListing();
        EXPECT_EQ(session.CardStatus.load(), c.unlisted.empty() ? ST_OK : ST_FOLDERLIMIT);
        EXPECT_EQ(session.folders.UnlistedFolders(), c.unlisted);
        if (!c.unlisted.empty()) {
            EXPECT_EQ(session.Result().path, c.unlisted.front());
        }
        const CardFolder* a = session.folders.FindFolder("\\A");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->count(), 5);
        EXPECT_TRUE(a->listed);
        for (const std::string& path : c.unlisted)
            EXPECT_NE(session.folders.FindFolder(path), nullptr) << path;
        StopSim();
    }
}

// A folder whose search gives hidden entries far past any real folder: the
// listing ends, reports the folder, and keeps the rest of the card.
TEST_F(ListingFaults, EndlessHiddenEntriesAreBounded)
{
    TempDir rawDir;
    std::string raw;
    lister.limits.folderSteps = 300;
    for (size_t i = 0; i < 800; ++i) {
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
    EXPECT_EQ(session.Result().path, "\\JUNK");
    const CardFolder* junk = session.folders.FindFolder("\\JUNK");
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->count(), 0);
    EXPECT_NE(session.folders.FindCardEntry("\\DCIM\\P.JPG"), nullptr);
    EXPECT_NE(session.folders.FindCardEntry("\\ZOO\\Q.TXT"), nullptr);
    EXPECT_LE(Count(Commands(), CMD_FIND_NEXT), 300 + 16);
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
    lister.limits.folderSteps = 200;
    EXPECT_EQ(lister.ReadFolder(1, 1, "M:\\LOOP"), 0);
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(session.Result().path, "\\LOOP");
    const auto requests = device.Requests();
    EXPECT_EQ(requests.size(), 200u + 2u);  // FIND FIRST, 200 FIND NEXTs, FIND CLOSE
    EXPECT_EQ(requests.back()[1], CMD_FIND_CLOSE);
}
