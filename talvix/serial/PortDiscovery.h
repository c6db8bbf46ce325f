#pragma once
#include <string>
#include <vector>

namespace talvix {

// A serial port found on this machine.
struct DiscoveredPort {
    enum class Kind { Usb, Modem, BuiltIn };

    std::string node;        // the device node, e.g. /dev/ttyUSB0
    std::string stablePath;  // its /dev/serial/by-id name; empty when there is none
    Kind kind = Kind::BuiltIn;
    std::string maker;    // from the USB device: manufacturer, product, serial number
    std::string product;  // (empty for built-in ports)
    std::string serial;

    // The adapter's own name: its product, else its maker; empty for ports
    // that name nothing (callers then say what kind of port it is).
    const std::string& AdapterName() const { return product.empty() ? maker : product; }
    // The path to remember for the port: the stable name where there is one.
    const std::string& PreferredPath() const { return stablePath.empty() ? node : stablePath; }
};

// What a list shows for a port: "FT232R USB UART, FTDI, serial A1B2C3" (the
// adapter's name, its maker where it adds something, its serial number), or
// `kindName` (the caller's text for its kind) when the port names nothing.
std::string DescribePort(const DiscoveredPort& port, const std::string& kindName);

// The text-table key naming a kind of port ("LB_PORTUSB", ...).
const char* PortKindKey(DiscoveredPort::Kind kind);

// Lists the serial ports present by reading sysfs and /dev directly (no
// udev library: the few attributes needed are plain files, and a fake tree
// under another root is enough to test it). USB adapters (ttyUSB*) and modems
// (ttyACM*) are listed with their maker, product and serial number and their
// /dev/serial/by-id name; built-in ports (ttyS*) only when the kernel knows a
// UART there.
class PortDiscovery {
public:
    // `root` is prepended to /sys and /dev (and /proc for PortUsers).
    explicit PortDiscovery(std::string root = {});

    // Ports present, USB and modem ports first, each group in natural order
    // (ttyUSB2 before ttyUSB10).
    std::vector<DiscoveredPort> Scan() const;

    // The device node a remembered path stands for (a by-id link resolves to
    // its node); the path itself when it is no link.
    std::string NodeOf(const std::string& path) const;

    // True when `path` names a serial node the kernel knows no UART behind
    // (a built-in port node whose type is "unknown"): it opens, but no
    // serial hardware answers there.
    bool NoUart(const std::string& path) const;

    // The index in `present` of the port a remembered path stands for (by its
    // stable name, its node, or the node a link resolves to); -1 for none.
    int Find(const std::vector<DiscoveredPort>& present, const std::string& path) const;

    // The group that owns the device node `path` (the one to join for the
    // right to use it); "dialout" when it cannot be told or is root's.
    static std::string PortGroup(const std::string& path);

    // Names of the programs (and their process ids) that hold `path` open, as
    // "name (pid)", read from /proc; empty when none can be seen.
    std::vector<std::string> PortUsers(const std::string& path) const;
    // The same without this process, joined with ", " (empty for none).
    std::string OtherPortUsers(const std::string& path) const;

private:
    std::string Local(const std::string& path) const { return root_ + path; }
    bool ReadUsbInfo(const std::string& ttyName, DiscoveredPort& port) const;

    std::string root_;
};

}  // namespace talvix
