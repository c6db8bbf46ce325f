// Write to the card under faults: one reply lost, damaged, cut or late at
// each position of a write that adds one file and replaces another; a
// replacement that fails or is cancelled; the size check after each file.
#include "SimFixture.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

using namespace talvix;
using namespace cardtest;
namespace fs = std::filesystem;

namespace {

std::string Summary(const std::string& bytes)
{
    uint32_t sum = 2166136261u;
    for (unsigned char c : bytes)
        sum = (sum ^ c) * 16777619u;
    return "f:" + std::to_string(bytes.size()) + ":" + std::to_string(sum);
}

std::string Pattern(size_t size, char first)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(first + i % 19);
    return out;
}

// The card's files and folders: relative host path -> "d" for a folder,
// else the size and a checksum of the contents (short enough to print).
std::map<std::string, std::string> CardTree(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[e.path().string().substr(root.size())] = e.is_directory() ? "d" : Summary(ReadFile(e.path().string()));
    return out;
}

class WriteFaults : public SimCardTest {
protected:
    void List()
    {
        CardLister lister{session};
        lister.StartListing();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        session.overwriteAsker = &asker;
    }

    // Sets the cancel flag once `count` requests of `command` went out.
    void CancelAfter(int command, int count)
    {
        canceller = std::thread([this, command, count] {
            while (!stopWatch && Count(Commands(), command) < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            session.flags.copyCancel = true;
        });
    }
    void JoinWatch()
    {
        stopWatch = true;
        if (canceller.joinable())
            canceller.join();
    }
    ~WriteFaults() override { JoinWatch(); }

    TempDir pc;
    CardWriter writer{session};
    ScriptedAsker asker;
    std::thread canceller;
    std::atomic<bool> stopWatch{false};
};

const char* const kKinds[] = {"drop", "badsum", "cut,arg=5", "delay,arg=2100"};

struct Position {
    int command;
    int times;
};

// One write: NEW.BIN is new (2 blocks), OLD.BIN replaces the card's OLD.BIN
// (2 blocks, under a temporary name, then DELETE and RENAME). A reply lost,
// damaged or cut once is made up for; with a reply that comes after the
// wait for it the write may also fail, but never with a wrong file left.
const Position kPositions[] = {
    {CMD_FREE_SPACE, 1}, {CMD_OPEN, 2},       {CMD_WRITE, 2},         {CMD_WRITE_DATA, 4}, {CMD_CLOSE, 2},
    {CMD_FIND_FIRST, 3}, {CMD_FIND_CLOSE, 3}, {CMD_SET_DATE_TIME, 2}, {CMD_DELETE, 1},     {CMD_RENAME, 1},
};

class WriteEveryPosition : public WriteFaults,
                           public ::testing::WithParamInterface<std::tuple<Position, const char*>> {};

// A cancel while the folders of a dropped tree are made stops before the
// next folder: the folders made so far stay (and are in the table), no file
// is sent.
TEST_F(WriteFaults, CancelWhileFoldersAreMadeStopsBeforeTheNext)
{
    for (int i = 0; i < 8; ++i)
        WriteFile(pc / ("TREE/S" + std::to_string(i) + "/F.TXT"), "f");
    StartSim("", {"--fault", "delay,proto=xfer,cmd=0x39,arg=300"});
    List();
    CancelAfter(CMD_MAKE_DIR, 2);
    ASSERT_TRUE(writer.BuildWriteList({pc / "TREE"}, ""));
    writer.StartWrite();
    JoinWatch();
    EXPECT_EQ(session.CardStatus.load(), ST_ABORT);
    const std::vector<int> sent = Commands();
    const int made = Count(sent, CMD_MAKE_DIR);
    EXPECT_GE(made, 2);
    EXPECT_LT(made, 9);
    EXPECT_EQ(Count(sent, CMD_OPEN), 0);
    EXPECT_EQ(Count(sent, CMD_WRITE_DATA), 0);
    EXPECT_TRUE(fs::is_directory(card / "TREE"));
    EXPECT_NE(session.folders.FindFolder("\\TREE"), nullptr);
    int folders = 0;
    for (const auto& e : fs::recursive_directory_iterator(card.path())) {
        EXPECT_TRUE(e.is_directory()) << e.path();
        ++folders;
    }
    EXPECT_EQ(folders, made);
}

}  // namespace

TEST_P(WriteEveryPosition, OneBadReplyStillWritesExactly)
{
    const auto [position, kind] = GetParam();
    const std::string fresh = Pattern(2100, 'n'), replacement = Pattern(4000, 'r');
    WriteFile(pc / "NEW.BIN", fresh);
    WriteFile(pc / "OLD.BIN", replacement);
    for (int nth = 1; nth <= position.times; ++nth) {
        SCOPED_TRACE(std::string(kind) + " on reply " + std::to_string(nth));
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        WriteFile(card / "OLD.BIN", "old contents");
        StartSim("", Fault(kind, position.command, nth));
        List();
        asker.answers = {OverwriteAsker::Yes};
        ASSERT_TRUE(writer.BuildWriteList({pc / "NEW.BIN", pc / "OLD.BIN"}, ""));
        writer.StartWrite();
        const std::map<std::string, std::string> tree = CardTree(card.path());
        if (std::string(kind).rfind("delay", 0) != 0 || session.CardStatus == ST_OK) {
            EXPECT_EQ(session.CardStatus.load(), ST_OK);
            EXPECT_EQ(tree, (std::map<std::string, std::string>{{"/NEW.BIN", Summary(fresh)},
                                                                {"/OLD.BIN", Summary(replacement)}}));
        } else {
            // A reply later than the wait for it may also end the write with
            // a failure. The card then holds the old file or the complete new
            // one, the added file complete or not at all, and no temporary
            // other than one holding the new file completely, named in the result's path.
            EXPECT_TRUE(tree.at("/OLD.BIN") == Summary("old contents") || tree.at("/OLD.BIN") == Summary(replacement));
            EXPECT_TRUE(!tree.count("/NEW.BIN") || tree.at("/NEW.BIN") == Summary(fresh));
            for (const auto& [path, summary] : tree) {
                if (path == "/OLD.BIN" || path == "/NEW.BIN")
                    continue;
                EXPECT_EQ(summary, Summary(replacement)) << path;
                EXPECT_EQ("\\" + path.substr(1), session.Result().path);
            }
        }
        // After a late reply the device may be left in file-transfer mode
        // (its END answered late); it is brought back as any operation does.
        if (std::string(kind).rfind("delay", 0) == 0)
            ope->RecoverTransferMode();
        CardLister again{session};
        again.StartListing();
        EXPECT_EQ(session.CardStatus.load(), ST_OK);
        StopSim();
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, WriteEveryPosition,
                         ::testing::Combine(::testing::ValuesIn(kPositions), ::testing::ValuesIn(kKinds)),
                         [](const auto& info) {
                             char code[8];
                             std::snprintf(code, sizeof code, "%02X", std::get<0>(info.param).command);
                             std::string kind = std::get<1>(info.param);
                             return "Cmd" + std::string(code) + "_" + kind.substr(0, kind.find(','));
                         });

// A replacement goes under a temporary name and takes the old name only
// when it is complete; the temporary name is one the card does not hold,
// also when the listing is older than the card.
TEST_F(WriteFaults, AReplacementGoesThroughAFreeTemporaryName)
{
    WriteFile(card / "D/OLD.BIN", "old");
    WriteFile(pc / "OLD.BIN", Pattern(3000, 'x'));
    StartSim();
    List();
    WriteFile(card / "D/TVW00000.TMP/X", "someone else's");
    asker.answers = {OverwriteAsker::Yes};
    ASSERT_TRUE(writer.BuildWriteList({pc / "OLD.BIN"}, "\\D"));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(card / "D/OLD.BIN"), Pattern(3000, 'x'));
    EXPECT_EQ(ReadFile(card / "D/TVW00000.TMP/X"), "someone else's");
    const auto opened = Requests(CMD_OPEN);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::string(opened[0].begin() + 6, opened[0].end() - 2), "M:\\D\\TVW00001.TMP");
    const auto renames = Requests(CMD_RENAME);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(std::string(renames[0].begin() + 4, renames[0].end() - 2),
              std::string("M:\\D\\TVW00001.TMP\0M:\\D\\OLD.BIN", 30));
    EXPECT_EQ(CardTree(card.path()).size(), 4u);
}

// What a write that cannot finish leaves: the old file whole, or no file at
// all for a new one; never a cut file under the name, never a temporary.
TEST_F(WriteFaults, AWriteThatCannotFinishLeavesTheOldFileWholeOrNoFile)
{
    const std::string bytes = Pattern(5000, 'w');
    WriteFile(pc / "F.BIN", bytes);
    struct Case {
        const char* name;
        bool oldThere;
        std::vector<std::string> sim;
        std::function<void()> during;  // after the listing, before the write
        uint32_t status;
    };
    const Case cases[] = {
        {"data refused, new file",
         false,
         {"--fault", "refuse,proto=xfer,cmd=0xC0,nth=2,arg=5"},
         nullptr,
         ComErr(CMD_WRITE_DATA)},
        {"data refused, replacement",
         true,
         {"--fault", "refuse,proto=xfer,cmd=0xC0,nth=2,arg=5"},
         nullptr,
         ComErr(CMD_WRITE_DATA)},
        {"old file may not be deleted",
         true,
         {},
         [this] { fs::permissions(card / "F.BIN", fs::perms::owner_write, fs::perm_options::remove); },
         ComErr(CMD_DELETE)},
        // The device answers the block once the PC speaks again (the sync
        // after the stop): promptly enough for the clean-up to go out.
        {"cancel between blocks, new file",
         false,
         {"--fault", "hold,proto=xfer,cmd=0xC0,nth=2,arg=0"},
         [this] { CancelAfter(CMD_WRITE_DATA, 2); },
         ST_ABORT},
        {"cancel between blocks, replacement",
         true,
         {"--fault", "hold,proto=xfer,cmd=0xC0,nth=2,arg=0"},
         [this] { CancelAfter(CMD_WRITE_DATA, 2); },
         ST_ABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        if (c.oldThere)
            WriteFile(card / "F.BIN", "old file");
        StartSim("", c.sim);
        List();
        stopWatch = false;
        session.flags.copyCancel = false;
        if (c.during)
            c.during();
        asker.answers = {OverwriteAsker::Yes};
        ASSERT_TRUE(writer.BuildWriteList({pc / "F.BIN"}, ""));
        writer.StartWrite();
        JoinWatch();
        EXPECT_EQ(session.CardStatus.load(), c.status);
        if (c.oldThere)
            EXPECT_EQ(CardTree(card.path()), (std::map<std::string, std::string>{{"/F.BIN", Summary("old file")}}));
        else
            EXPECT_TRUE(CardTree(card.path()).empty());
        EXPECT_EQ(Count(Commands(), CMD_OPEN), Count(Commands(), CMD_CLOSE));
        EXPECT_EQ(Commands().back(), CMD_END);
        StopSim();
        fs::permissions(card.path(), fs::perms::owner_all, fs::perm_options::add);
    }
}

// Without room for the old and the new file side by side the old one is
// written over, as agreed to; a failure then leaves no cut file under its
// name, and the status says the write failed.
TEST_F(WriteFaults, WithoutRoomForBothTheOldFileIsWrittenOver)
{
    WriteFile(pc / "A.BIN", Pattern(100, 'a'));
    WriteFile(pc / "B.BIN", Pattern(2100, 'b'));
    // Clusters of 1000 bytes, three free: A takes one, B's 2100 bytes need
    // three. B's first block is refused, so its second is never sent.
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        WriteFile(card / "B.BIN", "old b");
        std::vector<std::string> faults;
        if (fail)
            faults = {"--fault", "refuse,proto=xfer,cmd=0xC0,nth=2,arg=5"};
        StartSim(",free=3:1:1000", faults);
        List();
        asker.answers = {OverwriteAsker::Yes};
        ASSERT_TRUE(writer.BuildWriteList({pc / "A.BIN", pc / "B.BIN"}, ""));
        writer.StartWrite();
        // Only the new file A goes through a temporary name.
        const auto renames = Requests(CMD_RENAME);
        ASSERT_EQ(renames.size(), 1u);
        EXPECT_EQ(std::string(renames[0].begin() + 4, renames[0].end() - 2),
                  std::string("M:\\TVW00000.TMP\0M:\\A.BIN", 24));
        EXPECT_EQ(ReadFile(card / "A.BIN"), Pattern(100, 'a'));
        if (fail) {
            EXPECT_EQ(session.CardStatus.load(), ComErr(CMD_WRITE_DATA));
            EXPECT_FALSE(fs::exists(card / "B.BIN"));
        } else {
            EXPECT_EQ(session.CardStatus.load(), ST_OK);
            EXPECT_EQ(ReadFile(card / "B.BIN"), Pattern(2100, 'b'));
        }
        StopSim();
    }
}

// The card shows another size for the file just written (here the card
// file is cut while the CLOSE reply is on its way): ST_VERIFY names it, and
// the wrong file does not stay.
TEST_F(WriteFaults, ACardFileOfAnotherSizeIsAVerifyFailure)
{
    WriteFile(pc / "V.BIN", Pattern(3000, 'v'));
    StartSim("", {"--fault", "delay,proto=xfer,cmd=0x3E,nth=1,arg=1800"});
    List();
    std::thread cut([this] {
        while (!stopWatch && Count(Commands(), CMD_CLOSE) < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!stopWatch)
            fs::resize_file(card / "TVW00000.TMP", 1000);
    });
    ASSERT_TRUE(writer.BuildWriteList({pc / "V.BIN"}, ""));
    writer.StartWrite();
    stopWatch = true;
    cut.join();
    EXPECT_EQ(session.CardStatus.load(), ST_VERIFY);
    EXPECT_EQ(session.Result().path, "\\V.BIN");
    EXPECT_FALSE(fs::exists(card / "V.BIN"));
    EXPECT_FALSE(fs::exists(card / "TVW00000.TMP"));
    EXPECT_EQ(session.folders.FindCardEntry("\\V.BIN"), nullptr);
}

namespace {

// The card's plain files by name (host names), without folders.
std::vector<std::string> CardFiles(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (!e.is_directory())
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A new file goes under a temporary name too and takes its own name only
// once it is complete and checked.
TEST_F(WriteFaults, ANewFileIsWrittenUnderATemporaryNameFirst)
{
    WriteFile(pc / "NEW.BIN", Pattern(3000, 'n'));
    StartSim();
    List();
    ASSERT_TRUE(writer.BuildWriteList({pc / "NEW.BIN"}, ""));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    const auto opened = Requests(CMD_OPEN);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::string(opened[0].begin() + 6, opened[0].end() - 2), "M:\\TVW00000.TMP");
    const auto renames = Requests(CMD_RENAME);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(std::string(renames[0].begin() + 4, renames[0].end() - 2),
              std::string("M:\\TVW00000.TMP\0M:\\NEW.BIN", 26));
    EXPECT_EQ(Count(Commands(), CMD_DELETE), 0);
    EXPECT_EQ(CardFiles(card.path()), std::vector<std::string>{"NEW.BIN"});
    EXPECT_EQ(ReadFile(card / "NEW.BIN"), Pattern(3000, 'n'));
}

// A write of a new file cut off at any block (the line closed, the device
// gone silent) leaves nothing under the file's name; the next write then
// asks nothing, clears the temporary left over and writes the file whole.
TEST_F(WriteFaults, AnInterruptedNewFileLeavesNothingUnderItsName)
{
    const std::string bytes = Pattern(3 * CardWriter::kBlock + 100, 'i');
    WriteFile(pc / "NEW.BIN", bytes);
    struct Case {
        std::string fault;
        int nth;
    };
    const Case cases[] = {
        {"close", 1},
        {"close", 2},
        {"close", 4},
        {"drop", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault + " from WRITE DATA reply " + std::to_string(c.nth));
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        StartSim("", Fault(c.fault, CMD_WRITE_DATA, c.nth, 0));
        List();
        ASSERT_TRUE(writer.BuildWriteList({pc / "NEW.BIN"}, ""));
        writer.StartWrite();
        EXPECT_NE(session.CardStatus.load(), ST_OK);
        EXPECT_FALSE(fs::exists(card / "NEW.BIN"));
        for (const std::string& name : CardFiles(card.path()))
            EXPECT_EQ(name.substr(0, 3), "TVW") << name;
        StopSim();

        StartSim();
        List();
        asker.asked.clear();
        ASSERT_TRUE(writer.BuildWriteList({pc / "NEW.BIN"}, ""));
        EXPECT_TRUE(asker.asked.empty());
        writer.StartWrite();
        EXPECT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_EQ(CardFiles(card.path()), std::vector<std::string>{"NEW.BIN"});
        EXPECT_TRUE(ReadFile(card / "NEW.BIN") == bytes);
        StopSim();
    }
}

// WRITE DATA replies that never arrive in time although the device stored
// the block: the file on the card is complete and correct, and the write
// says so after reading it back.
TEST_F(WriteFaults, AWriteWhoseLastRepliesWereLostIsCheckedOnTheCard)
{
    const std::string bytes = Pattern(2 * CardWriter::kBlock + 700, 'l');
    WriteFile(pc / "L.BIN", bytes);
    const int attempts = FileOpe::kDefaultAttempts;
    const std::vector<std::string> faults[] = {
        Fault("drop", CMD_WRITE_DATA, 3, attempts),
        Fault("delay,arg=2300", CMD_WRITE_DATA, 3, attempts),
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault[1]);
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        StartSim("", fault);
        List();
        ASSERT_TRUE(writer.BuildWriteList({pc / "L.BIN"}, ""));
        writer.StartWrite();
        EXPECT_EQ(session.CardStatus.load(), ST_OK) << session.Result().path;
        EXPECT_EQ(CardFiles(card.path()), std::vector<std::string>{"L.BIN"});
        EXPECT_TRUE(ReadFile(card / "L.BIN") == bytes);
        EXPECT_NE(session.folders.FindCardEntry("\\L.BIN"), nullptr);
        // The file was read back whole.
        uint32_t readBack = 0;
        for (const auto& frame : Requests(CMD_READ))
            readBack = std::max(readBack, U32(frame, 4) + U32(frame, 8));
        EXPECT_EQ(readBack, bytes.size());
        ope->RecoverTransferMode();
        StopSim();
    }
}

// Temporaries of ours left by an interrupted write are never listed, and
// go the next time a write goes into their folder or a copy reads from it;
// names that only look alike stay, and so do temporaries of other folders.
TEST_F(WriteFaults, StrayTemporariesGoOnTheNextWriteIntoTheirFolder)
{
    const std::vector<std::string> ours = {"TVW00000.TMP", "TVW00017.TMP", "TVW99999.TMP"};
    const std::vector<std::string> others = {"TVW1.TMP", "TVWABCDE.TMP", "ATVW0000.TMP", "TVW00000.TXT"};
    for (const std::string& name : ours) {
        WriteFile(card / ("D/" + name), "left over");
        WriteFile(card / ("E/" + name), "left over");
    }
    for (const std::string& name : others)
        WriteFile(card / ("D/" + name), "a file of the user's");
    fs::create_directories(card / "D/TVW00005.TMP");
    WriteFile(pc / "N.TXT", "new");
    StartSim();
    List();
    for (const std::string& name : ours)
        EXPECT_EQ(session.folders.FindCardEntry("\\D\\" + name), nullptr) << name;
    EXPECT_NE(session.folders.FindCardEntry("\\D\\TVW1.TMP"), nullptr);
    ASSERT_TRUE(writer.BuildWriteList({pc / "N.TXT"}, "\\D"));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    std::vector<std::string> expected = others;
    expected.push_back("N.TXT");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CardFiles(card / "D"), expected);
    EXPECT_TRUE(fs::is_directory(card / "D/TVW00005.TMP"));
    EXPECT_EQ(CardFiles(card / "E"), ours);
}

// The temporary name is one the card does not hold, also when the listing
// does not show what holds it.
TEST_F(WriteFaults, TheTemporaryNameIsFreeOnTheCard)
{
    WriteFile(pc / "N.BIN", Pattern(100, 'n'));
    StartSim();
    List();
    fs::create_directories(card / "TVW00000.TMP");
    ASSERT_TRUE(writer.BuildWriteList({pc / "N.BIN"}, ""));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    const auto opened = Requests(CMD_OPEN);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::string(opened[0].begin() + 6, opened[0].end() - 2), "M:\\TVW00001.TMP");
    EXPECT_EQ(ReadFile(card / "N.BIN"), Pattern(100, 'n'));
}

// With Verify every written file is read back whole and compared before it
// takes its name; without it nothing is read on a clean line.
TEST_F(WriteFaults, VerifyReadsEveryWrittenFileBack)
{
    const std::string a = Pattern(2 * CardWriter::kBlock + 5, 'a'), b = Pattern(10, 'b');
    WriteFile(pc / "A.BIN", a);
    WriteFile(pc / "B.BIN", b);
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        StartSim();
        List();
        writer.Verify = verify;
        ASSERT_TRUE(writer.BuildWriteList({pc / "A.BIN", pc / "B.BIN"}, ""));
        writer.StartWrite();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_EQ(ReadFile(card / "A.BIN"), a);
        EXPECT_EQ(ReadFile(card / "B.BIN"), b);
        uint64_t readBytes = 0;
        for (const auto& frame : Requests(CMD_READ))
            readBytes += U32(frame, 8);
        EXPECT_EQ(readBytes, verify ? a.size() + b.size() : 0u);
        StopSim();
    }
}

// Noise the checksum misses in a WRITE DATA request: the card stores wrong
// bytes and answers as usual. With Verify the read-back finds it, the file
// does not take its name and the write fails naming it.
TEST_F(WriteFaults, VerifyFindsBytesTheLineChanged)
{
    const std::string bytes = Pattern(3 * CardWriter::kBlock + 11, 'q');
    WriteFile(pc / "Q.BIN", bytes);
    for (const int nth : {1, 2, 4}) {
        SCOPED_TRACE("noise on WRITE DATA " + std::to_string(nth));
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        StartSim("", Fault("noisein,arg=" + std::to_string(nth), CMD_WRITE_DATA, nth));
        List();
        writer.Verify = true;
        ASSERT_TRUE(writer.BuildWriteList({pc / "Q.BIN"}, ""));
        writer.StartWrite();
        EXPECT_EQ(session.CardStatus.load(), ST_VERIFY);
        EXPECT_EQ(session.Result().path, "\\Q.BIN");
        EXPECT_TRUE(CardFiles(card.path()).empty());
        EXPECT_EQ(session.folders.FindCardEntry("\\Q.BIN"), nullptr);
        StopSim();
    }
}
