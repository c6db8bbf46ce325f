// Port discovery over a fake sysfs and /dev tree laid out as the kernel and
// udev lay out the real ones (relative links, attributes as small files).
#include "talvix/serial/PortDiscovery.h"
#include "talvix/serial/SerialPortMap.h"
#include "talvix/serial/tests/FakeSerialMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using talvix::DiscoveredPort;
using talvix::PortDiscovery;
using talvix::testing::FakeSerialMachine;

TEST(PortDiscovery, ListsAdaptersModemsAndRealBuiltInPorts)
{
    FakeSerialMachine m;
    // Arguments give the node, its USB path, maker, product and serial; a trailing false means no
    // /dev node exists.
    m.AddUsb("ttyUSB10", "1-3", "Prolific", "", "");
    m.AddUsb("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A1B2C3");
    m.AddUsb("ttyUSB2", "1-4", "", "", "");                  // names nothing
    m.AddUsb("ttyUSB3", "1-5", "FTDI", "Gone", "X", false);  // unplugged: no node
    m.AddUsb("ttyACM0", "1-6", "Acme", "Modem 56K", "M1");
    m.AddBuiltIn("ttyS0", "4");  // a 16550A
    m.AddBuiltIn("ttyS1", "0");  // no UART there
    m.AddBuiltIn("ttyS2", "4", false);
    m.AddBuiltIn("ttyS10", "4");
    // tty0 has a device number but is not a serial port, so it must not be listed.
    m.Write("sys/class/tty/tty0/dev", "4:0");  // consoles are no serial ports
    m.Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "../../ttyUSB0");
    m.Link("dev/serial/by-id/usb-Acme_Modem_56K_M1-if00", "../../ttyACM0");

    const auto ports = PortDiscovery(m.root()).Scan();
    struct Want {
        const char* node;
        DiscoveredPort::Kind kind;
        const char* name;
        const char* serial;
        const char* stable;
    } want[] = {
        {"/dev/ttyUSB0", DiscoveredPort::Kind::Usb, "FT232R USB UART", "A1B2C3",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
        {"/dev/ttyUSB2", DiscoveredPort::Kind::Usb, "", "", ""},
        {"/dev/ttyUSB10", DiscoveredPort::Kind::Usb, "Prolific", "", ""},
        {"/dev/ttyACM0", DiscoveredPort::Kind::Modem, "Modem 56K", "M1",
         "/dev/serial/by-id/usb-Acme_Modem_56K_M1-if00"},
        {"/dev/ttyS0", DiscoveredPort::Kind::BuiltIn, "", "", ""},
        {"/dev/ttyS10", DiscoveredPort::Kind::BuiltIn, "", "", ""},
    };
    ASSERT_EQ(ports.size(), std::size(want));
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(want[i].node);
        EXPECT_EQ(ports[i].node, want[i].node);
        EXPECT_EQ(ports[i].kind, want[i].kind);
        EXPECT_EQ(ports[i].AdapterName(), want[i].name);
        EXPECT_EQ(ports[i].serial, want[i].serial);
        EXPECT_EQ(ports[i].stablePath, want[i].stable);
        // PreferredPath gives the stable by-id path when there is one, otherwise the node.
        EXPECT_EQ(ports[i].PreferredPath(), *want[i].stable ? want[i].stable : want[i].node);
    }
    EXPECT_EQ(ports[0].maker, "FTDI");
}

TEST(PortDiscovery, TellsNodesWithoutAUart)
{
    FakeSerialMachine m;
    m.AddBuiltIn("ttyS0", "4");
    m.AddBuiltIn("ttyS2", "0");
    m.AddUsb("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A1B2C3");
    // A by-id link to a built-in node without a UART, to check that links are followed.
    m.Link("dev/serial/by-id/odd-link", "../../ttyS2");
    const PortDiscovery discovery(m.root());
    const struct {
        const char* path;
        bool noUart;
    } cases[] = {
        {"/dev/ttyS0", false},   {"/dev/ttyS2", true},   {"/dev/serial/by-id/odd-link", true},
        {"/dev/ttyUSB0", false}, {"/dev/ttyS7", false},  // missing: told apart by its absence
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(discovery.NoUart(c.path), c.noUart) << c.path;
}

TEST(PortDiscovery, NothingThereIsAnEmptyList)
{
    // A root that does not exist and an empty fake machine both give an empty list rather than an
    // error.
    EXPECT_TRUE(PortDiscovery("/nonexistent-root-for-ports").Scan().empty());
    FakeSerialMachine m;
    EXPECT_TRUE(PortDiscovery(m.root()).Scan().empty());
}

TEST(PortDiscovery, StableNamesLeadToTheirNode)
{
    FakeSerialMachine m;
    m.AddUsb("ttyUSB1", "1-2", "FTDI", "FT232R USB UART", "Z9");
    m.Link("dev/serial/by-id/usb-FTDI_Z9-if00-port0", "../../ttyUSB1");
    PortDiscovery discovery(m.root());
    // The relative link is resolved to its /dev node; a node maps to itself, and a link that does
    // not exist comes back unchanged.
    EXPECT_EQ(discovery.NodeOf("/dev/serial/by-id/usb-FTDI_Z9-if00-port0"), "/dev/ttyUSB1");
    EXPECT_EQ(discovery.NodeOf("/dev/ttyUSB1"), "/dev/ttyUSB1");
    EXPECT_EQ(discovery.NodeOf("/dev/serial/by-id/unplugged"), "/dev/serial/by-id/unplugged");
}

TEST(PortDiscovery, FindsThePortARememberedPathStandsFor)
{
    FakeSerialMachine m;
    m.AddUsb("ttyUSB0", "1-1", "Prolific", "PL2303", "P1");
    m.AddUsb("ttyUSB1", "1-2", "FTDI", "FT232R USB UART", "Z9");
    m.Link("dev/serial/by-id/usb-FTDI_Z9-if00-port0", "../../ttyUSB1");
    // A second, by-path link to the same node must match too.
    m.Link("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "../../ttyUSB1");
    PortDiscovery discovery(m.root());
    const auto present = discovery.Scan();
    // The scan lists ttyUSB0 before ttyUSB1, so their indices are 0 and 1.
    ASSERT_EQ(present.size(), 2u);
    const struct {
        const char* path;
        int index;
    } cases[] = {
        {"/dev/serial/by-id/usb-FTDI_Z9-if00-port0", 1},                // its stable name
        {"/dev/ttyUSB1", 1},                                            // its node
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 1},  // another link to it
        {"/dev/ttyUSB0", 0},
        {"/dev/serial/by-id/unplugged", -1},
        {"/dev/ttyUSB7", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(discovery.Find(present, c.path), c.index) << c.path;
}

TEST(PortDiscovery, NamesTheProgramsHoldingAPort)
{
    FakeSerialMachine m;
    m.AddUsb("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A1");
    m.Link("dev/serial/by-id/usb-FTDI_A1-if00-port0", "../../ttyUSB0");
    m.Write("proc/4242/comm", "minicom");
    // The shell holds only a pseudo-terminal, so it must not be named.
    m.Link("proc/4242/fd/0", "/dev/pts/3");
    m.Link("proc/4242/fd/3", "/dev/ttyUSB0");
    m.Write("proc/77/comm", "bash");
    m.Link("proc/77/fd/0", "/dev/pts/1");
    m.Write("proc/self/comm", "x");
    m.Link("proc/self/fd/3", "/dev/ttyUSB0");  // no process number: not counted twice
    PortDiscovery discovery(m.root());
    // The stable name is resolved to its node first; each holder is given as its comm name
    // followed by its process number in brackets.
    EXPECT_EQ(discovery.PortUsers("/dev/serial/by-id/usb-FTDI_A1-if00-port0"),
              (std::vector<std::string>{"minicom (4242)"}));
    EXPECT_TRUE(discovery.PortUsers("/dev/ttyS0").empty());
}

TEST(PortDiscovery, SeesThisProcessHoldingARealFile)
{
    // Against the real /proc: a file this process holds open is found.
    char name[] = "/tmp/portdiscovery-held-XXXXXX";
    // mkstemp creates and opens the file, so this process holds it while users are looked up; it
    // is closed and removed only afterwards.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The default-built discovery reads the real /proc.
    const auto users = PortDiscovery().PortUsers(name);
    ::close(fd);
    ::unlink(name);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_NE(users[0].find("(" + std::to_string(getpid()) + ")"), std::string::npos);
}

TEST(SerialPortMap, MapsTheOnlyAdapterOnFirstStart)
{
    using Kind = DiscoveredPort::Kind;
    // Only node, kind and stable path are set; the other fields keep their defaults.
    auto port = [](const char* node, Kind kind, const char* stable) {
        DiscoveredPort p;
        p.node = node;
        p.kind = kind;
        p.stablePath = stable;
        return p;
    };
    const DiscoveredPort ftdi = port("/dev/ttyUSB0", Kind::Usb, "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    const DiscoveredPort modem = port("/dev/ttyACM0", Kind::Modem, "");
    const DiscoveredPort builtIn = port("/dev/ttyS0", Kind::BuiltIn, "");
    struct Case {
        const char* what;
        bool storedBefore;
        std::vector<DiscoveredPort> present;
        const char* com1;  // COM 1 afterwards
    } cases[] = {
        {"one adapter, by its stable name", false, {ftdi, builtIn}, "/dev/serial/by-id/usb-FTDI_A1-if00-port0"},
        {"one modem without a stable name", false, {builtIn, modem}, "/dev/ttyACM0"},
        {"two adapters: the user chooses", false, {ftdi, modem}, "/dev/ttyS0"},
        {"built-in ports only", false, {builtIn}, "/dev/ttyS0"},
        {"a mapping was stored before", true, {ftdi}, "/dev/ttyS3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake machine per case gives each one an empty registry.
        FakeSerialMachine m;
        const talvix::SerialPortMap map(m.root() + "/machine.reg");
        if (c.storedBefore) {
            ASSERT_TRUE(map.SetDevicePath(1, "/dev/ttyS3"));
        }
        // True means a mapping was made: COM 1 differs from the default /dev/ttyS0 and nothing was
        // stored before.
        EXPECT_EQ(map.MapSingleAdapter(c.present), std::string(c.com1) != "/dev/ttyS0" && !c.storedBefore);
        EXPECT_EQ(map.DevicePath(1), c.com1);
        // Once mapped, a second start leaves the mapping alone.
        EXPECT_FALSE(map.MapSingleAdapter(c.present));
    }
}
