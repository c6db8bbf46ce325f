/*
 * Runs the built tvcard program end to end against a device emulator, one test at a time, and
 * checks its exit status, standard output and standard error. The Tvcard fixture gives each test
 * its own temporary folder holding a registry path, a card folder that StartSim hands to the
 * emulator with card=, and a PC folder. RunTool runs tvcard with that registry and returns what it
 * printed; some tests pass a clitest::Stop whose `when` predicate reads the emulator's frame log
 * to send a signal at a chosen step of a transfer. AfterReads and ReadRequests parse that log, and
 * English fetches caption texts so messages are compared in the tool's own wording. Tests that set
 * TZ use ZoneGuard, and Stamp gives card files a fixed local time.
 */
#include "ToolRunner.h"
#include "talvix/serial/CComm.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/SerialPortMap.h"
#include "talvix/settings/MLang.h"
#include "tests/support/SimOnPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

using namespace talvix;
using clitest::RunTool;

namespace {

// Builds a fresh MLang on every call and loads the caption table from the build folder, so an
// expected message is the same text tvcard prints and not a copy of it kept here.
std::string English(const char* key)
{
    MLang t;
    t.SetLanguage(MLang::kEnglish);
    t.LoadCaptionTable(std::string(SUITE_BIN_DIR) + "/tv10.cpt");
    return t.GetText(key);
}

// Sets TZ for the test and the programs it starts; restores it afterwards.
class ZoneGuard {
public:
    // Remembers whether TZ was set and its value before overwriting it. setenv with overwrite 1
    // replaces any value, and tzset makes this process's time functions, such as mktime in Stamp,
    // use the new zone at once; programs started later get it through the inherited environment.
    explicit ZoneGuard(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    // Puts back the exact earlier value, or removes TZ when there was none, so a test that ran
    // without TZ does not hand a fixed zone to later tests; tzset again so this process follows
    // the restored setting.
    ~ZoneGuard()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Copying is deleted so that only one object holds the saved zone and restores it.
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    // Tells an unset TZ from one set to an empty string, which old_ alone could not: an empty old_
    // with had_ true is restored as an empty value, not removed.
    bool had_ = false;
    std::string old_;
};

// Each test gets its own temporary folder: the registry path inside it is not created here, while
// the card and PC folders are created empty.
class Tvcard : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tmp_.path();
        // Stops the test before any path is built on an empty base, which would put the card and
        // PC folders directly under the filesystem root.
        ASSERT_FALSE(dir_.empty());
        registry = dir_ + "/machine.reg";
        card = dir_ + "/card";
        pc = dir_ + "/pc";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(pc);
    }
    // Drops the emulator after each test, before the fixture's members are destroyed.
    void TearDown() override { sim.reset(); }

    // Starts the emulator with device 1 and stores it as the current device on port 1.
    void StartSim(const std::string& device = "id=1,cat=7,name=CAMERA", std::vector<std::string> more = {})
    {
        // The card folder is appended to the device spec, and the extra arguments (mostly --fault
        // pairs) follow the device.
        std::vector<std::string> args = {"--device", device + ",card=" + card};
        args.insert(args.end(), more.begin(), more.end());
        // A fatal assertion here ends only StartSim, not the calling test, so a test that calls it
        // goes on after an emulator that failed to start.
        ASSERT_TRUE(sim.Start(registry, args)) << sim.error();
    }

    // Sets both the access and the modification time of `path` to one fixed local time, so
    // listings can be compared as exact text.
    static void Stamp(const std::string& path)
    {
        tm t{};
        // tm_year counts from 1900 and tm_mon from zero; with tm_mday and tm_hour these give the
        // time the listing test expects, shown at 10:00:00.
        t.tm_year = 124;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 10;
        // -1 lets mktime work out daylight saving itself for the current zone instead of taking a
        // fixed choice.
        t.tm_isdst = -1;
        // mktime reads `t` as local time under the current TZ, which is why the listing test sets
        // its ZoneGuard before stamping.
        const time_t when = mktime(&t);
        // The first entry is the access time and the second the modification time; flags 0 makes
        // utimensat follow a symbolic link to its target.
        timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    suite_test::TempDir tmp_{"tvcard"};
    std::string dir_, registry, card, pc;
    suite_test::SimOnPort sim;
};

}  // namespace

// The exit statuses checked throughout are 0 for success or help, 1 when no device or port can be
// reached, 2 for usage errors and missing paths, and 3 for failed or stopped operations.
TEST_F(Tvcard, UsageErrorsAndNoDevice)
{
    // A usage error: one line naming it and one pointing to --help, status 2.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"frobnicate"},
                                                 {"--port", "7", "ls"},
                                                 {"mv", "A"},
                                                 {"-y", "-n", "ls"},
                                                 {"ls", "--rate=1234"},
                                                 {"-yx", "ls"},
                                                 {"ls", "--verify"}}) {
        // Each case is a bad call: no command, an unknown command, a port that is no COM number, a
        // missing operand, clashing -y and -n, an unknown option value, an unknown bundled flag,
        // or an option that ls does not take.
        const auto r = RunTool(registry, args);
        const std::string what = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(r.status, 2) << what;
        // The usage text itself must not be printed on an error; only the short pointer to --help
        // is.
        EXPECT_EQ(r.err.find("usage: tvcard"), std::string::npos) << r.err;
        // Exactly two newlines: the line naming the error and the --help line, nothing else.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.err.rfind("tvcard: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nTry 'tvcard --help' for more information.\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << what;
    }
    // Asking for help is no error, wherever it stands: the usage text on
    // standard output, status 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", "--help"}, {"-h"}, {"put", "-h", "/"}, {"-yh", "get"}, {"--bogus", "-h"}}) {
        // Help wins wherever -h stands, after a command, bundled with -y, or even after an unknown
        // option that alone would be a usage error.
        const auto h = RunTool(registry, args);
        EXPECT_EQ(h.status, 0) << args[0];
        EXPECT_EQ(h.out.rfind("usage: tvcard", 0), 0u) << args[0];
        EXPECT_TRUE(h.err.empty()) << h.err;
    }
    // After "--" it is an argument like any other.
    const auto notHelp = RunTool(registry, {"ls", "--", "-h"});
    // Status 1, not 0, shows "-h" after "--" was taken as a card path: tvcard went on to need a
    // device, and none is stored in the empty registry.
    EXPECT_EQ(notHelp.status, 1) << notHelp.err;
    EXPECT_TRUE(notHelp.out.empty());

    // Nothing stored: no port, no device.
    const auto r = RunTool(registry, {"ls"});
    EXPECT_EQ(r.status, 1);
    // The registry was never written in this test, so there is no stored port and the no-device
    // message is expected.
    EXPECT_NE(r.err.find(English("MSG_NODEV1")), std::string::npos);
}

TEST_F(Tvcard, PortsShowsWhatEachComNumberStandsFor)
{
    StartSim();
    // COM 3 is mapped to a path that does not exist, which the listing must show as not present
    // instead of failing.
    SerialPortMap(registry).SetDevicePath(3, dir_ + "/unplugged");
    const auto r = RunTool(registry, {"ports"});
    ASSERT_EQ(r.status, 0) << r.err;
    // COM 1 is the current port; its link leads to the emulator's pseudo-terminal.
    const std::string first = "*COM 1  " + sim->linkPath() + "  (/dev/pts/";
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" COM 3  " + dir_ + "/unplugged  (not present)\n"), std::string::npos) << r.out;
    // COM 2 was never mapped, so it is listed with its default node.
    EXPECT_NE(r.out.find(" COM 2  /dev/ttyS1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Serial ports on this machine:"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(Tvcard, ListsFoldersAndTheWholeCard)
{
    // Nine hours east of UTC: card times are shown as the card's local
    // wall-clock time, without any conversion, whatever the zone.
    ZoneGuard zone("JST-9");
    // Files are written before any stamping, because creating P1.JPG would change the times of
    // DCIM and DCIM/100 again.
    suite_test::WriteFile(card + "/DCIM/100/P1.JPG", "12345");
    suite_test::WriteFile(card + "/A.TXT", "abc");
    Stamp(card + "/A.TXT");
    Stamp(card + "/DCIM/100/P1.JPG");
    // Folders are stamped too, since the listing shows their times as well.
    Stamp(card + "/DCIM/100");
    Stamp(card + "/DCIM");
    StartSim();

    auto r = RunTool(registry, {"ls", "/"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each line is type, size, time and name, separated by tabs; folders are shown with size 0.
    EXPECT_EQ(r.out, "-\t3\t2024-03-05 10:00:00\tA.TXT\n"
                     "d\t0\t2024-03-05 10:00:00\tDCIM\n");

    // The same folder can be named in card form, with the M: drive, backslashes and lower case.
    r = RunTool(registry, {"ls", "M:\\dcim\\100"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-\t5\t2024-03-05 10:00:00\tP1.JPG\n");

    // With no path, -R starts at the root and prints a header line ending in ':' before each
    // folder's entries, the folder listed before its subfolders.
    r = RunTool(registry, {"ls", "-R"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "M:\\:\n"
                     "-\t3\t2024-03-05 10:00:00\tA.TXT\n"
                     "d\t0\t2024-03-05 10:00:00\tDCIM\n"
                     "M:\\DCIM:\n"
                     "d\t0\t2024-03-05 10:00:00\t100\n"
                     "M:\\DCIM\\100:\n"
                     "-\t5\t2024-03-05 10:00:00\tP1.JPG\n");

    // A missing card path is status 2, like the other missing-path cases.
    r = RunTool(registry, {"ls", "/NOPE"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(Tvcard, GetAndPutCopyBothWays)
{
    suite_test::WriteFile(card + "/DCIM/100/P1.JPG", "card photo");
    suite_test::WriteFile(card + "/A.TXT", "card a");
    StartSim();

    // Several sources and the last argument as destination; a folder source is recreated under its
    // last name (100), and "\\A.TXT" is taken as a root path.
    auto r = RunTool(registry, {"get", "/DCIM/100", "\\A.TXT", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/100/P1.JPG"), "card photo");
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.TXT"), "card a");
    EXPECT_TRUE(r.out.empty());

    // An existing PC file: without a terminal and without -y or -n it is an
    // error that names the file, and nothing is replaced; -y replaces it.
    suite_test::WriteFile(pc + "/A.TXT", "mine");
    // Status 3 and the PC file kept: with no terminal there is nobody to ask, and neither -y nor
    // -n was given.
    r = RunTool(registry, {"get", "/A.TXT", pc});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("exists already: " + pc + "/A.TXT\n"), std::string::npos) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.TXT"), "mine");
    r = RunTool(registry, {"-y", "get", "/A.TXT", pc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.TXT"), "card a");

    suite_test::WriteFile(pc + "/up/My Photo.jpeg", "pc photo");
    // A PC folder is put under its own name into /DCIM; its long file name is turned into an 8.3
    // card name.
    r = RunTool(registry, {"put", pc + "/up", "/DCIM"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(card + "/DCIM/up/MYPHOT~1.JPG"), "pc photo");
    // The folder written as "up" is found when listed as /DCIM/UP, so card names are matched
    // without regard to case.
    r = RunTool(registry, {"ls", "/DCIM/UP"});
    EXPECT_NE(r.out.find("\tMYPHOT~1.JPG\n"), std::string::npos);

    // Missing sources are status 2 in both directions, card to PC and PC to card.
    r = RunTool(registry, {"get", "/NOPE", pc});
    EXPECT_EQ(r.status, 2);
    r = RunTool(registry, {"put", pc + "/missing", "/"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(Tvcard, EditCommands)
{
    suite_test::WriteFile(card + "/D/X.TXT", "x");
    suite_test::WriteFile(card + "/OLD.TXT", "o");
    StartSim();

    auto r = RunTool(registry, {"mkdir", "/NEWDIR"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(card + "/NEWDIR"));

    // The second argument of mv is a new name in the same folder, and the card stores it in upper
    // case.
    r = RunTool(registry, {"mv", "/OLD.TXT", "new.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(card + "/NEW.TXT"), "o");

    // A name with '+' is refused with the character message and status 2, as is mkdir of a name
    // that is already taken.
    r = RunTool(registry, {"mv", "/NEW.TXT", "a+b.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(English("MSG_WCHAR")), std::string::npos);
    r = RunTool(registry, {"mkdir", "/D"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(English("MSG_OWN")), std::string::npos);

    // rm takes several paths, and a folder goes together with the file inside it, while NEWDIR
    // beside them stays.
    r = RunTool(registry, {"rm", "/D", "/NEW.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(card + "/D"));
    EXPECT_FALSE(std::filesystem::exists(card + "/NEW.TXT"));
    EXPECT_TRUE(std::filesystem::exists(card + "/NEWDIR"));
}

TEST_F(Tvcard, StatusAndCardErrors)
{
    suite_test::WriteFile(card + "/A.TXT", "abc");
    // The fault refuses every READ with value 5; status works all the same because it sends no
    // READ.
    StartSim("id=1,status=00010028,label=HOLIDAY,free=100:8:512", {"--fault", "refuse,proto=xfer,cmd=0x3F,arg=5"});
    auto r = RunTool(registry, {"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The label comes from label= in the device spec, and "locked no" shows the card is not
    // write-protected.
    EXPECT_EQ(r.out, "status\t00 01 00 28\nlocked\tno\nblock size\t1024\nlabel\tHOLIDAY\nfree\t409600\n");

    r = RunTool(registry, {"get", "/A.TXT", pc});
    EXPECT_EQ(r.status, 3);
    // The device's refusal is told as one, with its error value; the line
    // names the card file the refused command was about.
    EXPECT_EQ(r.err, "tvcard: error 0x53F12: " + English("MSG_REFUSED") + " " + English("MSG_DEVERROR") +
                         " 05 [3F] M:\\A.TXT\n");
    // A refused copy leaves no file at the destination, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(pc + "/A.TXT"));
}

TEST_F(Tvcard, UnformattedCardIsReported)
{
    StartSim("id=1,status=00010101");
    const auto r = RunTool(registry, {"ls"});
    EXPECT_EQ(r.status, 3);
    // An unformatted card stops ls with status 3 and its own message, not with an empty listing.
    EXPECT_EQ(r.err, "tvcard: error 0x0007: " + English("MSG_NOFORMAT") + "\n");
}

TEST_F(Tvcard, ScanStoresWhatItFindsAndDevicesRechecks)
{
    StartSim("id=5,cat=7,name=CAMERA");
    CSelkReg reg(registry);
    // COM 0 and a stale ID3 are written first, so the expectations below prove that the scan
    // overwrites COM and removes entries it did not find.
    reg.WriteValue("INIT", "COM", 0);
    reg.WriteValue("INIT", "ID3", 9);  // a stale entry
    auto r = RunTool(registry, {"--port", "1", "scan"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One line per device answering: its id in two digits, its category text and its name.
    EXPECT_EQ(r.out, "05\t" + English("SG_MOVIE") + "\tCAMERA\n");
    uint32_t v = 0;
    ASSERT_TRUE(reg.ReadValue("INIT", "DEVICES", v));
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(reg.ReadValue("INIT", "CurID", v));
    EXPECT_EQ(v, 5u);
    ASSERT_TRUE(reg.ReadValue("INIT", "COM", v));
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(reg.ReadValue("INIT", "ID0", v));
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(reg.ReadValue("INIT", "ID3", v));

    // devices checks the stored list again and adds a column saying whether each device answered.
    r = RunTool(registry, {"devices"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "05\t" + English("SG_MOVIE") + "\tCAMERA\tyes\n");
}

TEST_F(Tvcard, InterruptStopsACopyAndLeavesNoPartFile)
{
    suite_test::WriteFile(card + "/A.TXT", "first");
    suite_test::WriteFile(card + "/B.TXT", std::string(5000, 'b'));
    // The READs of B.TXT answer slowly: time to press Ctrl-C meanwhile.
    StartSim("id=1,status=00010002", {"--fault", "delay,proto=xfer,cmd=0x3F,arg=100"});
    suite_test::WriteFile(pc + "/B.TXT", "old b");
    // -y would let B.TXT be replaced, yet the stop comes while B.TXT is being read, so the old PC
    // copy must survive unchanged.
    const auto r = RunTool(registry, {"-y", "get", "/A.TXT", "/B.TXT", pc}, 1200);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "tvcard: error 0x00FF: " + English("MSG_ABORT") + "\n");
    EXPECT_EQ(suite_test::ReadFile(pc + "/B.TXT"), "old b");
    // A.TXT, copied before the stop, is kept whole.
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.TXT"), "first");
    // No temporary file left behind; what arrived of B.TXT is kept only
    // under its hidden partial names.
    std::set<std::string> names;
    // The two hidden partial names are removed from the set because they may or may not exist,
    // depending on how far B.TXT got.
    for (const auto& e : std::filesystem::directory_iterator(pc))
        names.insert(e.path().filename().string());
    names.erase(".B.TXT.tvpart");
    names.erase(".B.TXT.tvpart.rec");
    EXPECT_EQ(names, (std::set<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(Tvcard, GetFromAHostileCardCopiesTheRestAndFails)
{
    suite_test::WriteFile(card + "/GOOD.TXT", "good file");
    suite_test::WriteFile(card + "/SUB/IN.TXT", "inner");
    // Raw entries: "..", "A/B" and a 300-byte name in the root, "A\B" in SUB.
    std::string x300;
    // Two hex digits per byte, so 300 pairs make the 300-byte name the raw entry below uses.
    for (int i = 0; i < 300; ++i)
        x300 += "58";
    suite_test::WriteFile(dir_ + "/raw", "\\\t2E2E\t32\t4\n"
                                         "\\\t412F42\t32\t4\n"
                                         "\\\t" +
                                             x300 +
                                             "\t32\t4\n"
                                             "\\SUB\t415C42\t32\t4\n");
    // raw= adds entries the emulator lists as they are, beside the real files of the card folder.
    StartSim("id=1,cat=7,name=CAMERA,raw=" + dir_ + "/raw");
    // A file beside the destination that a name reaching upward could overwrite; it must keep its
    // content in every case.
    suite_test::WriteFile(pc + "/l1/NEAR.TXT", "mine");

    struct Case {
        std::vector<std::string> from;
        int status;
        std::vector<std::string> arrived, skipped;
    };
    const Case cases[] = {
        {{"/"}, 3, {"GOOD.TXT", "SUB/IN.TXT"}, {"\\A/B", "\\" + std::string(259, 'X'), "\\SUB\\A\\B"}},
        {{"/SUB"}, 3, {"SUB/IN.TXT"}, {"\\SUB\\A\\B"}},
        {{"/GOOD.TXT"}, 0, {"GOOD.TXT"}, {}},
    };
    for (const Case& c : cases) {
        const std::string dest = pc + "/l1/dest";
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        std::vector<std::string> args = {"get"};
        args.insert(args.end(), c.from.begin(), c.from.end());
        args.push_back(dest);
        const auto r = RunTool(registry, args);
        EXPECT_EQ(r.status, c.status) << c.from[0] << r.err;
        for (const std::string& name : c.arrived)
            EXPECT_EQ(suite_test::ReadFile(dest + "/" + name), name == "GOOD.TXT" ? "good file" : "inner") << name;
        size_t files = 0;
        // The count of regular files under the destination must equal the arrived list, so no
        // hostile entry produced a file of its own.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dest))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.arrived.size()) << c.from[0];
        for (const std::string& path : c.skipped)
            EXPECT_NE(r.err.find("not copied, the name cannot be a PC file name: " + path + "\n"), std::string::npos)
                << path;
        // Error 0x0009 appears exactly when the copy ends with status 3, and never for the clean
        // single-file case.
        EXPECT_EQ(r.err.find("error 0x0009: ") != std::string::npos, c.status == 3) << r.err;
        // Nothing beside the destination was touched.
        std::vector<std::string> outside;
        // Collects everything under the PC folder outside the destination; only l1, NEAR.TXT and
        // the destination folder itself may be there.
        for (const auto& e : std::filesystem::recursive_directory_iterator(pc)) {
            const std::string p = e.path().string();
            if (p.rfind(dest + "/", 0) != 0)
                outside.push_back(p.substr(pc.size()));
        }
        std::sort(outside.begin(), outside.end());
        EXPECT_EQ(outside, (std::vector<std::string>{"/l1", "/l1/NEAR.TXT", "/l1/dest"}));
        EXPECT_EQ(suite_test::ReadFile(pc + "/l1/NEAR.TXT"), "mine");
    }
    // The usage text tells scripts about it.
    const auto r = RunTool(registry, {"--help"});
    // The usage text must explain this exit status and error code to scripts.
    EXPECT_NE(r.out.find("exit status is then 3 with error 0x0009"), std::string::npos);
}

TEST_F(Tvcard, ScriptPoliciesForExistingDestinations)
{
    // An earlier copy on the PC and an earlier write on the card; since
    // then one new file on each side.
    suite_test::WriteFile(card + "/D/OLD.TXT", "card old");
    suite_test::WriteFile(card + "/D/NEW.TXT", "card new");
    suite_test::WriteFile(card + "/D/SUB/IN.TXT", "card in");
    suite_test::WriteFile(card + "/UP/OLD.TXT", "card old");
    StartSim();
    struct Case {
        std::vector<std::string> flags;
        int status;
        std::string old;      // the PC's OLD.TXT after get
        std::string cardOld;  // the card's OLD.TXT after put
        bool newArrived;      // NEW.TXT (and SUB/IN.TXT) copied
    };
    // Without a flag, status 3 and nothing further is copied; -n skips the existing file and
    // copies the rest; -y replaces it.
    const Case cases[] = {
        {{}, 3, "mine", "card old", false},
        {{"-n"}, 0, "mine", "card old", true},
        {{"-y"}, 0, "card old", "pc old", true},
    };
    for (const Case& c : cases) {
        const std::string what = c.flags.empty() ? "(none)" : c.flags[0];
        // get into an earlier copy
        std::filesystem::remove_all(pc);
        suite_test::WriteFile(pc + "/D/OLD.TXT", "mine");
        suite_test::WriteFile(pc + "/D/SUB/MINE.TXT", "mine too");
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), {"get", "/D", pc});
        auto r = RunTool(registry, args);
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(suite_test::ReadFile(pc + "/D/OLD.TXT"), c.old) << what;
        EXPECT_EQ(std::filesystem::exists(pc + "/D/NEW.TXT"), c.newArrived) << what;
        EXPECT_EQ(std::filesystem::exists(pc + "/D/SUB/IN.TXT"), c.newArrived) << what;
        if (c.newArrived) {
            EXPECT_EQ(suite_test::ReadFile(pc + "/D/SUB/IN.TXT"), "card in") << what;
        }
        // A file that exists only on the PC stays in every case: get adds and replaces but never
        // deletes.
        EXPECT_EQ(suite_test::ReadFile(pc + "/D/SUB/MINE.TXT"), "mine too") << what;
        EXPECT_EQ(r.err.find("exists already: " + pc + "/D/OLD.TXT\n") != std::string::npos, c.status == 3)
            << what << r.err;

        // put onto an earlier write
        suite_test::WriteFile(pc + "/UP/OLD.TXT", "pc old");
        suite_test::WriteFile(pc + "/UP/NEW.TXT", "pc new");
        suite_test::WriteFile(card + "/UP/OLD.TXT", "card old");
        std::filesystem::remove(card + "/UP/NEW.TXT");
        args = c.flags;
        args.insert(args.end(), {"put", pc + "/UP", "/"});
        r = RunTool(registry, args);
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(suite_test::ReadFile(card + "/UP/OLD.TXT"), c.cardOld) << what;
        EXPECT_EQ(std::filesystem::exists(card + "/UP/NEW.TXT"), c.newArrived) << what;
        // On the put side the existing file is named in card form, with drive and backslashes.
        EXPECT_EQ(r.err.find("exists already: M:\\UP\\OLD.TXT\n") != std::string::npos, c.status == 3) << what << r.err;
    }
    // -n with a PC file where the card has a folder: the rest is copied, the
    // folder is named and the copy does not count as whole.
    std::filesystem::remove_all(pc);
    // A plain file on the PC where the card has the folder SUB.
    suite_test::WriteFile(pc + "/D/SUB", "a file");
    const auto r = RunTool(registry, {"-n", "get", "/D", pc});
    // Even with -n this is status 3: a name clash between a file and a folder is not a skip of an
    // existing file.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("left out, a file and a folder have this name: " + pc + "/D/SUB\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/D/NEW.TXT"), "card new");
    EXPECT_EQ(suite_test::ReadFile(pc + "/D/SUB"), "a file");
}

TEST_F(Tvcard, RemoveReportsWhatItLeft)
{
    suite_test::WriteFile(card + "/RO.TXT", "read-only");
    suite_test::WriteFile(card + "/OK.TXT", "ok");
    suite_test::WriteFile(card + "/OK2.TXT", "ok");
    // Mode 0444 makes the host file read-only, which the expectations show the card reporting as a
    // read-only entry.
    chmod((card + "/RO.TXT").c_str(), 0444);
    StartSim();
    // Without a terminal nobody says yes to the read-only file: it stays, and
    // the exit status says so although every DELETE sent succeeded.
    auto r = RunTool(registry, {"rm", "/RO.TXT", "/OK.TXT"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("not deleted, read-only (-y deletes it): RO.TXT\n"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(card + "/RO.TXT"));
    EXPECT_FALSE(std::filesystem::exists(card + "/OK.TXT"));
    // -n answers no for the read-only file in the same way: it stays, OK2.TXT goes, and the status
    // is still 3.
    r = RunTool(registry, {"-n", "rm", "/RO.TXT", "/OK2.TXT"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(std::filesystem::exists(card + "/RO.TXT"));
    EXPECT_FALSE(std::filesystem::exists(card + "/OK2.TXT"));
}

namespace {

// True once the emulator has seen `count` READ requests.
std::function<bool()> AfterReads(const selksim::SelkSimProcess& sim, size_t count)
{
    // Captures the emulator by reference, so it must outlive the predicate; every call scans the
    // whole log again, so a ClearLog before a run makes the count start from zero.
    return [&sim, count] {
        size_t reads = 0;
        // Each frame is hex bytes of two digits with one separator, as ReadRequests parses in
        // steps of three, so characters 3 and 4 are the second byte; in "xx 3F ..." compare(3, 2)
        // finds "3F", and size >= 5 makes sure that byte is there.
        for (const std::string& frame : sim.Frames("pc", "xfer"))
            reads += frame.size() >= 5 && frame.compare(3, 2, "3F") == 0 ? 1 : 0;
        return reads >= count;
    };
}

}  // namespace

TEST_F(Tvcard, TermAndHangUpStopLikeCtrlCAndTheNextRunWorks)
{
    suite_test::WriteFile(card + "/A.TXT", "first");
    suite_test::WriteFile(card + "/B.TXT", std::string(5000, 'b'));
    // The READs answer slowly: time to send the signal while B.TXT is read.
    StartSim("id=1,status=00010002", {"--fault", "delay,proto=xfer,cmd=0x3F,arg=100"});
    // TERM and HUP must end a copy exactly as Ctrl-C does, so all three signals run with the same
    // expectations.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        // A fresh PC folder with the old B.TXT, and a cleared log so that AfterReads counts only
        // this run's READs.
        std::filesystem::remove_all(pc);
        std::filesystem::create_directories(pc);
        suite_test::WriteFile(pc + "/B.TXT", "old b");
        sim->ClearLog();
        clitest::Stop stop;
        stop.signal = signal;
        stop.when = AfterReads(*sim, 2);
        auto r = RunTool(registry, {"-y", "get", "/A.TXT", "/B.TXT", pc}, stop);
        EXPECT_EQ(r.status, 3) << strsignal(signal) << r.err;
        EXPECT_EQ(r.err, "tvcard: error 0x00FF: " + English("MSG_ABORT") + "\n") << strsignal(signal);
        EXPECT_EQ(suite_test::ReadFile(pc + "/B.TXT"), "old b") << strsignal(signal);
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(pc)) {
            const std::string name = e.path().filename().string();
            // Each expected file counts 1, the hidden partial names 0 and anything else 100, so
            // one stray file pushes the count far past 2.
            files += name == "A.TXT" || name == "B.TXT" ? 1 : name.rfind(".B.TXT.tvpart", 0) == 0 ? 0 : 100;
        }
        EXPECT_EQ(files, 2u) << "no temporary file left but the hidden partial one: " << strsignal(signal);
        // The device was taken back to device-control mode.
        r = RunTool(registry, {"ls"});
        EXPECT_EQ(r.status, 0) << strsignal(signal) << r.err;
        EXPECT_NE(r.out.find("\tB.TXT\n"), std::string::npos);
    }
}

TEST_F(Tvcard, ADeviceLeftInTransferModeIsBroughtBack)
{
    suite_test::WriteFile(card + "/B.TXT", std::string(5000, 'b'));
    StartSim("id=1,status=00010002", {"--fault", "delay,proto=xfer,cmd=0x3F,arg=100"});
    // Killed outright in the middle of a copy: the device stays in
    // file-transfer mode at the transfer rate.
    clitest::Stop stop;
    stop.signal = SIGKILL;
    // SIGKILL after the first READ leaves tvcard no chance to end the transfer itself.
    stop.when = AfterReads(*sim, 1);
    auto r = RunTool(registry, {"-y", "get", "/B.TXT", pc}, stop);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    // The next run must find the device still in transfer mode and bring it back before listing.
    r = RunTool(registry, {"ls"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\tB.TXT\n") != std::string::npos, true) << r.out;
    r = RunTool(registry, {"-y", "get", "/B.TXT", pc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(suite_test::ReadFile(pc + "/B.TXT") == std::string(5000, 'b')) << "B.TXT copied whole";
    // The same for the device check.
    sim->ClearLog();
    // The Stop is reused; after ClearLog its AfterReads predicate counts from zero again, so the
    // kill comes at the same point.
    r = RunTool(registry, {"-y", "get", "/B.TXT", pc}, stop);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    r = RunTool(registry, {"devices"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The device check after a kill must still report device 01 as answering.
    EXPECT_EQ(r.out.substr(0, 3), "01\t") << r.out;
    EXPECT_NE(r.out.find("\tyes\n"), std::string::npos) << r.out;
}

TEST_F(Tvcard, ASecondProgramOnThePortIsToldItIsInUse)
{
    suite_test::WriteFile(card + "/B.TXT", std::string(5000, 'b'));
    StartSim("id=1,status=00010002", {"--fault", "delay,proto=xfer,cmd=0x3F,arg=100"});
    {
        // Whether this build keeps a second opener off the port even for root.
        CComm first, second;
        ASSERT_TRUE(first.OpenPath(sim->linkPath()));
        if (second.OpenPath(sim->linkPath()))
            GTEST_SKIP() << "the port is not locked against a second opener in this build";
    }
    // The probe's two ports went out of scope above, so the copy below is the only opener from
    // this test.
    clitest::ToolResult second;
    clitest::Stop stop;
    auto busy = AfterReads(*sim, 1);
    // The second tvcard runs from inside the stop check, once the first is busy reading, and
    // RunTool blocks there until it ends; only then is true returned and the stop sent to the
    // first run.
    stop.when = [&] {
        if (!busy())
            return false;
        second = RunTool(registry, {"ls"});
        return true;
    };
    const auto first = RunTool(registry, {"-y", "get", "/B.TXT", pc}, stop);
    EXPECT_EQ(first.status, 3) << first.err;  // stopped by the SIGINT afterwards
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find(English("MSG_PORTBUSY")), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("in use by another program"), std::string::npos) << second.err;
    // It names the programs holding the port (the emulator holds its own end too).
    const size_t users = second.err.find(English("MSG_PORTUSERS"));
    ASSERT_NE(users, std::string::npos) << second.err;
    // After the MSG_PORTUSERS text the holders are named, and the running tvcard must be among
    // them.
    EXPECT_NE(second.err.find("tvcard (", users), std::string::npos) << second.err;
    // And the first one left the device usable.
    const auto r = RunTool(registry, {"ls"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Tvcard, NamesAreShownWithControlBytesEscaped)
{
    suite_test::WriteFile(card + "/GOOD.TXT", "good");
    // "A<LF>B.TXT", "<ESC>[2J.TXT" and a CP932 byte that is no character.
    suite_test::WriteFile(dir_ + "/raw", "\\\t410A422E545854\t32\t3\n"
                                         "\\\t1B5B324A2E545854\t32\t3\n"
                                         "\\\t80582E4A5047\t32\t3\n");
    StartSim("id=1,cat=7,name=CAMERA,raw=" + dir_ + "/raw");
    auto r = RunTool(registry, {"ls", "/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // Four lines for GOOD.TXT and the three raw entries: an unescaped line feed in a name would
    // add a fifth.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;  // one line an entry
    EXPECT_NE(r.out.find("\tA\\nB.TXT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t\\x1b[2J.TXT\n"), std::string::npos) << r.out;
    // A byte that is no CP932 character is shown as \x80 while the rest of the name stays
    // readable.
    EXPECT_NE(r.out.find("\t\\x80X.JPG\n"), std::string::npos) << r.out;
    // In messages too.
    r = RunTool(registry, {"rm", "/\x1b[2J.TXT"});
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    r = RunTool(registry, {"ls", "-R"});
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(Tvcard, ScanFailsWhenTheRegistryCannotBeWritten)
{
    StartSim("id=5,cat=7,name=CAMERA");
    // The registry would lie below a plain file. (Each scan probes all 99
    // IDs; the other causes are checked on the registry itself.)
    suite_test::WriteFile(dir_ + "/plain", "a file, not a folder");
    // Creating the registry below a plain file fails with ENOTDIR, which the message must report
    // with the path.
    const std::string path = dir_ + "/plain/machine.reg";
    // --port given as the link path itself, not as a COM number.
    const auto r = RunTool(path, {"--port", sim->linkPath(), "scan"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(English("MSG_REGWRITE") + " " + path + ": " + std::strerror(ENOTDIR)), std::string::npos)
        << r.err;
    // The scan result is still printed although storing it failed and the status is 3.
    EXPECT_EQ(r.out, "05\t" + English("SG_MOVIE") + "\tCAMERA\n");  // what was found is still shown
}

TEST_F(Tvcard, LocalProblemsHaveTheirOwnMessages)
{
    suite_test::WriteFile(dir_ + "/not-a-tty", "x");
    // A registry whose first byte is DEL followed by text cannot be read and must be called
    // damaged.
    suite_test::WriteFile(dir_ + "/damaged.reg", "\x7f"
                                                 "ELF binary garbage\n");
    // A readable registry with CurID but no COM value, so no port is stored.
    suite_test::WriteFile(dir_ + "/noport.reg",
                          "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n\"CurID\"=dword:1\n");
    struct Case {
        std::string registry;
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {registry, {"ls"}, English("MSG_NOREG") + " " + registry},
        {dir_ + "/damaged.reg", {"ls"}, English("MSG_BADREG") + " " + dir_ + "/damaged.reg"},
        {dir_ + "/noport.reg", {"ls"}, "No serial port is stored in " + dir_ + "/noport.reg"},
        {registry, {"--port", dir_ + "/not-a-tty", "ls"}, English("MSG_NOTTY") + " " + dir_ + "/not-a-tty"},
        {registry, {"--port", dir_ + "/no-such-port", "ls"}, English("MSG_NOPORT") + " " + dir_ + "/no-such-port"},
    };
    for (const Case& c : cases) {
        const auto r = RunTool(c.registry, c.args);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        // None of these local problems may be reported with the second no-device message.
        EXPECT_EQ(r.err.find(English("MSG_NODEV2")), std::string::npos) << r.err;
    }
}

// Past the fixed sizes a card once had to stay within (256 items in a
// list, 255 folders): a folder of 300 pictures and 260 further folders list
// whole, copy whole and exact, and take changes.
TEST_F(Tvcard, ACardPastTheOldFixedSizesListsCopiesAndTakesChanges)
{
    for (int i = 0; i < 300; ++i) {
        char name[16];
        // %04d gives P0000.JPG up to P0299.JPG, so names sort in creation order.
        std::snprintf(name, sizeof name, "P%04d.JPG", i);
        suite_test::WriteFile(card + "/DCIM/" + name, std::to_string(i));
    }
    // 260 folders F0 to F259 at the root, past the old limit of 255.
    for (int i = 0; i < 260; ++i)
        std::filesystem::create_directories(card + "/F" + std::to_string(i));
    suite_test::WriteFile(card + "/F259/A.TXT", "last folder");
    StartSim();

    auto r = RunTool(registry, {"ls", "-R"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t headers = 0, files = 0;
    std::istringstream lines(r.out);
    // Header lines end with ':' and file lines begin with "-\t"; folder lines beginning "d\t"
    // count as neither.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == ':')
            ++headers;
        else if (line.rfind("-\t", 0) == 0)
            ++files;
    }
    // One header for the root, one for DCIM and one for each of the 260 F folders, even empty
    // ones: 262.
    EXPECT_EQ(headers, 1u + 1u + 260u);
    // The 300 pictures plus F259/A.TXT: 301.
    EXPECT_EQ(files, 300u + 1u);

    r = RunTool(registry, {"get", "/DCIM", "/F259", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t compared = 0;
    // get /DCIM made pc/DCIM and /F259 made pc/F259, so every card file's relative path matches
    // its copy; empty F folders are skipped as not regular files.
    for (const auto& e : std::filesystem::recursive_directory_iterator(card)) {
        if (!e.is_regular_file())
            continue;
        const std::string rel = std::filesystem::relative(e.path(), card).string();
        ASSERT_EQ(suite_test::ReadFile(pc + "/" + rel), suite_test::ReadFile(e.path().string())) << rel;
        ++compared;
    }
    EXPECT_EQ(compared, 301u);

    // A new file put into a folder that already holds 300 entries.
    suite_test::WriteFile(dir_ + "/up/NEW.JPG", "new picture");
    r = RunTool(registry, {"put", dir_ + "/up/NEW.JPG", "/DCIM"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(card + "/DCIM/NEW.JPG"), "new picture");
    // A file and a folder removed in one call; the neighbouring P0298.JPG must stay.
    r = RunTool(registry, {"rm", "/DCIM/P0299.JPG", "/F258"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(card + "/DCIM/P0299.JPG"));
    EXPECT_FALSE(std::filesystem::exists(card + "/F258"));
    EXPECT_TRUE(std::filesystem::exists(card + "/DCIM/P0298.JPG"));
}

namespace {

// Offset and count of every READ request in the emulator's log.
std::vector<std::pair<uint32_t, uint32_t>> ReadRequests(const selksim::SelkSimProcess& sim)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Unlike AfterReads, this decodes each frame into bytes to read the offset and count of every
    // READ.
    for (const std::string& hex : sim.Frames("pc", "xfer")) {
        std::vector<uint32_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 3)
            bytes.push_back(static_cast<uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        // Frames from the PC that are no READ, or too short to hold both fields, are skipped.
        if (bytes.size() < 16 || bytes[1] != 0x3F)
            continue;
        // Four bytes little-endian: 00 02 00 00 gives 0x200, that is 512.
        auto u32 = [&](size_t at) {
            return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
        };
        // The offset sits at bytes 8 to 11 and the count at bytes 12 to 15 of a READ frame.
        out.emplace_back(u32(8), u32(12));
    }
    return out;
}

}  // namespace

TEST_F(Tvcard, SyncCopiesOnlyWhatThePcFolderDoesNotHold)
{
    suite_test::WriteFile(card + "/DCIM/100/P1.JPG", suite_test::Noise(3000, 1));
    suite_test::WriteFile(card + "/DCIM/100/P2.JPG", suite_test::Noise(700, 2));
    suite_test::WriteFile(card + "/DCIM/101/P3.JPG", "three");
    suite_test::WriteFile(card + "/OTHER.TXT", "not below DCIM");
    StartSim();

    // sync /DCIM into pc puts the contents of DCIM directly under pc, as 100 and 101, and
    // OTHER.TXT outside DCIM is not read.
    auto r = RunTool(registry, {"sync", "/DCIM", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/100/P1.JPG"), suite_test::Noise(3000, 1));
    EXPECT_EQ(suite_test::ReadFile(pc + "/100/P2.JPG"), suite_test::Noise(700, 2));
    EXPECT_EQ(suite_test::ReadFile(pc + "/101/P3.JPG"), "three");
    EXPECT_FALSE(std::filesystem::exists(pc + "/OTHER.TXT"));
    EXPECT_NE(r.out.find("copied\tM:\\DCIM\\100\\P1.JPG\t3000\t" + pc + "/100/P1.JPG\n"), std::string::npos) << r.out;
    // 3000 + 700 + 5 ("three") = 3705 bytes read.
    EXPECT_NE(r.out.find("sync: 3 files, 3705 bytes read in "), std::string::npos) << r.out;

    // Again: only listings, not one byte of file data.
    sim->ClearLog();
    // A second sync must only list: the cleared log shows no READ request at all.
    r = RunTool(registry, {"sync", "/DCIM", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadRequests(*sim).empty());
    EXPECT_NE(r.out.find("sync: 0 files, 0 bytes read in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; 3 up to date\n"), std::string::npos) << r.out;

    // A new picture on the card is the only file read.
    suite_test::WriteFile(card + "/DCIM/101/P4.JPG", suite_test::Noise(1500, 4));
    // --dry-run prints what would be copied with its size and copies nothing.
    r = RunTool(registry, {"--dry-run", "sync", "/DCIM", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "would copy\tM:\\DCIM\\101\\P4.JPG\t1500\t" + pc +
                         "/101/P4.JPG\n"
                         "sync: 1 files, 1500 bytes to copy; 3 up to date\n");
    EXPECT_FALSE(std::filesystem::exists(pc + "/101/P4.JPG"));
    sim->ClearLog();
    r = RunTool(registry, {"sync", "/DCIM", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/101/P4.JPG"), suite_test::Noise(1500, 4));
    // The READ counts add up to 1500, the size of P4.JPG alone, so no up-to-date file was read
    // again.
    uint32_t bytes = 0;
    for (const auto& [offset, count] : ReadRequests(*sim))
        bytes += count;
    EXPECT_EQ(bytes, 1500u);
    EXPECT_NE(r.out.find("sync: 1 files, 1500 bytes read in "), std::string::npos) << r.out;
}

TEST_F(Tvcard, SyncLeavesADifferingPcFileUnlessToldToReplaceIt)
{
    suite_test::WriteFile(card + "/A.JPG", "card a");
    suite_test::WriteFile(card + "/B.JPG", "card b");
    StartSim();
    suite_test::WriteFile(pc + "/A.JPG", "my own a");

    // Status 3 for the differing PC file, whose message tells how to replace it, while B.JPG is
    // still copied.
    auto r = RunTool(registry, {"sync", "/", pc});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("-y replaces it): M:\\A.JPG -> " + pc + "/A.JPG\n"), std::string::npos) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.JPG"), "my own a");
    EXPECT_EQ(suite_test::ReadFile(pc + "/B.JPG"), "card b") << "the rest is copied";

    // With only a PC folder given, sync starts at the card's root; -n keeps the differing file and
    // makes the run a success.
    r = RunTool(registry, {"-n", "sync", pc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.JPG"), "my own a");

    r = RunTool(registry, {"-y", "sync", pc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.JPG"), "card a");
    // Six bytes is the length of "card a": only A.JPG was read, because B.JPG was already equal.
    EXPECT_NE(r.out.find("sync: 1 files, 6 bytes read"), std::string::npos) << r.out;

    // A folder with a card file's name is never replaced, not even with -y.
    suite_test::WriteFile(card + "/C.JPG", "card c");
    // A PC folder under the name of a card file; even -y must leave it and report it.
    std::filesystem::create_directories(pc + "/C.JPG");
    r = RunTool(registry, {"-y", "sync", pc});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no file has its name: M:\\C.JPG -> " + pc + "/C.JPG\n"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(pc + "/C.JPG"));
}

TEST_F(Tvcard, AKilledCopyIsResumedBySync)
{
    constexpr uint32_t kBlock = 512;
    // 16 × 512 + 300 = 8492 bytes, so the last READ asks for 300 bytes.
    constexpr uint32_t kSize = 16 * kBlock + 300;
    suite_test::WriteFile(card + "/BIG.BIN", suite_test::Noise(kSize, 9));
    // Blocks of 512 bytes, each answered after 150 ms: the copy takes a few
    // seconds, long enough for what arrived to be recorded before the kill.
    StartSim("id=1,status=00010010", {"--fault", "delay,proto=xfer,cmd=0x3F,arg=150"});
    clitest::Stop stop;
    stop.signal = SIGKILL;
    stop.when = AfterReads(*sim, 10);
    auto r = RunTool(registry, {"get", "/BIG.BIN", pc}, stop);
    ASSERT_EQ(r.status, 128 + SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(pc + "/BIG.BIN"));
    // The record holds "received N"; adding 9 skips the text "received " to reach the number.
    const std::string record = suite_test::ReadFile(pc + "/.BIG.BIN.tvpart.rec");
    const size_t at = record.find("received ");
    ASSERT_NE(at, std::string::npos) << record;
    const uint32_t received = static_cast<uint32_t>(std::stoul(record.substr(at + 9)));
    const uint64_t held = std::filesystem::file_size(pc + "/.BIG.BIN.tvpart");
    // The record never claims more than the partial file holds.
    ASSERT_LE(received, held);
    // Within the same boot every byte that reached the partial file counts.
    const uint32_t whole = static_cast<uint32_t>(held / kBlock * kBlock);
    ASSERT_GE(whole, kBlock) << record;

    // A dry run already recognises the partial file and says it would resume.
    r = RunTool(registry, {"sync", "--dry-run", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "would resume\tM:\\BIG.BIN\t" + std::to_string(kSize) + "\t" + pc + "/BIG.BIN");

    sim->ClearLog();
    r = RunTool(registry, {"sync", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(suite_test::ReadFile(pc + "/BIG.BIN") == suite_test::Noise(kSize, 9)) << "byte-identical";
    // The block before `whole` is read again to check it, then every block from `whole` on: with
    // whole 4608 that is (4096, 512), (4608, 512) and so on up to (8192, 300).
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{whole - kBlock, kBlock}};
    for (uint32_t offset = whole; offset < kSize; offset += kBlock)
        expected.emplace_back(offset, std::min(kBlock, kSize - offset));
    EXPECT_EQ(ReadRequests(*sim), expected);
    EXPECT_NE(r.out.find("resumed\tM:\\BIG.BIN\t" + std::to_string(kSize)), std::string::npos) << r.out;
    // A finished resume removes both the partial file and its record.
    EXPECT_FALSE(std::filesystem::exists(pc + "/.BIG.BIN.tvpart"));
    EXPECT_FALSE(std::filesystem::exists(pc + "/.BIG.BIN.tvpart.rec"));
}

TEST_F(Tvcard, AWriteErrorOnStandardOutputIsReported)
{
    suite_test::WriteFile(card + "/DCIM/100/P1.JPG", "12345");
    suite_test::WriteFile(card + "/A.TXT", "abc");
    StartSim();
    // Commands that print on success: a listing, the port table, help in both forms and the echo
    // of port set; each must turn the write failure into a nonzero status.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", "-R"}, {"ports"}, {"--help"}, {"ls", "-h"}, {"port", "set", "2", "/dev/x"}}) {
        clitest::Stop toFull;
        // Writing to /dev/full fails with ENOSPC, so every write to standard output fails.
        toFull.stdoutFile = "/dev/full";
        const auto r = RunTool(registry, args, toFull);
        EXPECT_NE(r.status, 0) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("tvcard: error writing standard output: " + std::string(std::strerror(ENOSPC)) + "\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(Tvcard, EveryErrorLineNamesTheProgram)
{
    suite_test::WriteFile(card + "/A.TXT", "card a");
    StartSim();
    suite_test::WriteFile(pc + "/A.TXT", "mine");
    const std::vector<std::vector<std::string>> failing = {
        {"get", "/A.TXT", pc},             // exists already, no terminal
        {"--port", dir_ + "/nope", "ls"},  // no such port
        {"ls", "/NOPE"},                   // no such entry
        {"mkdir", "/A.TXT"},               // the name is taken
    };
    for (const auto& args : failing) {
        const auto r = RunTool(registry, args);
        EXPECT_NE(r.status, 0) << args[0];
        ASSERT_FALSE(r.err.empty()) << args[0];
        size_t start = 0;
        // Every line must start with "tvcard: "; a last line without a newline is checked too,
        // since substr with npos takes the rest.
        while (start < r.err.size()) {
            const size_t end = r.err.find('\n', start);
            const std::string line = r.err.substr(start, end - start);
            EXPECT_EQ(line.rfind("tvcard: ", 0), 0u) << line;
            start = end == std::string::npos ? r.err.size() : end + 1;
        }
    }
}

TEST_F(Tvcard, NoAnswerPointsToTheScan)
{
    // The emulator stays silent on the device protocol, so tvcard finds no device at all.
    StartSim("id=1,cat=7,name=CAMERA", {"--fault", "silent,proto=selk"});
    const auto r = RunTool(registry, {"ls"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(English("MSG_NODEV1")), std::string::npos) << r.err;
    // The hint points to the tvcard scan command, not to a settings menu path.
    EXPECT_NE(r.err.find("tvcard scan"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Settings > SELK Device"), std::string::npos) << r.err;
}

TEST_F(Tvcard, ScanKeepsTheStoredSetupWhenNothingAnswers)
{
    StartSim("id=1,cat=7,name=CAMERA", {"--fault", "silent,proto=selk"});
    CSelkReg reg(registry);
    // A stored value the scan has no reason to touch, so the byte comparison covers more than the
    // device entries.
    reg.WriteValue("INIT", "BAUDRATE", 57600);
    const std::string before = suite_test::ReadFile(registry);
    const auto r = RunTool(registry, {"scan"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("No device answered on " + sim->linkPath()), std::string::npos) << r.err;
    // Nothing answered, so the registry must be byte for byte what it was before the scan.
    EXPECT_EQ(suite_test::ReadFile(registry), before);
    uint32_t v = 0;
    ASSERT_TRUE(reg.ReadValue("INIT", "CurID", v));
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(reg.ReadValue("INIT", "DEVICES", v));
    EXPECT_EQ(v, 1u);
}

TEST_F(Tvcard, AnotherNameOfAMappedPortIsThatPort)
{
    StartSim("id=5,cat=7,name=CAMERA");
    // COM 2 stands for the emulator's link; the scan is given the node it
    // leads to, or another link to it (as /dev/serial/by-id names are).
    SerialPortMap(registry).SetDevicePath(1, "/dev/ttyS0");
    // COM 1 is mapped to another node and COM 2 to the emulator's link, so only COM 2 can match.
    SerialPortMap(registry).SetDevicePath(2, sim->linkPath());
    // The real node behind the link, as a user might name it.
    const std::string node = std::filesystem::canonical(sim->linkPath()).string();
    const std::string byId = dir_ + "/usb-Maker_Cable_0001-if00-port0";
    // Another link to the same link, the way /dev/serial/by-id names lead to a node.
    std::filesystem::create_symlink(sim->linkPath(), byId);
    for (const std::string& name : {node, byId}) {
        CSelkReg reg(registry);
        // COM is set back to 1 on each pass, so reading 2 afterwards proves that this pass's scan
        // stored it.
        reg.WriteValue("INIT", "COM", 1);
        const auto r = RunTool(registry, {"--port", name, "scan"});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        uint32_t v = 0;
        ASSERT_TRUE(reg.ReadValue("INIT", "COM", v));
        EXPECT_EQ(v, 2u) << name;
        // Found as a mapped port, so there is no warning that it is none of COM 1 to 4.
        EXPECT_EQ(r.err.find("none of COM 1..4"), std::string::npos) << r.err;
    }
    // The next command finds the port stored.
    const auto r = RunTool(registry, {"devices"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "05\t" + English("SG_MOVIE") + "\tCAMERA\tyes\n");
}

TEST_F(Tvcard, RegistriesThatCanNeverBeOneAreRefusedAtOnce)
{
    const std::string fifo = dir_ + "/fifo.reg";
    // Opening a FIFO for reading blocks until a writer appears, which is why each run below is
    // guarded.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ + "/folder.reg";
    std::filesystem::create_directories(folder);
    const std::string big = dir_ + "/big.reg";
    {
        // The header plus 40000 comment lines of 50 bytes each makes about 2,000,000 bytes, over
        // the 1,048,576 of 1 MiB.
        std::ofstream f(big);
        f << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n\"COM\"=dword:00000001\n";
        for (int i = 0; i < 40000; ++i)
            f << "; a comment line that only takes room in the file\n";
    }
    struct Case {
        std::string registry;
        std::string why;
    };
    const Case cases[] = {
        {fifo, "it is not a regular file"}, {folder, "it is a folder"}, {big, "it is larger than 1 MiB"}};
    for (const Case& c : cases) {
        // The same refusal is expected from a listing, from a scan on a missing port and from the
        // port table.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"ls"}, {"--port", dir_ + "/no-port", "scan"}, {"ports"}}) {
            // A guard against the old hang, not a measure of speed.
            clitest::Stop guard;
            guard.signal = SIGKILL;
            // Killed after 60 seconds so that a run blocking on the FIFO fails the test instead of
            // hanging it.
            guard.afterMs = 60000;
            const auto r = RunTool(c.registry, args, guard);
            EXPECT_EQ(r.status, 1) << c.why << " " << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find(English("MSG_BADREG") + " " + c.registry + ": " + c.why), std::string::npos) << r.err;
        }
    }
}

TEST_F(Tvcard, AnOverlongPcPathIsNamed)
{
    suite_test::WriteFile(card + "/A.TXT", "card a");
    StartSim();
    std::string longPath = pc;
    // Each step adds 27 characters, so the loop stops just past 4200, beyond the 4096-byte path
    // limit usual on Linux.
    while (longPath.size() <= 4200)
        longPath += "/abcdefghijklmnopqrstuvwxyz";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"get", "/A.TXT", longPath},
                                                 {"sync", "/", longPath},
                                                 {"put", longPath + "/x.txt", "/"}}) {
        const auto r = RunTool(registry, args);
        EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
        // The message names the path, checked by its first 200 characters, together with the
        // ENAMETOOLONG text.
        EXPECT_NE(r.err.find(longPath.substr(0, 200)), std::string::npos) << args[0];
        EXPECT_NE(r.err.find(std::strerror(ENAMETOOLONG)), std::string::npos) << r.err.substr(r.err.size() - 100);
    }
}

TEST_F(Tvcard, PortSetAndClearEditThePortMap)
{
    // port set echoes the new mapping in the same form as the port table.
    auto r = RunTool(registry, {"port", "set", "3", "/dev/serial/by-id/usb-Maker_Cable-if00-port0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "COM 3  /dev/serial/by-id/usb-Maker_Cable-if00-port0\n");
    EXPECT_EQ(SerialPortMap(registry).DevicePath(3), "/dev/serial/by-id/usb-Maker_Cable-if00-port0");
    // Setting COM 3 leaves COM 1 at its default node.
    EXPECT_EQ(SerialPortMap(registry).DevicePath(1), "/dev/ttyS0");

    // What the port map says is what the commands use.
    StartSim();  // maps COM 1 to the emulator and stores it as the port
    r = RunTool(registry, {"port", "set", "2", sim->linkPath()});
    ASSERT_EQ(r.status, 0) << r.err;
    CSelkReg(registry).WriteValue("INIT", "COM", 2);
    // COM 1 is now broken, so the ls below can only succeed through COM 2's mapping.
    SerialPortMap(registry).SetDevicePath(1, dir_ + "/unplugged");
    r = RunTool(registry, {"ls"});
    EXPECT_EQ(r.status, 0) << r.err;

    // clear puts COM 2 back to its default node and leaves COM 3 as it was.
    r = RunTool(registry, {"port", "clear", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "COM 2  /dev/ttyS1\n");
    EXPECT_EQ(SerialPortMap(registry).DevicePath(2), "/dev/ttyS1");
    EXPECT_EQ(SerialPortMap(registry).DevicePath(3), "/dev/serial/by-id/usb-Maker_Cable-if00-port0");

    // A store that cannot be written is named.
    suite_test::WriteFile(dir_ + "/plain", "x");
    // A port map that cannot be stored is status 3 and names the registry path.
    r = RunTool(dir_ + "/plain/machine.reg", {"port", "set", "1", "/dev/ttyUSB0"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("tvcard: " + English("MSG_REGWRITE") + " " + dir_ + "/plain/machine.reg"), std::string::npos)
        << r.err;
}

TEST_F(Tvcard, PutNamesTheShortNamesItGives)
{
    // An empty file, so that the DCIM folder exists on the card before the put.
    suite_test::WriteFile(card + "/DCIM/.keep", "");
    StartSim();
    suite_test::WriteFile(pc + "/up/My Photo.jpeg", "a");
    suite_test::WriteFile(pc + "/up/plain.txt", "b");
    suite_test::WriteFile(pc + "/up/LONGNAME.TEXT", "c");
    const auto r = RunTool(registry, {"put", pc + "/up", "/DCIM"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "My Photo.jpeg" becomes MYPHOT~1.JPG and LONGNAME.TEXT becomes LONGNA~1.TEX, the extension
    // cut to three letters.
    EXPECT_NE(r.err.find("tvcard: 8.3 card name: " + pc + "/up/My Photo.jpeg -> M:\\DCIM\\up\\MYPHOT~1.JPG\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tvcard: 8.3 card name: " + pc + "/up/LONGNAME.TEXT -> M:\\DCIM\\up\\LONGNA~1.TEX\n"),
              std::string::npos)
        << r.err;
    // Only the letter case changes: no line.
    EXPECT_EQ(r.err.find("plain.txt"), std::string::npos) << r.err;
    // The folder "up" keeps its name, so it gets no line either.
    EXPECT_EQ(r.err.find("/up ->"), std::string::npos) << r.err;
}

TEST_F(Tvcard, VerboseNamesEachChange)
{
    suite_test::WriteFile(card + "/D/X.TXT", "x");
    suite_test::WriteFile(card + "/OLD.TXT", "o");
    StartSim();
    suite_test::WriteFile(pc + "/up/NEW.TXT", "n");
    struct Case {
        std::vector<std::string> args;
        std::string lines;
    };
    // The cases run in order on one card: the put adds NEW.TXT to D and the mv renames OLD.TXT,
    // which is why the final rm of /D names both X.TXT and NEW.TXT; -v is accepted before, after
    // or inside the command.
    const Case cases[] = {
        {{"-v", "get", "/D", "/OLD.TXT", pc}, "tvcard: get M:\\D\\X.TXT\ntvcard: get M:\\OLD.TXT\n"},
        {{"put", "--verbose", pc + "/up/NEW.TXT", "/D"}, "tvcard: put M:\\D\\NEW.TXT\n"},
        {{"mkdir", "/MADE", "-v"}, "tvcard: mkdir M:\\MADE\n"},
        {{"-v", "mv", "/OLD.TXT", "older.txt"}, "tvcard: mv M:\\OLD.TXT -> M:\\OLDER.TXT\n"},
        {{"-v", "rm", "/D"}, "tvcard: rm M:\\D\\X.TXT\ntvcard: rm M:\\D\\NEW.TXT\n"},
    };
    for (const Case& c : cases) {
        const auto r = RunTool(registry, c.args);
        ASSERT_EQ(r.status, 0) << c.lines << r.err;
        // Each expected line is looked for on its own, so their order is not checked; this split
        // needs every expected text to end in a newline.
        for (size_t start = 0; start < c.lines.size();) {
            const size_t end = c.lines.find('\n', start) + 1;
            EXPECT_NE(r.err.find(c.lines.substr(start, end - start)), std::string::npos) << r.err;
            start = end;
        }
    }
    // Without -v nothing is named.
    const auto quiet = RunTool(registry, {"mkdir", "/QUIET"});
    // Without -v a successful mkdir prints nothing at all to standard error.
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

namespace {

// The words bash's completion for tvcard offers for the line `words` (the
// last word is the one completed), one a line.
clitest::ToolResult Complete(const std::string& registry, const std::vector<std::string>& words)
{
    std::string line = "COMP_WORDS=(";
    for (const std::string& w : words)
        line += "'" + w + "' ";
    // COMP_CWORD is the index of the last word, so `words` must not be empty; printf prints each
    // offered word on its own line, and a single empty line when COMPREPLY is empty.
    line += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _tvcard; printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The build folder comes first in PATH so the completion's own calls to tvcard reach the built
    // program; --norc keeps user startup files out of the result.
    const std::string script = "PATH='" + std::string(SUITE_BIN_DIR) + "':$PATH; source '" +
                               std::string(SUITE_SOURCE_DIR) + "/dist/bash-completion/tvcard'; " + line;
    return clitest::RunProgram(registry, {"/bin/bash", "--norc", "-c", script});
}

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end > start)
            lines.insert(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace

TEST_F(Tvcard, BashCompletionOffersCommandsOptionsAndCardPaths)
{
    suite_test::WriteFile(card + "/DCIM/100/P1.JPG", "1");
    suite_test::WriteFile(card + "/DCIM/101/P2.JPG", "2");
    suite_test::WriteFile(card + "/DOC.TXT", "3");
    StartSim();
    suite_test::WriteFile(pc + "/here/file.txt", "x");
    using Set = std::set<std::string>;
    struct Case {
        std::vector<std::string> words;
        Set offered;
    };
    // Commands, options and option values complete from the word typed; card paths complete from
    // the card, folders with a trailing "/"; PC paths complete without one, and umount offers
    // nothing for a PC path.
    const Case cases[] = {
        {{"tvcard", "s"}, Set{"scan", "status", "sync"}},
        {{"tvcard", "-q", "p"}, Set{"ports", "port", "put"}},
        {{"tvcard", "ls", "--ver"}, Set{"--verify", "--verbose", "--version"}},
        {{"tvcard", "--rate", "1"}, Set{"115200", "19200"}},
        {{"tvcard", "port", "se"}, Set{"set"}},
        {{"tvcard", "ls", "/D"}, Set{"/DCIM/", "/DOC.TXT"}},
        {{"tvcard", "-y", "get", "/DCIM/1"}, Set{"/DCIM/100/", "/DCIM/101/"}},
        {{"tvcard", "rm", "/DCIM/100/"}, Set{"/DCIM/100/P1.JPG"}},
        {{"tvcard", "get", "/DOC.TXT", pc + "/he"}, Set{pc + "/here"}},
        {{"tvcard", "mo"}, Set{"mount"}},
        {{"tvcard", "mount", "-o", "r"}, Set{"ro", "rw"}},
        {{"tvcard", "mount", "-o", "ro", pc + "/he"}, Set{pc + "/here"}},
        {{"tvcard", "umount", pc + "/he"}, Set{}},
    };
    for (const Case& c : cases) {
        const auto r = Complete(registry, c.words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out), c.offered) << c.words.back() << ": " << r.out << r.err;
    }
}

// The line hangs up during a copy (a pulled USB adapter; here the emulator
// closes its end): reported as such, not as a cable problem, and the same
// get goes on from what it had once the port is back.
TEST_F(Tvcard, APortThatGoesAwayIsReportedAndTheCopyResumes)
{
    constexpr uint32_t kBlock = 512;
    // 16 × 512 + 300 = 8492 bytes.
    constexpr uint32_t kSize = 16 * kBlock + 300;
    suite_test::WriteFile(card + "/BIG.BIN", suite_test::Noise(kSize, 4));
    // The emulator closes its end of the line at the sixth READ, after several blocks have reached
    // the partial file.
    StartSim("id=1,status=00010010", {"--fault", "close,proto=xfer,cmd=0x3F,nth=6"});
    auto r = RunTool(registry, {"get", "/BIG.BIN", pc});
    EXPECT_EQ(r.status, 3);
    // A vanished port has its own message and error 0x0010, not the message for a bad cable.
    EXPECT_EQ(r.err, "tvcard: error 0x0010: " + English("MSG_PORTGONE") + "\n");
    EXPECT_FALSE(std::filesystem::exists(pc + "/BIG.BIN"));
    // The finished name does not exist, but the hidden partial file kept what arrived.
    ASSERT_TRUE(std::filesystem::exists(pc + "/.BIG.BIN.tvpart"));

    // A new emulator without the fault, on the same registry and card.
    sim.reset();
    StartSim("id=1,status=00010010");
    r = RunTool(registry, {"get", "/BIG.BIN", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(suite_test::ReadFile(pc + "/BIG.BIN") == suite_test::Noise(kSize, 4)) << "byte-identical";
    const auto reads = ReadRequests(*sim);
    ASSERT_FALSE(reads.empty());
    // A first READ past offset zero shows the copy went on from the partial file instead of
    // starting over.
    EXPECT_GT(reads.front().first, 0u) << "went on from the part it had";
}
