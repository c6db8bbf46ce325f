/*
 * Tests SelkSys commands against the emulator process. Each test builds a Bus, which starts the
 * emulator, opens a CSelkIO on its link as port 1 and hands that io to a SelkSys. The tests check
 * return values, the current ID and the systemCommandBusy flag, and read what reached the line
 * from the emulator's log. That log check is either the exact frames the PC sent or a count of
 * frames starting with given command bytes. Record reads go into plain byte arrays, so bytes past
 * the record can be checked as well.
 */
#include "talvix/serial/SelkSys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/Pump.h"
#include "tools/selksim/testing/SelkSimProcess.h"

using namespace talvix;
using selksim::SelkSimProcess;

namespace {

// sys is built from io, so io must be declared before sys; members start in declaration order.
struct Bus {
    explicit Bus(std::vector<std::string> args) : sim(std::move(args)), sys(io) {}
    // The && chain stops at the first step that fails, so Setup only runs on a port that opened.
    bool Open() { return sim.Start() && io.OpenPath(sim.linkPath(), 1) && io.Setup(); }
    // Frames the PC sent whose command bytes start with `prefix` (hex text),
    // once the emulator has logged at least `atLeast` of them (it reads the
    // line on its own time); what it has logged when the wait runs out.
    size_t Sent(const std::string& prefix, size_t atLeast = 0)
    {
        // n is reset on each call of the predicate because the wait may run it many times over a
        // growing log; the count from the last call is returned.
        size_t n = 0;
        sim.WaitForLog([&](const std::vector<selksim::SimLogEntry>& log) {
            n = 0;
            // Logged hex text begins with three bytes as "FF FF 04 ", nine characters, so the
            // command bytes are compared from offset 9 on.
            for (const selksim::SimLogEntry& e : log)
                if (e.dir == "pc" && e.hex.size() > 9 && e.hex.compare(9, prefix.size(), prefix) == 0)
                    ++n;
            return n >= atLeast;
        });
        return n;
    }
    SelkSimProcess sim;
    CSelkIO io;
    SelkSys sys;
};

}  // namespace

TEST(SelkSys, SetIdAcceptsOneToNinetyNine)
{
    CSelkIO io;
    SelkSys sys(io);
    // A fresh SelkSys starts with no current ID (0); a refused SetID below leaves 12 in place.
    EXPECT_EQ(sys.currentID(), 0);
    EXPECT_TRUE(sys.SetID(12));
    for (int id : {0, 100, -3})
        EXPECT_FALSE(sys.SetID(id));
    EXPECT_EQ(sys.currentID(), 12);
    EXPECT_TRUE(sys.SetID(99));
    EXPECT_EQ(sys.currentID(), 99);
}

TEST(SelkSys, ChangeIdPutsTheExactFrameOnTheLine)
{
    Bus bus({"--device", "id=3"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    // The device starts as 3 and is renamed to 7; the two pings afterwards show the emulator took
    // the new ID.
    EXPECT_TRUE(bus.sys.ChangeID(3, 7));
    EXPECT_TRUE(bus.sim.WaitForFrames(1));
    const auto frames = bus.sim.Frames("pc");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], "FF FF 03 7C 41 07 00 00 00 00 3B");
    EXPECT_TRUE(bus.sys.Ping(7));
    EXPECT_FALSE(bus.sys.Ping(3));
}

TEST(SelkSys, DeviceThatIsOnNeedsOneCommand)
{
    Bus bus({"--device", "id=4,power=on"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    // An already-on device is settled by a single frame, the state check, with no switch-on
    // command.
    EXPECT_TRUE(bus.sys.EnsurePowerOn(4));
    EXPECT_EQ(bus.sim.Frames("pc").size(), 1u);
    EXPECT_FALSE(bus.sys.EnsurePowerOn(5));    // nobody there
    EXPECT_FALSE(bus.sys.EnsurePowerOn(120));  // broadcast IDs never answer
}

TEST(SelkSys, EnsurePowerOnSwitchesADeviceOn)
{
    Bus bus({"--device", "id=4,power=off,delay=3"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    EXPECT_TRUE(bus.sys.EnsurePowerOn(4));
    // The busy flag is lowered again once the switch-on is done.
    EXPECT_FALSE(systemCommandBusy.load());
    // Switching on leaves the device's ID as current.
    EXPECT_EQ(bus.sys.currentID(), 4);
    EXPECT_EQ(bus.Sent("7C 4E 20", 1u), 1u);
    EXPECT_EQ(bus.Sent("3E 40 70", 1u), 1u);
    EXPECT_EQ(bus.Sent("3E 4E 20", 1u + 4u), 1u + 4u);  // the check, then three "off" polls and one "on"
    // A second call on the now-on device still succeeds.
    EXPECT_TRUE(bus.sys.EnsurePowerOn(4));
}

TEST(SelkSys, SwitchOnGivesUpAfter202Polls)
{
    // With delay=never the device never reports on, so the poll limit is what ends the call.
    Bus bus({"--device", "id=4,power=off,delay=never"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    EXPECT_FALSE(bus.sys.EnsurePowerOn(4));
    // The flag is lowered on failure as well as on success.
    EXPECT_FALSE(systemCommandBusy.load());
    EXPECT_EQ(bus.Sent("3E 4E 20", 1u + 202u), 1u + 202u);
}

TEST(SelkSys, PowerOffAndOnWithoutWaiting)
{
    Bus bus({"--device", "id=8,power=on"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    ASSERT_TRUE(bus.sys.SetID(8));
    // Every wait inside a power command sees the flag raised.
    int waits = 0, flagged = 0;
    // The pump hook runs in place of every wait on this thread; it counts the waits, counts those
    // that saw the flag up, and still waits as normal.
    auto previous = platform::SetThreadPumpHook([&](int fd, short events, int ms) {
        ++waits;
        flagged += systemCommandBusy.load() ? 1 : 0;
        return platform::DefaultWait(fd, events, ms);
    });
    EXPECT_TRUE(bus.sys.Power(false, true));
    EXPECT_TRUE(bus.sys.Power(true, false));
    // The previous hook is restored before the checks, so later waits are not counted.
    platform::SetThreadPumpHook(previous);
    EXPECT_GT(waits, 0);
    // flagged == waits means the flag was up during every single wait, not just some.
    EXPECT_EQ(flagged, waits);
    EXPECT_EQ(bus.Sent("3E 40 60", 1u), 1u);
    EXPECT_EQ(bus.Sent("3E 40 70", 1u), 1u);
    ASSERT_TRUE(bus.sys.SetID(9));
    // Device 9 does not exist, so Power fails, and the flag must still come down.
    EXPECT_FALSE(bus.sys.Power(true, false));  // absent
    EXPECT_FALSE(systemCommandBusy.load());
}

TEST(SelkSys, ReadDeviceInfoNames)
{
    // With 13 as the name's start and 26 as the record's end, a 12-character name ends with its
    // terminator at byte 25.
    struct Case {
        std::string name;
        size_t nameCommands;  // "|M" sent?
    } cases[] = {{"ABC", 0}, {"ABCDEF", 1}, {"ABCDEFGHIJKL", 1}, {"ABCDEFGH", 1}};
    for (const Case& c : cases) {
        Bus bus({"--device", "id=11,ident=30:31:32:33:34:35,ident2=40:41:42:43:44:45,name=" + c.name});
        ASSERT_TRUE(bus.Open()) << bus.sim.startError();
        // One byte more than the record, filled with 0xEE, shows whether anything is written past
        // the record's end.
        std::array<uint8_t, 27> record;
        record.fill(0xEE);
        // Byte 0 holds the ID to read; bytes 1-6 and 7-12 take the two ident fields, and the name
        // starts at 13.
        record[0] = 11;
        EXPECT_TRUE(bus.sys.ReadDeviceInfo(DeviceRecord(record.data(), kDeviceRecordSize))) << c.name;
        EXPECT_EQ(record[1], 0x30);
        EXPECT_EQ(record[6], 0x35);
        EXPECT_EQ(record[7], 0x40);
        EXPECT_EQ(record[12], 0x45);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 13)), c.name);
        if (c.name.size() == 12) {
            EXPECT_EQ(record[25], 0);
        }
        EXPECT_EQ(record[26], 0xEE);  // never beyond the record
        EXPECT_EQ(bus.Sent("7C 4D", c.nameCommands), c.nameCommands) << c.name;
    }
}

TEST(SelkSys, ReadDeviceInfoStopsAtTheFirstFailure)
{
    // "|M" (7C 4D) is never answered: the name keeps its first six characters.
    Bus bus({"--device", "id=11,name=ABCDEFGHIJ", "--fault", "drop,id=11,cmd=0x7C4D"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    // The name keeps the part read before the failing command, and ReadDeviceInfo returns false.
    std::array<uint8_t, 26> record;
    record.fill(0xEE);
    record[0] = 11;
    EXPECT_FALSE(bus.sys.ReadDeviceInfo(DeviceRecord(record.data(), kDeviceRecordSize)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 13)), "ABCDEF");
    EXPECT_EQ(bus.Sent("7C 4D", 5u), 5u);

    // With no device 12 on the line, the read fails at once.
    record[0] = 12;  // nobody there
    EXPECT_FALSE(bus.sys.ReadDeviceInfo(DeviceRecord(record.data(), kDeviceRecordSize)));
}

TEST(SelkSys, ReadDeviceInfoSwitchesAnOffDeviceOn)
{
    Bus bus({"--device", "id=2,power=off,delay=1,name=CAM"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    std::array<uint8_t, 26> record{};
    record[0] = 2;
    EXPECT_TRUE(bus.sys.ReadDeviceInfo(DeviceRecord(record.data(), kDeviceRecordSize)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 13)), "CAM");
    // The switch-on command is sent once before the record is read.
    EXPECT_EQ(bus.Sent("3E 40 70", 1u), 1u);
}

// Reading an off device's record, frame by frame as it goes on the line.
TEST(SelkSys, ReadDeviceInfoPutsTheseFramesOnTheLine)
{
    Bus bus({"--device", "id=4,power=off,delay=1,name=CAM"});
    ASSERT_TRUE(bus.Open()) << bus.sim.startError();
    std::array<uint8_t, 26> record{};
    record[0] = 4;
    ASSERT_TRUE(bus.sys.ReadDeviceInfo(DeviceRecord(record.data(), kDeviceRecordSize)));
    // The emulator logs frames on its own time, so the test waits for all eight before reading
    // them.
    EXPECT_TRUE(bus.sim.WaitForFrames(8));
    EXPECT_EQ(bus.sim.Frames("pc"), (std::vector<std::string>{
                                        "FF FF 04 7C 4E 20 00 00 00 00 14",  // "|N ": off
                                        "FF FF 04 3E 4E 20 00 00 00 00 52",  // ">N ": off
                                        "FF FF 04 3E 40 70 00 00 00 00 10",  // ">@p"
                                        "FF FF 04 3E 4E 20 00 00 00 00 52",  // ">N ": still off
                                        "FF FF 04 3E 4E 20 00 00 00 00 52",  // ">N ": on
                                        "FF FF 04 7C 49 00 00 00 00 00 39",  // "|I"
                                        "FF FF 04 7C 45 00 00 00 00 00 3D",  // "|E"
                                        "FF FF 04 7C 4C 00 00 00 00 00 36",  // "|L": "CAM" and the end
                                    }));
}
