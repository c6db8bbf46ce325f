/*
 * Checks the three option parsers. ParseDevice and ParseFault read comma-separated key=value text
 * into a DeviceSetup or a FaultSetup, and ParseOptions reads an argument vector into Options. Each
 * returns false and leaves a message in error on bad input. The tests cover explicit values, the
 * defaults left when a key is absent, and inputs that must be rejected.
 */
#include "SimOptions.h"

#include <gtest/gtest.h>

using namespace selksim;

TEST(SimOptions, DeviceSetups)
{
    DeviceSetup d;
    std::string error;
    ASSERT_TRUE(ParseDevice("id=7,cat=0x31,name=PRINTER,ident2=01:02:03,power=off,delay=4,notyet=2", d, error))
        << error;
    EXPECT_EQ(d.id, 7);
    EXPECT_EQ(d.identity1[0], 0x31);
    EXPECT_EQ(d.name, "PRINTER");
    // ident2 takes colon-separated bytes; with three given, the fourth byte stays zero.
    EXPECT_EQ(d.identity2[2], 0x03);
    EXPECT_EQ(d.identity2[3], 0x00);
    EXPECT_FALSE(d.poweredOn);
    EXPECT_EQ(d.switchOnDelay, 4);
    EXPECT_EQ(d.notYetPolls, 2);

    // Rejected: ids 0 and 128, a 13-character name, an unknown power word, an eight-byte ident, a
    // negative delay, cat above one byte, an unknown key, and a key with no value.
    const char* bad[] = {
        "id=0",    "id=128", "name=THIRTEENCHARS", "power=maybe", "ident=0102030405060708", "delay=-5", "cat=300",
        "speed=9", "id"};
    for (const char* text : bad) {
        DeviceSetup x;
        EXPECT_FALSE(ParseDevice(text, x, error)) << text;
    }
    DeviceSetup echo;
    // echoOffset is on by default, before any parse.
    EXPECT_TRUE(echo.echoOffset);
    ASSERT_TRUE(ParseDevice("echo=off", echo, error));
    EXPECT_FALSE(echo.echoOffset);
    EXPECT_FALSE(ParseDevice("echo=maybe", echo, error));
    DeviceSetup never;
    ASSERT_TRUE(ParseDevice("delay=never", never, error));
    // delay=never is stored as -1.
    EXPECT_EQ(never.switchOnDelay, -1);
}

TEST(SimOptions, FaultSetups)
{
    struct Case {
        const char* text;
        FaultKind kind;
        // id and command default to -1 and nth to 1, and "short" parses to FaultKind::Cut. The
        // default count depends on the kind: 0 for short, delay, noise and trickle, and 1 for
        // badsum, refuse and noisein.
        int id, command, nth, count, arg;
    } cases[] = {
        {"short,id=5,arg=7", FaultKind::Cut, 5, -1, 1, 0, 7},
        {"badsum,nth=3", FaultKind::BadChecksum, -1, -1, 3, 1, 0},
        {"drop,cmd=0x3F,nth=2,count=4", FaultKind::Drop, -1, 0x3F, 2, 4, 0},
        {"delay,arg=300", FaultKind::Delay, -1, -1, 1, 0, 300},
        {"refuse,arg=5,nth=1", FaultKind::Refuse, -1, -1, 1, 1, 5},
        {"noise,cmd=0x3F,arg=9", FaultKind::Noise, -1, 0x3F, 1, 0, 9},
        {"noisein,cmd=0xC0,nth=2", FaultKind::NoiseIn, -1, 0xC0, 2, 1, 0},
        {"trickle,arg=50", FaultKind::Trickle, -1, -1, 1, 0, 50},
        {"dup,cmd=0x3F,nth=4,count=2", FaultKind::Dup, -1, 0x3F, 4, 2, 0},
    };
    for (const Case& c : cases) {
        FaultSetup f;
        std::string error;
        ASSERT_TRUE(ParseFault(c.text, f, error)) << c.text << ": " << error;
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.id, c.id) << c.text;
        EXPECT_EQ(f.command, c.command) << c.text;
        EXPECT_EQ(f.nth, c.nth) << c.text;
        EXPECT_EQ(f.count, c.count) << c.text;
        EXPECT_EQ(f.arg, c.arg) << c.text;
    }
    FaultSetup f;
    std::string error;
    // Rejected: an unknown kind, a non-numeric id, an nth of zero, an unknown key, and a key
    // without a value.
    for (const char* bad : {"explode", "drop,id=x", "drop,nth=0", "drop,when=1", "drop,id"})
        EXPECT_FALSE(ParseFault(bad, f, error)) << bad;
}

TEST(SimOptions, CommandLineNeedsALink)
{
    Options o;
    std::string error;
    const char* argv1[] = {"selksim", "--device", "id=3"};
    // --link is required: a device alone fails, and so does --link with no value.
    EXPECT_FALSE(ParseOptions(3, const_cast<char**>(argv1), o, error));
    Options o2;
    const char* argv2[] = {"selksim", "--link", "/tmp/x", "--no-pacing", "--device", "id=3", "--fault", "drop"};
    ASSERT_TRUE(ParseOptions(8, const_cast<char**>(argv2), o2, error)) << error;
    // --no-pacing clears pacing, and each --device or --fault adds one entry.
    EXPECT_FALSE(o2.pacing);
    EXPECT_EQ(o2.devices.size(), 1u);
    EXPECT_EQ(o2.faults.size(), 1u);
    Options o3;
    const char* argv3[] = {"selksim", "--link"};
    EXPECT_FALSE(ParseOptions(2, const_cast<char**>(argv3), o3, error));
}
