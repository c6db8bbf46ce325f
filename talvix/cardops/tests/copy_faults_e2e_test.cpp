// Copy from the card under faults and with awkward cards: one reply lost,
// damaged, cut or late at each position; a card that delivers less than it
// listed; a PC side that takes no more; card names that meet on the PC.
#include "SimFixture.h"
#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/PartRecord.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

using namespace talvix;
using namespace cardtest;
namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t size, char first)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(first + i % 23);
    return out;
}

// What a folder tree holds: path -> "d" for a folder, "f:" + contents for a file.
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[e.path().string().substr(root.size())] = e.is_directory() ? "d" : "f:" + ReadFile(e.path().string());
    return out;
}

// Entries of a folder, the hidden partial file of an unfinished copy and
// its record left aside (they are kept on purpose, for the next copy).
std::ptrdiff_t Entries(const std::string& folder)
{
    std::ptrdiff_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += talvix::PartRecord::IsPartName(e.path().filename().string()) ? 0 : 1;
    return n;
}

class CopyFaults : public SimCardTest {
protected:
    // Lists the card and selects the whole root.
    void ListAll()
    {
        CardLister lister{session};
        lister.StartListing();
        ASSERT_EQ(session.CardStatus.load(), ST_OK);
        session.overwriteAsker = &asker;
        copier.CopyDest = dest.path() + "/";
        selection.clear();
        for (const auto& e : session.folders.Slot(0)->entries)
            selection.push_back(e.get());
    }

    TempDir dest;
    CardCopier copier{session};
    ScriptedAsker asker;
    std::vector<const platform::FindData*> selection;
};

const char* const kKinds[] = {"drop", "badsum", "cut,arg=5", "delay,arg=2100"};

class CopyEveryPosition : public CopyFaults, public ::testing::WithParamInterface<std::tuple<int, const char*>> {};

}  // namespace

// Blocks of 64 bytes: A.TXT takes two READs, D\B.TXT two more. One bad
// reply to any OPEN, READ or CLOSE: the copy still ends with exactly the
// card's files (a lost CLOSE reply after the last byte included), the old
// PC file is replaced only by the complete new one, no temporary is left,
// and the device answers the next operation.
TEST_P(CopyEveryPosition, OneBadReplyStillGivesAnExactCopy)
{
    const auto [command, kind] = GetParam();
    const int times = command == CMD_READ ? 4 : 2;
    const std::string a = Pattern(100, 'a'), b = Pattern(70, 'B');
    WriteFile(card / "A.TXT", a);
    WriteFile(card / "D/B.TXT", b);
    for (int nth = 1; nth <= times; ++nth) {
        SCOPED_TRACE(std::string(kind) + " on reply " + std::to_string(nth));
        fs::remove_all(dest.path());
        fs::create_directories(dest.path());
        WriteFile(dest / "A.TXT", "old a");
        StartSim(",status=00010002", Fault(kind, command, nth));
        ListAll();
        asker.answers = {OverwriteAsker::YesToAll};
        ASSERT_TRUE(copier.BuildCopyList(selection, ""));
        copier.StartCopy();
        EXPECT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_EQ(Tree(dest.path()),
                  (std::map<std::string, std::string>{{"/A.TXT", "f:" + a}, {"/D", "d"}, {"/D/B.TXT", "f:" + b}}));
        CardLister again{session};
        again.StartListing();
        EXPECT_EQ(session.CardStatus.load(), ST_OK);
        StopSim();
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, CopyEveryPosition,
                         ::testing::Combine(::testing::Values(int(CMD_OPEN), int(CMD_READ), int(CMD_CLOSE)),
                                            ::testing::ValuesIn(kKinds)),
                         [](const auto& info) {
                             std::string kind = std::get<1>(info.param);
                             kind = kind.substr(0, kind.find(','));
                             const int c = std::get<0>(info.param);
                             return std::string(c == CMD_OPEN ? "Open" : c == CMD_READ ? "Read" : "Close") + "_" + kind;
                         });

// A CLOSE the card refuses after every byte was read loses nothing: reading
// changed nothing on the card, and the bytes are all there.
TEST_F(CopyFaults, ARefusedCloseAfterACompleteReadStillSavesTheFile)
{
    const std::string a = Pattern(100, 'a');
    WriteFile(card / "A.TXT", a);
    StartSim(",status=00010002", {"--fault", "refuse,proto=xfer,cmd=0x3E,arg=5"});
    ListAll();
    ASSERT_TRUE(copier.BuildCopyList(selection, ""));
    copier.StartCopy();
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(dest / "A.TXT"), a);
}

// A READ the device refuses is told as its refusal, with its error value
// and the file it was about: a block's first read, and with Verify the read
// that confirms a block.
TEST_F(CopyFaults, ARefusedReadIsToldAsTheDevicesRefusalNamingTheFile)
{
    WriteFile(card / "A.TXT", Pattern(300, 'a'));
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "plain");
        for (const auto& e : fs::directory_iterator(dest.path()))
            fs::remove_all(e.path());
        StartSim(",status=00010002", Fault("refuse,arg=6", CMD_READ, 2));
        ListAll();
        copier.Verify = verify;
        ASSERT_TRUE(copier.BuildCopyList(selection, ""));
        copier.StartCopy();
        EXPECT_EQ(session.CardStatus.load(), Refused(CMD_READ, 6));
        EXPECT_EQ(session.Result().path, "\\A.TXT");
        EXPECT_FALSE(fs::exists(dest / "A.TXT"));
        StopSim();
    }
}

// The card ends the file before the size it listed (the file shrank after
// the listing, or the entry claims far more than the card holds): READ
// fails, the old PC file stays whole, nothing else is left.
TEST_F(CopyFaults, ACardThatDeliversLessThanItListedFailsTheRead)
{
    WriteFile(card / "SHRUNK.BIN", Pattern(300, 's'));
    WriteFile(card / "HUGE.BIN", Pattern(100, 'h'));
    StartSim(",status=00010002");
    ListAll();
    fs::resize_file(card / "SHRUNK.BIN", 130);
    // An entry claiming 3 GB: memory must not follow the claim.
    platform::FindData* huge = session.folders.FindCardEntry("\\HUGE.BIN");
    ASSERT_NE(huge, nullptr);
    huge->nFileSizeLow = 3000000000u;
    for (const char* name : {"SHRUNK.BIN", "HUGE.BIN"}) {
        SCOPED_TRACE(name);
        WriteFile(dest / name, "old");
        asker.answers = {OverwriteAsker::Yes};
        ASSERT_TRUE(copier.BuildCopyList({session.folders.FindCardEntry(std::string("\\") + name)}, ""));
        copier.StartCopy();
        EXPECT_EQ(session.CardStatus.load(), ComErr(CMD_READ));
        EXPECT_EQ(ReadFile(dest / name), "old");
        EXPECT_EQ(Entries(dest.path()), 1);
        fs::remove(dest / name);
    }
    // SHRUNK: 64 + 64 + 2 bytes, then a READ that brings nothing.
    EXPECT_EQ(Count(Commands(), CMD_OPEN), Count(Commands(), CMD_CLOSE));
}

// The bytes reach the PC as they come: while the third block is awaited,
// the temporary file beside the destination holds the first two, and the
// destination itself is still the old file.
TEST_F(CopyFaults, BlocksGoToATemporaryFileAsTheyArrive)
{
    const std::string big = Pattern(1000, 'k');
    WriteFile(card / "BIG.BIN", big);
    StartSim(",status=00010002", {"--fault", "delay,proto=xfer,cmd=0x3F,nth=3,count=1,arg=1500"});
    ListAll();
    WriteFile(dest / "BIG.BIN", "old big");
    asker.answers = {OverwriteAsker::Yes};
    ASSERT_TRUE(copier.BuildCopyList({session.folders.FindCardEntry("\\BIG.BIN")}, ""));
    std::atomic<bool> stop{false};
    std::string seenTemp, seenDest;
    std::thread watch([&] {
        while (!stop && seenTemp.empty()) {
            if (Count(Commands(), CMD_READ) >= 3) {
                for (const auto& e : fs::directory_iterator(dest.path()))
                    if (e.path().filename().string().rfind(".BIG.BIN.", 0) == 0 && e.path().extension() != ".rec")
                        seenTemp = ReadFile(e.path().string());
                seenDest = ReadFile(dest / "BIG.BIN");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    copier.StartCopy();
    stop = true;
    watch.join();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(seenTemp, big.substr(0, 128));
    EXPECT_EQ(seenDest, "old big");
    EXPECT_EQ(ReadFile(dest / "BIG.BIN"), big);
    EXPECT_EQ(std::distance(fs::directory_iterator(dest.path()), {}), 1);
}

namespace {

// Limits the size of files this process writes, for one test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

}  // namespace

// The PC takes no more bytes (here a file size limit; a full disk fails the
// same write with ENOSPC): the PC path and the errno go with the status.
TEST_F(CopyFaults, APcFileThatCannotBeWrittenNamesItsPathAndError)
{
    WriteFile(card / "BIG.BIN", Pattern(3000, 'z'));
    StartSim();
    ListAll();
    WriteFile(dest / "BIG.BIN", "old big");
    asker.answers = {OverwriteAsker::Yes};
    ASSERT_TRUE(copier.BuildCopyList(selection, ""));
    {
        FileSizeLimit limit(1000);
        copier.StartCopy();
    }
    EXPECT_EQ(session.CardStatus.load(), ST_PCFILE);
    EXPECT_EQ(session.Result().path, dest / "BIG.BIN");
    EXPECT_EQ(session.Result().err, EFBIG);
    EXPECT_EQ(ReadFile(dest / "BIG.BIN"), "old big");
    EXPECT_EQ(Entries(dest.path()), 1);
    EXPECT_EQ(Count(Commands(), CMD_OPEN), Count(Commands(), CMD_CLOSE));
}

TEST_F(CopyFaults, APcFolderThatCannotBeMadeNamesItsPathAndError)
{
    WriteFile(card / "D/IN.TXT", "in");
    StartSim();
    ListAll();
    WriteFile(dest / "D", "a file where the folder would go");
    asker.answers = {OverwriteAsker::Yes};
    ASSERT_TRUE(copier.BuildCopyList(selection, ""));
    copier.StartCopy();
    EXPECT_EQ(session.CardStatus.load(), ST_PCFOLDER);
    EXPECT_EQ(session.Result().path, dest / "D");
    EXPECT_NE(session.Result().err, 0);
    EXPECT_EQ(ReadFile(dest / "D"), "a file where the folder would go");
}

namespace {

// The pattern a raw entry of `size` bytes reads as.
std::string RawBytes(size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i)
        out += static_cast<char>('A' + i % 26);
    return out;
}

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD, what a byte CP932 lacks becomes

}  // namespace

// Card names that differ only in bytes the PC cannot show (0x80 and 0xA0),
// and a name the card lists twice, meet on one PC name: the later entry gets
// " (2)" (a folder's contents follow it), both are kept and listed in
// Renamed. Only a file that was there before the copy is asked about.
TEST_F(CopyFaults, CardNamesThatMeetOnThePcAreAllKept)
{
    WriteFile(card / "README.TXT", RawBytes(9));
    TempDir rawDir;
    {
        std::ofstream raw(rawDir / "raw");
        raw << "\\\t" << Hex("\x80X.JPG") << "\t32\t10\n"
            << "\\\t" << Hex("\xA0X.JPG") << "\t32\t12\n"
            << "\\\t" << Hex("README.TXT") << "\t32\t9\n"
            << "\\\t"
            << Hex("\x80"
                   "D")
            << "\t16\t0\n"
            << "\\\t"
            << Hex("\xA0"
                   "D")
            << "\t16\t0\n"
            << "\\\x80"
               "D\t"
            << Hex("IN.TXT") << "\t32\t3\n"
            << "\\\xA0"
               "D\t"
            << Hex("IN.TXT") << "\t32\t4\n";
    }
    StartSim(",raw=" + (rawDir / "raw"));
    ListAll();
    WriteFile(dest / (kBad + "X.JPG"), "old");
    asker.answers = {OverwriteAsker::No};
    ASSERT_TRUE(copier.BuildCopyList(selection, ""));
    // Asked once: for the one PC file there before the copy.
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].existingName, dest / (kBad + "X.JPG"));
    copier.StartCopy();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(Tree(dest.path()), (std::map<std::string, std::string>{
                                     {"/" + kBad + "X.JPG", "f:old"},
                                     {"/" + kBad + "X (2).JPG", "f:" + RawBytes(12)},
                                     {"/README.TXT", "f:" + RawBytes(9)},
                                     {"/README (2).TXT", "f:" + RawBytes(9)},
                                     {"/" + kBad + "D", "d"},
                                     {"/" + kBad + "D/IN.TXT", "f:" + RawBytes(3)},
                                     {"/" + kBad + "D (2)", "d"},
                                     {"/" + kBad + "D (2)/IN.TXT", "f:" + RawBytes(4)},
                                 }));
    std::map<std::string, std::string> renamed(copier.Renamed.begin(), copier.Renamed.end());
    EXPECT_EQ(renamed, (std::map<std::string, std::string>{
                           {"\\\xA0X.JPG", dest / (kBad + "X (2).JPG")},
                           {"\\README.TXT", dest / "README (2).TXT"},
                           {"\\\xA0"
                            "D",
                            dest / (kBad + "D (2)")},
                       }));

    // A second copy into the same place: the same names again, and every
    // one of them (files and folders) was there before, so each is asked about.
    asker.asked.clear();
    asker.answers.assign(8, OverwriteAsker::Yes);
    ASSERT_TRUE(copier.BuildCopyList(selection, ""));
    EXPECT_EQ(asker.asked.size(), 8u);
    copier.StartCopy();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(dest / (kBad + "X.JPG")), RawBytes(10));
    EXPECT_EQ(Tree(dest.path()).size(), 8u);
}

namespace {

// How often each offset of the file was asked for, in READ requests (the
// offset follows the handle in the payload).
std::map<uint32_t, int> ReadsPerOffset(const std::vector<std::vector<uint8_t>>& reads)
{
    std::map<uint32_t, int> out;
    for (const auto& frame : reads)
        ++out[frame[8] | frame[9] << 8 | frame[10] << 16 | uint32_t(frame[11]) << 24];
    return out;
}

}  // namespace

// From a fault of the link on, every block of the file is read again and
// taken only when two reads agree; blocks before it are read once. With
// Verify every block is read twice on a clean line too.
TEST_F(CopyFaults, BlocksAfterAFaultAndWithVerifyAreReadTwice)
{
    const std::string bytes = Pattern(5 * 64, 'v');
    WriteFile(card / "V.BIN", bytes);
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        bool verify;
        std::map<uint32_t, int> reads;
    };
    const Case cases[] = {
        {"clean", {}, false, {{0, 1}, {64, 1}, {128, 1}, {192, 1}, {256, 1}}},
        {"verify", {}, true, {{0, 2}, {64, 2}, {128, 2}, {192, 2}, {256, 2}}},
        // The third READ is answered with a bad sum: asked again, then confirmed.
        {"bad sum", SimCardTest::Fault("badsum", CMD_READ, 3), false, {{0, 1}, {64, 1}, {128, 3}, {192, 2}, {256, 2}}},
        {"lost", SimCardTest::Fault("drop", CMD_READ, 2), false, {{0, 1}, {64, 3}, {128, 2}, {192, 2}, {256, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest.path());
        fs::create_directories(dest.path());
        StartSim(",status=00010002", c.fault);
        ListAll();
        copier.Verify = c.verify;
        ASSERT_TRUE(copier.BuildCopyList(selection, ""));
        copier.StartCopy();
        EXPECT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_TRUE(ReadFile(dest / "V.BIN") == bytes);
        EXPECT_EQ(ReadsPerOffset(Requests(CMD_READ)), c.reads);
        StopSim();
    }
}

// READ replies late enough to miss their wait, twice in a row, at any
// block: the copy is exact or fails, never a file with a wrong block.
TEST_F(CopyFaults, LateReadRepliesNeverGiveAWrongBlock)
{
    const std::string bytes = Pattern(6 * 64, 'L');
    WriteFile(card / "L.BIN", bytes);
    for (const int late : {2100, 3600, 5000}) {
        for (const int nth : {1, 3}) {
            SCOPED_TRACE(std::to_string(late) + " ms late from READ " + std::to_string(nth));
            fs::remove_all(dest.path());
            fs::create_directories(dest.path());
            StartSim(",status=00010002", Fault("delay,arg=" + std::to_string(late), CMD_READ, nth, 2));
            ListAll();
            ASSERT_TRUE(copier.BuildCopyList(selection, ""));
            copier.StartCopy();
            if (session.CardStatus == ST_OK)
                EXPECT_TRUE(ReadFile(dest / "L.BIN") == bytes);
            else
                EXPECT_FALSE(fs::exists(dest / "L.BIN"));
            ope->RecoverTransferMode();
            StopSim();
        }
    }
}

// A copy from a folder clears the temporaries an interrupted write left
// there; they never reach the PC.
TEST_F(CopyFaults, ACopyClearsStrayTemporariesOfItsFolders)
{
    WriteFile(card / "D/A.TXT", "a");
    WriteFile(card / "D/TVW00003.TMP", "left over");
    WriteFile(card / "E/TVW00003.TMP", "left over");
    StartSim();
    ListAll();
    ASSERT_TRUE(copier.BuildCopyList(selection, ""));
    copier.StartCopy();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(Tree(dest.path()), (std::map<std::string, std::string>{{"/D", "d"}, {"/D/A.TXT", "f:a"}, {"/E", "d"}}));
    EXPECT_FALSE(fs::exists(card / "D/TVW00003.TMP"));
    EXPECT_FALSE(fs::exists(card / "E/TVW00003.TMP"));
    EXPECT_EQ(Count(Commands(), CMD_DELETE), 2);
}

// Noise the checksum misses (+1 on one byte, -1 on another) in READ
// replies: with Verify the spoiled block is read again until two reads
// agree, and the copy is exact.
TEST_F(CopyFaults, VerifyReadsASpoiledBlockAgain)
{
    const std::string bytes = Pattern(6 * 64 + 10, 'n');
    WriteFile(card / "N.BIN", bytes);
    // READ replies hit (nth) and which byte pair each gets (arg); the first
    // and the confirming read of one block both spoiled, differently, too.
    const std::vector<std::pair<int, int>> cases[] = {{{1, 0}}, {{3, 7}}, {{7, 2}}, {{2, 4}, {3, 9}}};
    for (const auto& c : cases) {
        std::vector<std::string> faults;
        std::string trace = "noise on READ";
        for (const auto& [nth, arg] : c) {
            const auto one = Fault("noise,arg=" + std::to_string(arg), CMD_READ, nth);
            faults.insert(faults.end(), one.begin(), one.end());
            trace += " " + std::to_string(nth);
        }
        SCOPED_TRACE(trace);
        fs::remove_all(dest.path());
        fs::create_directories(dest.path());
        StartSim(",status=00010002", faults);
        ListAll();
        copier.Verify = true;
        ASSERT_TRUE(copier.BuildCopyList(selection, ""));
        copier.StartCopy();
        EXPECT_EQ(session.CardStatus.load(), ST_OK);
        EXPECT_TRUE(ReadFile(dest / "N.BIN") == bytes);
        StopSim();
    }
}
