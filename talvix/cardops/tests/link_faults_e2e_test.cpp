// The device is always brought back: left in file-transfer mode by a run
// that never ended it, or after a SET RATE reply that went wrong, the next
// card operation works.
#include "SimFixture.h"
#include "talvix/cardops/CardLister.h"

#include <algorithm>

using namespace talvix;
using namespace cardtest;

namespace {

constexpr const char* kEndFrame = "16 1B 00 00 03 34";

class LinkFaults : public SimCardTest {
protected:
    void Restart(std::vector<std::string> more = {})
    {
        sim.reset();
        selk.Close();
        StartSim("", std::move(more));
    }

    // A listing run as the windows and tvcard start one; the port must end
    // in device-control settings whatever happened.
    uint32_t List()
    {
        lister.StartListing();
        EXPECT_EQ(selk.baudRate(), 9600);
        EXPECT_EQ(selk.readTimeoutConstant(), 80);
        return session.CardStatus.load();
    }

    // The card and its listing on a clean line.
    void MakeCardAndReference()
    {
        WriteFile(card / "DCIM/100/P1.JPG", "12345");
        WriteFile(card / "DCIM/100/P2.JPG", "1234567");
        WriteFile(card / "A.TXT", "a");
        Restart();
        ASSERT_EQ(List(), ST_OK);
        expected = Table();
        ASSERT_EQ(expected.size(), 8u);
    }

    std::vector<std::string> expected;
    CardLister lister{session};
};

}  // namespace

// A first program switched the device into file-transfer mode (and maybe to
// a faster speed) and vanished without END; the port is opened afresh at
// 9600 bit/s. The next listing brings the device back and works, and so
// does the one after it.
TEST_F(LinkFaults, DeviceLeftInTransferModeIsBroughtBack)
{
    MakeCardAndReference();
    for (int rate : {115200, 38400, 9600}) {
        SCOPED_TRACE(rate);
        Restart();
        ASSERT_TRUE(ope->EnterTransferMode());
        if (rate != 9600) {
            ASSERT_TRUE(ope->SetTransferRate(rate));
        }
        ASSERT_TRUE(ope->GetStatus());
        selk.Close();
        ASSERT_TRUE(selk.OpenPath(sim->linkPath()));
        ASSERT_TRUE(selk.Setup());
        sim->ClearLog();

        ASSERT_EQ(List(), ST_OK);
        EXPECT_EQ(Table(), expected);
        // The END that brought it back went out byte for byte.
        const auto frames = sim->Frames("pc", "xfer");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), kEndFrame);
        ASSERT_EQ(List(), ST_OK);
        EXPECT_EQ(Table(), expected);
    }
}

// The reply to SET RATE lost, damaged, cut or late while the device did
// change its speed: the PC finds it at the new speed and the listing is
// right; the next one works too.
TEST_F(LinkFaults, LostSetRateReplyLeavesBothEndsAtOneSpeed)
{
    MakeCardAndReference();
    const char* faults[] = {
        "drop,proto=xfer,cmd=0x13,nth=1",           "badsum,proto=xfer,cmd=0x13,nth=1",
        "cut,proto=xfer,cmd=0x13,nth=1,arg=3",      "badheader,proto=xfer,cmd=0x13,nth=1",
        "delay,proto=xfer,cmd=0x13,nth=1,arg=2500", "long,proto=xfer,cmd=0x13,nth=1,arg=3",
        "refuse,proto=xfer,cmd=0x13,nth=1,arg=1",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        Restart({"--fault", fault});
        ASSERT_EQ(List(), ST_OK);
        EXPECT_EQ(Table(), expected);
        ASSERT_EQ(List(), ST_OK);
        EXPECT_EQ(Table(), expected);
    }
}

// A SET RATE that fails for good (here the device even changed speed while
// refusing): the operation fails with 0x1301 and the next one works.
TEST_F(LinkFaults, FailedSetRateStillLeavesTheDeviceUsable)
{
    MakeCardAndReference();
    for (const char* fault : {"refuse,proto=xfer,cmd=0x13,nth=1,arg=5", "drop,proto=xfer,cmd=0x13,count=0"}) {
        SCOPED_TRACE(fault);
        Restart({"--fault", fault});
        const uint32_t first = List();
        EXPECT_TRUE(first == ST_OK || first == ComErr(CMD_SET_RATE)) << std::hex << first;
        if (first == ST_OK) {
            EXPECT_EQ(Table(), expected);
        }
        ASSERT_EQ(List(), ST_OK);
        EXPECT_EQ(Table(), expected);
    }
}
