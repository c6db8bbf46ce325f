/*
 * Tests how CardWriter turns PC files and folders into its write list, and how it converts times
 * into the card's DOS form. The fixture builds a folder table by hand: slot 0 is the root M:,
 * holding the folder DCIM and the 5-byte file A.TXT, and slot 1 is the empty \DCIM. A scripted
 * asker answers the overwrite questions. Each test writes real files under a temporary folder,
 * calls BuildWriteList with a card folder, and checks the listed card paths, the byte total, the
 * session status and the questions asked.
 */
#include "TestSupport.h"
#include "platform/FileTime.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace talvix;
using namespace cardtest;

namespace {

class WriteList : public ::testing::Test {
protected:
    void SetUp() override
    {
        CardFolders& t = session.folders;
        CardFolder* root = t.Create(0, 0, "M:");
        root->Add(Entry("DCIM", true));
        root->Add(Entry("A.TXT", false, 5));
        t.Create(1, 1, "M:\\DCIM");
        t.CardFolderCount = 2;
        // The scripted asker answers from its answers list and records each question in asked.
        session.overwriteAsker = &asker;
    }

    std::vector<std::string> CardPaths() const
    {
        std::vector<std::string> out;
        for (const auto& e : writer.WriteList)
            out.push_back(e.cardPath);
        return out;
    }

    TempDir dir;
    CardSession session;
    // The writer takes the session by reference, so it must be declared after session; members are
    // built in declaration order.
    CardWriter writer{session};
    ScriptedAsker asker;
};

}  // namespace

TEST_F(WriteList, LongNamesGoToTheCardAsTheirShortAliases)
{
    // "My Photo.jpeg" is no 8.3 name, so the card entry gets the alias MYPHOT~1.JPG while the PC
    // file keeps its real path; its 5 bytes make up WriteTotal.
    WriteFile(dir / "My Photo.jpeg", "12345");
    ASSERT_TRUE(writer.BuildWriteList({dir / "My Photo.jpeg"}, "\\DCIM"));
    ASSERT_EQ(writer.WriteList.size(), 1u);
    const auto& e = writer.WriteList[0];
    EXPECT_EQ(e.cardPath, "\\DCIM\\MYPHOT~1.JPG");
    EXPECT_EQ(e.find.cFileName, "MYPHOT~1.JPG");
    EXPECT_EQ(e.pcPath, dir / "My Photo.jpeg");  // opened under its real name
    EXPECT_EQ(writer.WriteTotal, 5u);
}

TEST_F(WriteList, FoldersAreListedBeforeTheirContents)
{
    WriteFile(dir / "TRIP/DAY1/A.JPG", "a");
    WriteFile(dir / "TRIP/B.JPG", "bb");
    // TRIP holds DAY1/A.JPG (1 byte) and B.JPG (2 bytes), giving four entries and a total of 3.
    ASSERT_TRUE(writer.BuildWriteList({dir / "TRIP"}, ""));
    const auto paths = CardPaths();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], "\\TRIP");
    auto pos = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
    EXPECT_LT(pos("\\TRIP\\DAY1"), pos("\\TRIP\\DAY1\\A.JPG"));
    EXPECT_EQ(pos("\\TRIP\\DAY1") + 1, pos("\\TRIP\\DAY1\\A.JPG"));
    // pos returns the list size, 4, when a path is absent, so this checks that B.JPG was listed.
    EXPECT_NE(pos("\\TRIP\\B.JPG"), 4);
    EXPECT_EQ(writer.WriteTotal, 3u);
    // A sum of 4 fits depth 1 for DAY1 and B.JPG and depth 2 for A.JPG, in whichever order the
    // three come.
    EXPECT_EQ(writer.WriteList[1].depth + writer.WriteList[2].depth + writer.WriteList[3].depth, 4);
}

TEST_F(WriteList, UnfinishedCopiesFromTheCardAreNoFilesOfAFolder)
{
    WriteFile(dir / "TRIP/B.JPG", "bb");
    WriteFile(dir / "TRIP/.C.JPG.tvpart", "half");
    WriteFile(dir / "TRIP/.C.JPG.tvpart.rec", "record");
    WriteFile(dir / "TRIP/.hidden", "mine");
    ASSERT_TRUE(writer.BuildWriteList({dir / "TRIP"}, ""));
    // Other hidden files go as any file does.
    const auto paths = CardPaths();
    // The two .tvpart files are left out while .hidden is kept: three paths (TRIP, B.JPG, .hidden)
    // and 2 + 4 = 6 bytes.
    EXPECT_EQ(paths.size(), 3u);
    for (const std::string& path : paths)
        EXPECT_EQ(cardpath::Upper(path).find("TVP"), std::string::npos) << path;
    EXPECT_EQ(writer.WriteTotal, 6u);
}

TEST_F(WriteList, OnlyAnExactCardNameAsksTheQuestion)
{
    WriteFile(dir / "A.TXT", "new");
    WriteFile(dir / "a.txt", "new");
    // Only A.TXT matches the card's A.TXT exactly and raises a question; answering No drops it, so
    // only \a.txt is listed.
    asker.answers = {OverwriteAsker::No};
    ASSERT_TRUE(writer.BuildWriteList({dir / "A.TXT", dir / "a.txt"}, ""));
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].existingName, "\\A.TXT");
    // The size reported is the card entry's 5 bytes from SetUp, while the icon path is the PC
    // file.
    EXPECT_EQ(asker.asked[0].existing.nFileSizeLow, 5u);
    EXPECT_EQ(asker.asked[0].iconPath, dir / "A.TXT");
    EXPECT_TRUE(asker.asked[0].toCard);
    EXPECT_EQ(CardPaths(), (std::vector<std::string>{"\\a.txt"}));

    asker.asked.clear();
    // Cancel makes the whole build fail and empties the list, although a.txt came first; the
    // status stays ST_OK, so a cancel is no card error.
    asker.answers = {OverwriteAsker::Cancel};
    EXPECT_FALSE(writer.BuildWriteList({dir / "a.txt", dir / "A.TXT"}, ""));
    EXPECT_TRUE(writer.WriteList.empty());
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
}

TEST_F(WriteList, TheListAndTheTableGrowWithTheWrite)
{
    for (int i = 0; i < 1100; ++i)
        WriteFile(dir / ("MANY/F" + std::to_string(i)), "x");
    for (int i = 0; i < 300; ++i)
        std::filesystem::create_directories(dir / ("DIRS/D" + std::to_string(i)));
    CardFolder* dcim = session.folders.Slot(1);
    for (int i = 0; i < 1100; ++i)
        dcim->Add(Entry("E" + std::to_string(i)));
    session.CardStatus = ST_FOLDERLIMIT;  // left by the listing of another folder
    // A successful build resets the leftover ST_FOLDERLIMIT; the list holds MANY, its 1100 files,
    // DIRS and its 300 folders.
    ASSERT_TRUE(writer.BuildWriteList({dir / "MANY", dir / "DIRS"}, "\\DCIM"));
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(writer.WriteList.size(), 1u + 1100u + 1u + 300u);
}

// Nothing goes into a folder the listing did not read whole (whether a
// name is taken there is not known); other folders take writes as usual.
TEST_F(WriteList, AFolderNotListedWholeTakesNoWrite)
{
    session.folders.Slot(1)->listed = false;  // \DCIM
    WriteFile(dir / "ONE.TXT", "1");
    WriteFile(dir / "SUB/TWO.TXT", "2");
    const struct {
        std::string name, folder;
        bool ok;
    } cases[] = {
        {dir / "ONE.TXT", "\\DCIM", false},
        {dir / "SUB", "\\DCIM", false},
        {dir / "ONE.TXT", "", true},
        {dir / "SUB", "", true},
    };
    // Writes into \DCIM fail with ST_FOLDERLIMIT naming \DCIM and leave the list empty; the same
    // names written into the root succeed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " -> " + c.folder);
        EXPECT_EQ(writer.BuildWriteList({c.name}, c.folder), c.ok);
        EXPECT_EQ(session.CardStatus.load(), c.ok ? ST_OK : ST_FOLDERLIMIT);
        EXPECT_EQ(session.Result().path, c.ok ? "" : "\\DCIM");
        EXPECT_EQ(writer.WriteList.empty(), !c.ok);
    }
}

TEST_F(WriteList, MissingNamesAreSkipped)
{
    WriteFile(dir / "OK.TXT", "1");
    // Neither the missing name nor "/" yields an entry, and the build still succeeds.
    ASSERT_TRUE(writer.BuildWriteList({dir / "NOPE.TXT", "/", dir / "OK.TXT"}, ""));
    EXPECT_EQ(CardPaths(), (std::vector<std::string>{"\\OK.TXT"}));
}

TEST_F(WriteList, WrittenFoldersAndFilesShowLocalTimesInTheTable)
{
    LocalZone zone;
    WriteFile(dir / "NEWDIR/F.TXT", "f");
    session.dummyMode = true;  // the table is updated as after a real write
    ASSERT_TRUE(writer.BuildWriteList({dir / "NEWDIR"}, ""));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    for (const auto& [card, pcPath] :
         {std::pair<std::string, std::string>{"\\NEWDIR", dir / "NEWDIR"}, {"\\NEWDIR\\F.TXT", dir / "NEWDIR/F.TXT"}}) {
        SCOPED_TRACE(card);
        const platform::FindData* shown = session.folders.FindCardEntry(card);
        ASSERT_NE(shown, nullptr);
        platform::FindData pc;
        ASSERT_TRUE(platform::GetFindData(pcPath, pc));
        platform::FileTime local;
        ASSERT_TRUE(platform::FileTimeToLocalFileTime(pc.ftCreationTime, local));
        // The table's write time must equal the PC file's creation time in local time within 2
        // seconds, the resolution of DOS times.
        EXPECT_LE(std::llabs(static_cast<long long>(platform::FileTimeToTimeT(shown->ftLastWriteTime) -
                                                    platform::FileTimeToTimeT(local))),
                  2);
    }
}

TEST(CardTimes, LocalWallClockAsDosTime)
{
    LocalZone zone;
    // 2024-03-05 09:00 local, whatever the zone.
    tm local{};
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_isdst = -1;
    platform::FileTime utc;
    ASSERT_TRUE(platform::TimeTToFileTime(mktime(&local), utc));
    uint16_t times[6];
    CardWriter::CardTimes(utc, times);
    for (int i = 0; i < 3; ++i) {
        // Each of the three date and time pairs holds year 2024 - 1980 = 44 from bit 9, month 3
        // from bit 5 and day 5; the time is hour 9 from bit 11, with zero minutes and seconds.
        EXPECT_EQ(times[2 * i], (44 << 9) | (3 << 5) | 5);
        EXPECT_EQ(times[2 * i + 1], 9 << 11);
    }
    CardWriter::CardTimes(platform::FileTime{}, times);
    // A zero FileTime gives year field 0, month 1 and day 1.
    EXPECT_EQ(times[0], (1 << 5) | 1);
}
