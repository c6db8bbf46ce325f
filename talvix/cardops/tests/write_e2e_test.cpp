#include "LongReadTimeout.h"
#include "SimFixture.h"
#include "platform/FileTime.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardWriter.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace talvix;
using namespace cardtest;

namespace {

class Write : public SimCardTest {
protected:
    void List()
    {
        lister.StartListing();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        session.overwriteAsker = &asker;
    }

    TempDir pc;
    CardLister lister{session};
    CardWriter writer{session};
    ScriptedAsker asker;
};

}  // namespace

TEST_F(Write, ShortNamesFoldersFirstAndTheTableGrows)
{
    WriteFile(card / "DCIM/OLD.JPG", "o");
    WriteFile(pc / "Trip/Day 1/My Photo.jpeg", "photo");
    WriteFile(pc / "Trip/NOTE.TXT", "note");
    StartSim();
    List();

    ASSERT_TRUE(writer.BuildWriteList({pc / "Trip"}, "\\DCIM"));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    // "Trip" is an 8.3 name already and keeps its letter case; the others get aliases.
    EXPECT_EQ(ReadFile(card / "DCIM/Trip/NOTE.TXT"), "note");
    EXPECT_EQ(ReadFile(card / "DCIM/Trip/DAY1~1/MYPHOT~1.JPG"), "photo");

    // Every folder is made before the first file is opened, parents first.
    const std::vector<int> commands = Commands();
    const auto firstOpen = std::find(commands.begin(), commands.end(), CMD_OPEN);
    EXPECT_EQ(std::count(firstOpen, commands.end(), CMD_MAKE_DIR), 0);
    EXPECT_EQ(Count(commands, CMD_MAKE_DIR), 2);
    EXPECT_EQ(view.added, (std::vector<std::string>{"M:\\DCIM\\Trip", "M:\\DCIM\\Trip\\DAY1~1"}));

    ASSERT_NE(session.folders.FindCardEntry("\\DCIM\\Trip\\DAY1~1\\MYPHOT~1.JPG"), nullptr);
    ASSERT_NE(session.folders.FindCardEntry("\\DCIM\\Trip"), nullptr);
    EXPECT_EQ(session.folders.FindFolder("\\DCIM\\TRIP\\DAY1~1")->level, 3);
    EXPECT_EQ(session.folders.FindFolder("\\DCIM")->count(), 2);
}

TEST_F(Write, FileSizesSendTheRightBlocks)
{
    const size_t sizes[] = {0, 2048, 2049, 4096};
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        WriteFile(pc / ("F" + std::to_string(size)), bytes);
    }
    StartSim();
    List();
    const std::vector<std::vector<size_t>> blocks = {{}, {2048}, {2048, 1}, {2048, 2048}};
    for (size_t k = 0; k < 4; ++k) {
        const std::string name = "F" + std::to_string(sizes[k]);
        SCOPED_TRACE(name);
        sim->ClearLog();
        ASSERT_TRUE(writer.BuildWriteList({pc / name}, ""));
        writer.StartWrite();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_EQ(ReadFile(card / name), ReadFile(pc / name));
        const auto data = Requests(CMD_WRITE_DATA);
        ASSERT_EQ(data.size(), blocks[k].size());
        uint32_t offset = 0;
        for (size_t b = 0; b < data.size(); ++b) {
            EXPECT_EQ(U32(data[b], 0), offset);
            EXPECT_EQ(U32(data[b], 4), blocks[k][b]);
            offset += static_cast<uint32_t>(blocks[k][b]);
        }
        const auto begin = Requests(CMD_WRITE);
        ASSERT_EQ(begin.size(), 1u);
        EXPECT_EQ(U32(begin[0], 8), sizes[k]);
        EXPECT_EQ(Count(Commands(), CMD_SET_DATE_TIME), 1);
    }
}

TEST_F(Write, FreeSpaceEqualToTheTotalIsEnoughOneByteLessIsNot)
{
    WriteFile(pc / "A.BIN", std::string(3000, 'a'));
    WriteFile(pc / "B.BIN", std::string(1096, 'b'));
    for (const auto& [free, status] :
         {std::pair<std::string, uint32_t>{"4096:1:1", ST_OK}, {"4095:1:1", ST_CARDFULL}}) {
        SCOPED_TRACE(free);
        std::filesystem::remove_all(card / "A.BIN");
        std::filesystem::remove_all(card / "B.BIN");
        StartSim(",free=" + free);
        List();
        ASSERT_TRUE(writer.BuildWriteList({pc / "A.BIN", pc / "B.BIN"}, ""));
        writer.StartWrite();
        EXPECT_EQ(session.CardStatus.load(), status);
        EXPECT_EQ(std::filesystem::exists(card / "A.BIN"), status == ST_OK);
        if (status != ST_OK) {
            EXPECT_EQ(Count(Commands(), CMD_OPEN), 0);
        }
        sim.reset();
        selk.Close();
    }
}

TEST_F(Write, CardFileGetsThePcFileTimeAsLocalTime)
{
    LocalZone zone;
    WriteFile(pc / "T.TXT", "t");
    StartSim();
    List();
    platform::FindData fd;
    ASSERT_TRUE(platform::GetFindData(pc / "T.TXT", fd));
    ASSERT_TRUE(writer.BuildWriteList({pc / "T.TXT"}, ""));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    // The emulator turns the card's local DOS time back into the host file's time.
    struct stat st {};
    ASSERT_EQ(stat((card / "T.TXT").c_str(), &st), 0);
    const time_t pcTime = platform::FileTimeToTimeT(fd.ftCreationTime);
    EXPECT_LE(std::llabs(static_cast<long long>(st.st_mtime - pcTime)), 2);
    // The table shows the same local time as a new listing would.
    const platform::FindData* entry = session.folders.FindCardEntry("\\T.TXT");
    ASSERT_NE(entry, nullptr);
    platform::FileTime local;
    ASSERT_TRUE(platform::FileTimeToLocalFileTime(fd.ftCreationTime, local));
    EXPECT_LE(std::llabs(static_cast<long long>(platform::FileTimeToTimeT(entry->ftLastWriteTime) -
                                                platform::FileTimeToTimeT(local))),
              2);
}

TEST_F(Write, UnreadablePcFileEndsTheWriteWithAStatus)
{
    WriteFile(pc / "GONE.TXT", "g");
    StartSim();
    List();
    ASSERT_TRUE(writer.BuildWriteList({pc / "GONE.TXT"}, ""));
    std::filesystem::remove(pc / "GONE.TXT");
    writer.StartWrite();
    EXPECT_EQ(session.CardStatus.load(), ST_PCFILE);
    EXPECT_EQ(Count(Commands(), CMD_OPEN), 0);
    EXPECT_EQ(Commands().back(), CMD_END);
}

TEST_F(Write, WriteOntoAnEmptyCard)
{
    WriteFile(pc / "FIRST.TXT", "1");
    StartSim(",label=");
    lister.StartListing();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    ASSERT_EQ(session.folders.CardFolderCount, 0);
    ASSERT_TRUE(writer.BuildWriteList({pc / "FIRST.TXT"}, ""));
    writer.StartWrite();
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(card / "FIRST.TXT"), "1");
    EXPECT_NE(session.folders.FindCardEntry("\\FIRST.TXT"), nullptr);
}

TEST_F(Write, AFolderTheCardHoldsAlreadyIsWrittenInto)
{
    WriteFile(card / "D/A.TXT", "old a");
    WriteFile(pc / "D/A.TXT", "new a");
    WriteFile(pc / "D/B.TXT", "b");
    StartSim();
    List();
    asker.answers = {OverwriteAsker::YesToAll};
    ASSERT_TRUE(writer.BuildWriteList({pc / "D"}, ""));
    ASSERT_EQ(asker.asked.size(), 1u);  // the folder D itself
    writer.StartWrite();
    // The device refuses MAKE DIR for the folder it has; the files still go in.
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(Count(Commands(), CMD_MAKE_DIR), 1);
    EXPECT_EQ(ReadFile(card / "D/A.TXT"), "new a");
    EXPECT_EQ(ReadFile(card / "D/B.TXT"), "b");
    ASSERT_NE(session.folders.FindFolder("\\D"), nullptr);
    EXPECT_EQ(session.folders.FindFolder("\\D")->count(), 2);
}

TEST_F(Write, ANewFolderTheCardRefusesEndsTheWrite)
{
    WriteFile(pc / "N/A.TXT", "a");
    StartSim();
    List();
    // A file named N comes onto the card after the listing: the device
    // refuses MAKE DIR, and what the card holds under that name is no folder.
    WriteFile(card / "N", "file");
    ASSERT_TRUE(writer.BuildWriteList({pc / "N"}, ""));
    writer.StartWrite();
    EXPECT_EQ(session.CardStatus.load(), 0x3901u);
    EXPECT_EQ(Count(Commands(), CMD_OPEN), 0);
    EXPECT_EQ(ReadFile(card / "N"), "file");
    EXPECT_EQ(Commands().back(), CMD_END);
}

TEST_F(Write, ANamedPipeIsNotWaitedForButEndsTheWriteWithAStatus)
{
    WriteFile(pc / "F/A.TXT", "a");
    ASSERT_EQ(mkfifo((pc / "F/PIPE").c_str(), 0600), 0);
    StartSim();
    List();
    ASSERT_TRUE(writer.BuildWriteList({pc / "F"}, ""));
    writer.StartWrite();
    EXPECT_EQ(session.CardStatus.load(), ST_PCFILE);
    EXPECT_EQ(Count(Commands(), CMD_OPEN), Count(Commands(), CMD_CLOSE));
    EXPECT_FALSE(std::filesystem::exists(card / "F/PIPE"));
    EXPECT_EQ(Commands().back(), CMD_END);
}

namespace {

// Presses Cancel at the first progress report of a write.
class CancelAtOnce : public CopyProgressSink {
public:
    explicit CancelAtOnce(std::atomic<bool>& flag) : flag_(flag) {}
    void CopyProgress(const std::string&, int) override { flag_ = true; }

private:
    std::atomic<bool>& flag_;
};

}  // namespace

// Cancel while the device works on the second WRITE DATA, which it answers
// 4 s late, with the read timeout raised to a minute: the stop ends the wait,
// and the write, before that answer comes; the card holds the old file or
// nothing under the name. The temporary the file was written to stays (the
// device answers nothing within the time the stop allows); the next write
// into that folder, once the device has answered, removes it and writes the
// file whole.
TEST_F(Write, CancelDuringALateBlockStopsAtOnceAndTheNextWriteClearsUp)
{
    const std::string content = std::string(3 * 4096, 'w') + "end";
    WriteFile(pc / "F.BIN", content);
    auto temporaries = [this] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(card.path()))
            n += e.path().filename().string().rfind("TVW", 0) == 0 ? 1 : 0;
        return n;
    };
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacement" : "new file");
        for (const auto& e : std::filesystem::directory_iterator(card.path()))
            std::filesystem::remove_all(e.path());
        if (replacing)
            WriteFile(card / "F.BIN", "old file");
        StartSim("", {"--fault", "delay,proto=xfer,cmd=0xC0,nth=2,count=1,arg=4000"});
        List();
        LongReadTimeout longTimeout(selk);
        session.progressSink = &longTimeout;
        session.flags.copyCancel = false;
        asker.answers = {OverwriteAsker::Yes};
        ASSERT_TRUE(writer.BuildWriteList({pc / "F.BIN"}, ""));
        std::atomic<bool> stop{false};
        std::thread pressCancel([&] {
            while (!stop && Count(Commands(), CMD_WRITE_DATA) < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            session.flags.copyCancel = true;
        });
        writer.StartWrite();
        stop = true;
        pressCancel.join();
        // Every request before the late one was answered, and nothing after it.
        const size_t answered = RequestsBefore(CMD_WRITE_DATA, 2);
        EXPECT_EQ(Replies(), answered) << "the write waited for the late answer";
        EXPECT_TRUE(longTimeout.raised());
        EXPECT_EQ(session.CardStatus.load(), ST_ABORT);
        if (replacing) {
            EXPECT_EQ(ReadFile(card / "F.BIN"), "old file");
        } else {
            EXPECT_FALSE(std::filesystem::exists(card / "F.BIN"));
        }
        EXPECT_EQ(temporaries(), 1) << "the device answered nothing in time: the temporary stays for now";

        ASSERT_TRUE(sim->WaitForFrames(answered + 1, std::chrono::seconds(20), "dev", "xfer"));
        session.flags.copyCancel = false;
        session.progressSink = nullptr;
        asker.answers = {OverwriteAsker::Yes};
        ASSERT_TRUE(writer.BuildWriteList({pc / "F.BIN"}, ""));
        writer.StartWrite();
        EXPECT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_EQ(ReadFile(card / "F.BIN"), content);
        EXPECT_EQ(temporaries(), 0);
        StopSim();
    }
}

TEST_F(Write, CancelBeforeTheFirstBlockWritesNothing)
{
    WriteFile(pc / "A.TXT", "a");
    WriteFile(pc / "B.TXT", "b");
    StartSim();
    List();
    CancelAtOnce cancel(session.flags.copyCancel);
    session.progressSink = &cancel;
    ASSERT_TRUE(writer.BuildWriteList({pc / "A.TXT", pc / "B.TXT"}, ""));
    writer.StartWrite();
    EXPECT_EQ(session.CardStatus.load(), ST_ABORT);
    EXPECT_FALSE(std::filesystem::exists(card / "A.TXT"));
    EXPECT_FALSE(std::filesystem::exists(card / "B.TXT"));
    EXPECT_EQ(Count(Commands(), CMD_WRITE_DATA), 0);
    EXPECT_EQ(Count(Commands(), CMD_OPEN), Count(Commands(), CMD_CLOSE));
    EXPECT_EQ(Commands().back(), CMD_END);
}

namespace {

// Every progress report of a write, in order.
class ProgressLog : public CopyProgressSink {
public:
    struct Report {
        std::string path;
        int percent;
        double secondsLeft;
    };
    void CopyProgress(const std::string& path, int percent) override { reports.push_back({path, percent, -2}); }
    void CopyProgressLeft(const std::string& path, int percent, double secondsLeft) override
    {
        reports.push_back({path, percent, secondsLeft});
    }
    std::vector<Report> reports;
};

}  // namespace

// A file of several blocks moves the bar and the time left block by block,
// as a copy does, not only once it is written whole.
TEST_F(Write, ProgressAndTimeLeftMoveWithEachBlock)
{
    WriteFile(pc / "A.TXT", std::string(1000, 'a'));
    WriteFile(pc / "B.BIN", std::string(5 * CardWriter::kBlock, 'b'));
    // Each block waits a little at the device: the time left gets a rate.
    StartSim("", {"--fault", "delay,proto=xfer,cmd=0xC0,arg=300"});
    List();
    ProgressLog log;
    session.progressSink = &log;
    ASSERT_TRUE(writer.BuildWriteList({pc / "A.TXT", pc / "B.BIN"}, ""));
    writer.StartWrite();
    session.progressSink = nullptr;
    ASSERT_EQ(session.CardStatus.load(), ST_OK);

    ASSERT_FALSE(log.reports.empty());
    EXPECT_EQ(log.reports.back().percent, 100);
    int last = 0;
    std::vector<int> withinB;
    bool timeLeftWithinB = false;
    for (const ProgressLog::Report& r : log.reports) {
        EXPECT_GE(r.percent, last) << r.path;
        EXPECT_NE(r.secondsLeft, -2) << "every report carries the time left (or -1)";
        last = r.percent;
        if (r.path == "\\B.BIN" && r.percent > 0 && r.percent < 100) {
            withinB.push_back(r.percent);
            timeLeftWithinB = timeLeftWithinB || r.secondsLeft >= 0;
        }
    }
    // A.TXT is 1000 of 11240 bytes (8 %); B.BIN's blocks take it on from there.
    ASSERT_GE(withinB.size(), 4u);
    EXPECT_LT(withinB.front(), withinB.back());
    EXPECT_TRUE(timeLeftWithinB);
    EXPECT_EQ(ReadFile(card / "B.BIN"), std::string(5 * CardWriter::kBlock, 'b'));
}
