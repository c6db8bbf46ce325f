// The device list against the emulator: loading the stored set-up, checking
// and scanning the line, OK and Cancel of the working list, ID changes and
// what each of them stores in the registry.
#include "talvix/serial/DeviceList.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "talvix/serial/CSelkIO.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/SelkSys.h"
#include "talvix/serial/SerialPortMap.h"
#include "tools/selksim/testing/SelkSimProcess.h"

using namespace talvix;
using selksim::SelkSimProcess;

namespace {

// What OK or Cancel after a scan keeps, commits and stores.
struct AfterScan {
    bool ok;
    std::vector<int> committed;
    int current, category, rate;
    long long staleId;  // "ID5" written before: removed by OK only
};

// Each test gets its own temporary folder holding the registry file, so stored values and port
// mappings never leak between tests.
class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the X characters in place, so the template must be a writable array,
        // not a string literal.
        char tmpl[] = "/tmp/devlist-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        registry_ = dir_ + "/machine.reg";
        reg_ = std::make_unique<CSelkReg>(registry_);
        // The port map that io_ uses is built on the same registry path that StartSim later writes
        // port 1's device into.
        io_.SetPortMap(SerialPortMap(registry_));
    }

    void TearDown() override
    {
        // The port is closed before the emulator process is ended, and the folder goes last
        // because it holds the registry.
        io_.Close();
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Starts the emulator with these devices and maps port 1 to its line.
    void StartSim(const std::vector<std::string>& devices, std::vector<std::string> args = {})
    {
        // Each device spec is added as a "--device" pair after any arguments the caller passed.
        for (const std::string& d : devices) {
            args.push_back("--device");
            args.push_back(d);
        }
        sim_ = std::make_unique<SelkSimProcess>(args);
        // ASSERT inside a helper returns only from the helper, so callers follow StartSim with
        // their own checks.
        ASSERT_TRUE(sim_->Start()) << sim_->startError();
        // A separate map object on the same registry file points port 1 at the emulator's link.
        ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(1, sim_->linkPath()));
    }

    void Store(const std::map<std::string, int>& values)
    {
        // All values go into the "INIT" section, the one Value reads back.
        for (const auto& [name, value] : values)
            ASSERT_TRUE(reg_->WriteValue("INIT", name, value)) << name;
    }

    // The stored value, or -1 when there is none.
    long long Value(const std::string& name)
    {
        // Returning -1 for a missing value tells "absent" apart from a stored 0, and the widening
        // keeps any 32-bit value intact.
        uint32_t value = 0;
        return reg_->ReadValue("INIT", name, value) ? static_cast<long long>(value) : -1;
    }

    // Loads a stored list whose device is gone, scans two devices and
    // closes with OK or Cancel.
    void ScanThenClose(const AfterScan& c);

    // Reduces entries to their IDs, so whole lists can be compared in order with one check.
    static std::vector<int> Ids(std::span<const DeviceEntry> entries)
    {
        std::vector<int> ids;
        for (const DeviceEntry& e : entries)
            ids.push_back(e.id());
        return ids;
    }

    std::string dir_;
    std::string registry_;
    std::unique_ptr<CSelkReg> reg_;
    std::unique_ptr<SelkSimProcess> sim_;
    CSelkIO io_;
    // sys_ takes io_ by reference, so io_ must be declared above it to be built first.
    SelkSys sys_{io_};
};

}  // namespace

TEST_F(DeviceListTest, LoadTakesTheStoredValuesAndKeepsThemInRange)
{
    struct Case {
        std::map<std::string, int> stored;
        int port, current, count, rate;
    };
    // An empty registry loads as port 0, no current device, no devices and 115200 baud.
    // Out-of-range values are made usable instead: COM 7 becomes 0, CurID 150 becomes 0, DEVICES
    // 500 is cut to 100 and the unknown rate 12345 falls back to 115200.
    const Case cases[] = {
        {{}, 0, 0, 0, 115200},
        {{{"COM", 2}, {"CurID", 7}, {"DEVICES", 2}, {"ID0", 7}, {"ID1", 9}, {"BAUDRATE", 38400}}, 2, 7, 2, 38400},
        // Written by another program: a port, ID, count or rate out of range.
        {{{"COM", 7}, {"CurID", 150}, {"DEVICES", 500}, {"BAUDRATE", 12345}}, 0, 0, 100, 115200},
    };
    for (const Case& c : cases) {
        // Removing the file before each case keeps values from the previous case out of this one.
        std::filesystem::remove(registry_);
        Store(c.stored);
        DeviceList list(io_, sys_, *reg_);
        // Load returns the stored port number, ready to pass to OpenPort.
        EXPECT_EQ(list.Load(), c.port);
        EXPECT_EQ(list.CurrentDeviceID(), c.current);
        EXPECT_EQ(list.DeviceCount(), c.count);
        EXPECT_EQ(list.TransferRate(), c.rate);
        EXPECT_TRUE(list.Working().empty()) << "Load leaves the working list alone";
    }
}

TEST_F(DeviceListTest, RefreshChecksEveryStoredDeviceAndReadsItsRecord)
{
    StartSim({"id=5,cat=7,name=CAMERA", "id=9,cat=1,name=DECK,power=off"});
    // IDs 42 and 43 are stored but not on the emulator, so the refresh meets two silent devices
    // between two that answer.
    Store({{"COM", 1}, {"CurID", 9}, {"DEVICES", 4}, {"ID0", 5}, {"ID1", 42}, {"ID2", 9}, {"ID3", 43}});
    DeviceList list(io_, sys_, *reg_);
    ASSERT_EQ(list.OpenPort(list.Load()), 1);
    int bringBacks = 0;
    // The hook returns false, meaning nothing was brought back.
    list.Refresh([&] {
        ++bringBacks;
        return false;
    });
    EXPECT_EQ(bringBacks, 1) << "asked for at the first silent device only";
    const auto committed = list.Committed();
    // Every stored device stays in the committed list, in stored order, whether or not it
    // answered; answered tells them apart.
    ASSERT_EQ(Ids(committed), (std::vector<int>{5, 42, 9, 43}));
    EXPECT_EQ(committed[0].answered, 1);
    EXPECT_EQ(committed[0].category(), 7);
    EXPECT_EQ(committed[0].name(), "CAMERA");
    EXPECT_EQ(committed[1].answered, 0);
    EXPECT_EQ(committed[2].answered, 1) << "a device that was off is switched on";
    EXPECT_EQ(committed[2].name(), "DECK");
    EXPECT_EQ(committed[3].answered, 0);
    ASSERT_EQ(list.Working().size(), 4u);
    EXPECT_EQ(list.Working()[2].name(), "DECK");
    // IndexOfID gives the position in the working list, here 2 for ID 9, and -1 for an ID not in
    // the list.
    EXPECT_EQ(list.IndexOfID(9), 2);
    EXPECT_EQ(list.IndexOfID(6), -1);
}

// The check before card work: the stored set-up, its port and the current
// device; the recovery hook is asked for only when the current device is
// silent on an open port, and the devices are asked again when it worked.
TEST_F(DeviceListTest, CheckStoredTellsWhetherTheCurrentDeviceAnswers)
{
    struct Case {
        const char* what;
        std::map<std::string, int> stored;
        bool recovers;  // what the hook answers
        bool answers;
        int bringBacks;
    };
    // In the cases where a current device is set and a port is open, a silent current device asks
    // the hook exactly once; this includes "current not in the list", where CurID 9 is neither
    // stored nor on the line. With CurID 0 or COM 0 the hook is never asked.
    const Case cases[] = {
        {"current answers", {{"COM", 1}, {"CurID", 5}, {"DEVICES", 2}, {"ID0", 5}, {"ID1", 42}}, false, true, 0},
        {"current silent", {{"COM", 1}, {"CurID", 42}, {"DEVICES", 2}, {"ID0", 5}, {"ID1", 42}}, false, false, 1},
        {"recovered but still silent",
         {{"COM", 1}, {"CurID", 42}, {"DEVICES", 2}, {"ID0", 5}, {"ID1", 42}},
         true,
         false,
         1},
        {"current not in the list", {{"COM", 1}, {"CurID", 9}, {"DEVICES", 1}, {"ID0", 5}}, false, false, 1},
        {"no current device", {{"COM", 1}, {"CurID", 0}, {"DEVICES", 1}, {"ID0", 5}}, false, false, 0},
        {"no port", {{"COM", 0}, {"CurID", 5}, {"DEVICES", 1}, {"ID0", 5}}, false, false, 0},
    };
    // One emulator with only device 5 serves every case.
    StartSim({"id=5,cat=7,name=CAMERA"});
    for (const Case& c : cases) {
        std::filesystem::remove(registry_);
        // The port mapping lives in the registry file just removed, so port 1 is pointed at the
        // emulator again.
        ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(1, sim_->linkPath()));
        Store(c.stored);
        DeviceList list(io_, sys_, *reg_);
        int bringBacks = 0;
        EXPECT_EQ(list.CheckStored([&] {
            ++bringBacks;
            return c.recovers;
        }),
                  c.answers)
            << c.what;
        EXPECT_EQ(list.CurrentAnswers(), c.answers) << c.what;
        EXPECT_EQ(bringBacks, c.bringBacks) << c.what;
        // CheckStored leaves the stored port open, so the open port number matches COM, 0 in the
        // "no port" case.
        EXPECT_EQ(list.OpenPortNumber(), c.stored.at("COM")) << c.what;
        // After the check the working list mirrors the committed one.
        EXPECT_EQ(Ids(list.Working()), Ids(list.Committed())) << c.what;
    }
}

void DeviceListTest::ScanThenClose(const AfterScan& c)
{
    StartSim({"id=5,cat=7,name=CAMERA", "id=12,cat=1,name=DECK,power=off"});
    // Stored device 42 is not on the line, while 5 and 12 are; ID5 = 77 lies beyond DEVICES = 1
    // and tells whether OK clears stale entries.
    Store({{"COM", 1}, {"CurID", 42}, {"DEVICES", 1}, {"ID0", 42}, {"ID5", 77}, {"BAUDRATE", 57600}});
    DeviceList list(io_, sys_, *reg_);
    ASSERT_EQ(list.OpenPort(list.Load()), 1);
    list.FillCancelPoint();  // Cancel goes back to what was just loaded
    list.Refresh();
    std::vector<int> progress;
    int bringBacks = 0;
    // Progress is reported ten times, at 10, 20 and so on up to 100.
    list.Scan([&](int asked) { progress.push_back(asked); },
              [&] {
                  ++bringBacks;
                  return true;
              });

    EXPECT_EQ(progress, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(bringBacks, 0) << "devices answered: nothing to bring back";
    ASSERT_EQ(Ids(list.Working()), (std::vector<int>{5, 12}));
    EXPECT_EQ(list.Working()[0].category(), 7);
    EXPECT_EQ(list.Working()[1].name(), "DECK");
    EXPECT_EQ(list.Working()[1].answered, 1) << "a device that was off is switched on";
    EXPECT_EQ(Ids(list.Committed()), (std::vector<int>{42})) << "a scan commits nothing";
    EXPECT_EQ(list.CurrentDeviceID(), 0) << "the current device is gone and two answered";
    // The registry still holds the loaded count until OK or Cancel.
    EXPECT_EQ(Value("DEVICES"), 1);

    if (c.ok) {
        // OK stores the chosen device 12 and the rate passed to Commit, 38400.
        list.SetCurrentID(12);  // chosen in the list
        EXPECT_TRUE(list.Commit(38400));
    } else {
        EXPECT_TRUE(list.Cancel());
    }
    EXPECT_EQ(Ids(list.Committed()), c.committed);
    EXPECT_EQ(Ids(list.Working()), c.committed);
    EXPECT_EQ(list.DeviceCount(), static_cast<int>(c.committed.size()));
    EXPECT_EQ(list.CurrentDeviceID(), c.current);
    EXPECT_EQ(list.CurrentCategory(), c.category);
    EXPECT_EQ(list.TransferRate(), c.rate);
    EXPECT_TRUE(list.PortOpen());
    // Both lists, the count and the stored ID0, ID1... entries all match the expected set after
    // closing.
    EXPECT_EQ(Value("DEVICES"), static_cast<long long>(c.committed.size()));
    for (size_t i = 0; i < c.committed.size(); ++i)
        EXPECT_EQ(Value("ID" + std::to_string(i)), c.committed[i]);
    EXPECT_EQ(Value("ID5"), c.staleId);
    EXPECT_EQ(Value("CurID"), c.current);
    EXPECT_EQ(Value("COM"), 1);
    EXPECT_EQ(Value("BAUDRATE"), c.rate);
    EXPECT_EQ(Value("Category"), c.category);
}

// (One scan asks all 99 IDs: each outcome has its own test.)
TEST_F(DeviceListTest, OkAfterAScanCommitsAndStoresTheFoundDevices)
{
    // In field order: OK, devices 5 and 12 stored, current 12, category 1 (DECK's category), rate
    // 38400, and ID5 removed (-1).
    ScanThenClose({true, {5, 12}, 12, 1, 38400, -1});
}

TEST_F(DeviceListTest, CancelAfterAScanKeepsTheStoredDevices)
{
    // Cancel returns to the loaded point: device 42 stays, its category reads 0, the rate stays
    // 57600, and the stale ID5 keeps 77.
    ScanThenClose({false, {42}, 42, 0, 57600, 77});
}

TEST_F(DeviceListTest, AScanThatFindsNothingAsksAgainAfterTheDevicesAreBroughtBack)
{
    // The only device stays silent through the first round of questions,
    // as one left in file-transfer mode does until it is brought back.
    StartSim({"id=5,cat=7,name=CAMERA"}, {"--fault", "silent,proto=selk,id=5,count=2"});
    // Only CurID 9 is stored, a device that is not on the line, so the scan has to find the
    // current device itself.
    Store({{"CurID", 9}});
    DeviceList list(io_, sys_, *reg_);
    // The port is opened directly by number because no COM value is stored.
    ASSERT_EQ(list.OpenPort(1), 1);
    list.Load();
    int bringBacks = 0;
    // An empty progress callback is allowed; only the recovery hook matters here.
    list.Scan({}, [&] {
        ++bringBacks;
        return true;
    });
    // The first round finds nothing, so the hook is asked once, and the second round finds device
    // 5.
    EXPECT_EQ(bringBacks, 1);
    ASSERT_EQ(Ids(list.Working()), (std::vector<int>{5}));
    EXPECT_EQ(list.Working()[0].name(), "CAMERA");
    EXPECT_EQ(list.CurrentDeviceID(), 5) << "the only device found becomes current";
}

TEST_F(DeviceListTest, AnIdChangeIsStoredAtOnceAndATakenIdIsRefused)
{
    StartSim({"id=3,cat=7,name=CAMERA", "id=4,cat=1,name=DECK"});
    Store({{"COM", 1}, {"CurID", 3}, {"DEVICES", 2}, {"ID0", 3}, {"ID1", 4}});
    DeviceList list(io_, sys_, *reg_);
    ASSERT_EQ(list.OpenPort(list.Load()), 1);
    list.FillCancelPoint();
    list.Refresh();

    // 4 is taken by DECK, 3 is the device's own ID, and 0 and 100 lie outside 1-99.
    for (int refused : {4, 3, 0, 100})
        EXPECT_FALSE(list.ChangeID(3, refused)) << refused;
    EXPECT_FALSE(list.ChangeID(8, 9)) << "no device 8 in the list";
    EXPECT_EQ(Value("ID0"), 3);
    // After the refusals, a ping confirms no frame renamed the device.
    EXPECT_TRUE(sys_.Ping(3)) << "the device kept its ID";

    // A successful change renames the device on the line and updates both lists, CurID and ID0 at
    // once, with no Commit needed.
    ASSERT_TRUE(list.ChangeID(3, 7));
    EXPECT_TRUE(sys_.Ping(7));
    EXPECT_FALSE(sys_.Ping(3));
    EXPECT_EQ(Ids(list.Working()), (std::vector<int>{7, 4}));
    EXPECT_EQ(Ids(list.Committed()), (std::vector<int>{7, 4}));
    EXPECT_EQ(list.CurrentDeviceID(), 7);
    EXPECT_EQ(Value("ID0"), 7);
    EXPECT_EQ(Value("CurID"), 7);
    // Cancel now goes back to the device under its new ID.
    EXPECT_TRUE(list.Cancel());
    EXPECT_EQ(list.CurrentDeviceID(), 7);
    EXPECT_EQ(Value("CurID"), 7);
}

TEST_F(DeviceListTest, APortThatDoesNotOpenSaysWhyAndTheOpenOneIsKept)
{
    StartSim({"id=1"});
    // Port 2 is mapped to a path that does not exist, so opening it fails with ENOENT.
    ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(2, dir_ + "/no-such-port"));
    DeviceList list(io_, sys_, *reg_);
    ASSERT_EQ(list.OpenPort(1), 1);
    EXPECT_EQ(list.PortError(), 0);
    // The failed open returns 1, the port still open, and keeps it open.
    EXPECT_EQ(list.OpenPort(2), 1);
    EXPECT_TRUE(list.PortOpen());
    EXPECT_EQ(list.PortError(), ENOENT);
    EXPECT_EQ(list.PortErrorPath(), dir_ + "/no-such-port");
    // Port 0 closes the open port and clears the last error.
    EXPECT_EQ(list.OpenPort(0), 0);
    EXPECT_FALSE(list.PortOpen());
    EXPECT_EQ(list.PortError(), 0);
    EXPECT_EQ(list.OpenPort(2), 0) << "nothing was open to go back to";
    EXPECT_FALSE(list.PortOpen());
}

TEST_F(DeviceListTest, OkAndCancelSayWhenTheRegistryCannotBeWritten)
{
    // The registry would lie below a plain file.
    std::ofstream(dir_ + "/plain") << "a file, not a folder";
    CSelkReg reg(dir_ + "/plain/machine.reg");
    DeviceList list(io_, sys_, reg);
    list.Load();
    // Both OK and Cancel write the registry, so both report false when its folder cannot be
    // created.
    EXPECT_FALSE(list.Commit(115200));
    EXPECT_FALSE(list.Cancel());
}
