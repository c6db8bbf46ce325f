/*
 * Finds serial ports by reading sysfs, /dev and /proc as plain files below a configurable root,
 * then answers questions about a remembered port path. Scan gathers /dev/serial/by-id links into a
 * node-to-name map and walks /sys/class/tty for ttyUSB, ttyACM and ttyS names. It keeps those
 * whose node exists and, for ttyS, whose UART type is known, fills in USB details by walking up
 * the device tree, and sorts the result. NodeOf resolves links the same way for Find, NoUart and
 * PortUsers, so a by-id name and its ttyUSB node compare equal. Every lookup except PortGroup goes
 * through Local, so a fake tree under another root can stand in for the machine.
 */
#include "PortDiscovery.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace talvix {

namespace {

// The first line of a small sysfs or proc file, without its line end.
std::string ReadLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    // getline already drops the newline; this also strips a trailing CR and spaces. A missing or
    // unreadable file and an empty one both give an empty string.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Splits "ttyUSB12" into "ttyUSB" and 12; false for other names.
bool SplitName(const std::string& name, std::string& stem, long& number)
{
    // Counts trailing digits back from the end. For "ttyS10", digits stops at 4, giving stem
    // "ttyS" and number 10. A name without digits, or with more than six, is refused, which keeps
    // the stol call within long range.
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0)
        --digits;
    if (digits == name.size() || name.size() - digits > 6)
        return false;
    stem = name.substr(0, digits);
    number = std::stol(name.substr(digits));
    return true;
}

// Sort key for Scan: USB adapters, then modems, then built-in ports. The final 3 is reached only
// for a value outside the enum.
int Rank(DiscoveredPort::Kind kind)
{
    switch (kind) {
    case DiscoveredPort::Kind::Usb:
        return 0;
    case DiscoveredPort::Kind::Modem:
        return 1;
    case DiscoveredPort::Kind::BuiltIn:
        return 2;
    }
    return 3;
}

}  // namespace

// Built-in ports and any value outside the enum share the last key.
const char* PortKindKey(DiscoveredPort::Kind kind)
{
    switch (kind) {
    case DiscoveredPort::Kind::Usb:
        return "LB_PORTUSB";
    case DiscoveredPort::Kind::Modem:
        return "LB_PORTMODEM";
    case DiscoveredPort::Kind::BuiltIn:
        break;
    }
    return "LB_PORTBUILTIN";
}

std::string DescribePort(const DiscoveredPort& port, const std::string& kindName)
{
    // Uses the product name, else the maker, else the caller's kind text. The maker is appended
    // only when it differs, so a port that names only a maker does not show it twice.
    std::string text = port.AdapterName();
    if (text.empty())
        text = kindName;
    if (!port.maker.empty() && port.maker != text)
        text += ", " + port.maker;
    if (!port.serial.empty())
        text += ", serial " + port.serial;
    return text;
}

PortDiscovery::PortDiscovery(std::string root) : root_(std::move(root))
{
    // Trailing slashes are dropped so Local("/sys") never yields a doubled slash; a root of "/"
    // becomes empty, meaning the real machine.
    while (!root_.empty() && root_.back() == '/')
        root_.pop_back();
}

bool PortDiscovery::ReadUsbInfo(const std::string& ttyName, DiscoveredPort& port) const
{
    std::error_code ec;
    const fs::path sys = fs::weakly_canonical(Local("/sys"), ec);
    // canonical follows both the class link and the device link into /sys/devices. A missing tty
    // or link sets ec and ends the search with nothing filled in.
    fs::path dir = fs::canonical(Local("/sys/class/tty/" + ttyName + "/device"), ec);
    if (ec)
        return false;
    // The tty hangs below the USB interface, which hangs below the USB device:
    // walk up to the first folder that carries the device's vendor number.
    for (int depth = 0; depth < 8 && dir.has_parent_path() && dir != sys; ++depth) {
        // For a ttyUSB node the device link leads to the usb-serial port folder, two levels below
        // the folder holding idVendor; for ttyACM it leads to the interface, one level below.
        if (fs::exists(dir / "idVendor", ec)) {
            port.maker = ReadLine(dir / "manufacturer");
            port.product = ReadLine(dir / "product");
            port.serial = ReadLine(dir / "serial");
            return true;
        }
        dir = dir.parent_path();
    }
    return false;
}

std::vector<DiscoveredPort> PortDiscovery::Scan() const
{
    std::vector<DiscoveredPort> ports;
    std::error_code ec;

    // Stable names: /dev/serial/by-id/<name> -> ../../ttyUSB0
    std::map<std::string, std::string> stable;
    const fs::path byId = Local("/dev/serial/by-id");
    // A missing by-id folder sets ec and skips the loop, so ports are then listed without stable
    // names.
    for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (linkError)
            continue;
        const std::string node = target.filename().string();
        const std::string name = "/dev/serial/by-id/" + it->path().filename().string();
        // Two links to one node (by-id names are unique per adapter): keep the first in order.
        auto found = stable.find(node);
        // Where two links point to one node, the name that sorts first wins, so the choice does
        // not depend on directory order.
        if (found == stable.end() || name < found->second)
            stable[node] = name;
    }

    ec.clear();
    for (fs::directory_iterator it(Local("/sys/class/tty"), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string stem;
        long number = 0;
        // Names without a numeric suffix are skipped here, and stems other than the three below
        // are skipped next.
        if (!SplitName(name, stem, number))
            continue;
        DiscoveredPort port;
        if (stem == "ttyUSB")
            port.kind = DiscoveredPort::Kind::Usb;
        else if (stem == "ttyACM")
            port.kind = DiscoveredPort::Kind::Modem;
        else if (stem == "ttyS")
            port.kind = DiscoveredPort::Kind::BuiltIn;
        else
            continue;
        port.node = "/dev/" + name;
        std::error_code nodeError;
        // A sysfs entry without its /dev node under the root is skipped.
        if (!fs::exists(Local(port.node), nodeError))
            continue;
        if (port.kind == DiscoveredPort::Kind::BuiltIn) {
            // Every machine has ttyS0..ttyS31 nodes; only a known UART type is a port.
            const std::string type = ReadLine(it->path() / "type");
            if (type.empty() || type == "0")
                continue;
        } else {
            // The result is ignored: a port whose USB folder cannot be found is still listed, with
            // empty maker, product and serial.
            ReadUsbInfo(name, port);
        }
        if (auto s = stable.find(name); s != stable.end())
            port.stablePath = s->second;
        ports.push_back(std::move(port));
    }

    std::sort(ports.begin(), ports.end(), [](const DiscoveredPort& a, const DiscoveredPort& b) {
        if (Rank(a.kind) != Rank(b.kind))
            return Rank(a.kind) < Rank(b.kind);
        std::string stemA, stemB;
        long numberA = 0, numberB = 0;
        // substr(5) drops "/dev/". Comparing the stem and then the number gives natural order, so
        // ttyUSB2 sorts before ttyUSB10, where plain text order would put ttyUSB10 first.
        SplitName(a.node.substr(5), stemA, numberA);
        SplitName(b.node.substr(5), stemB, numberB);
        return stemA != stemB ? stemA < stemB : numberA < numberB;
    });
    return ports;
}

std::string PortDiscovery::NodeOf(const std::string& path) const
{
    std::error_code ec;
    fs::path current = path;
    // Follow a few links (by-id and by-path names are one link deep).
    for (int hops = 0; hops < 8; ++hops) {
        // A path that does not exist also ends the walk here, leaving the path unchanged.
        if (!fs::is_symlink(Local(current.string()), ec))
            break;
        const fs::path target = fs::read_symlink(Local(current.string()), ec);
        if (ec)
            break;
        // A relative target is resolved against the link's folder: /dev/serial/by-id/x pointing to
        // ../../ttyUSB0 becomes /dev/ttyUSB0. The result carries no root prefix, matching the node
        // strings Scan builds.
        current = target.is_absolute() ? target : (current.parent_path() / target).lexically_normal();
    }
    return current.string();
}

int PortDiscovery::Find(const std::vector<DiscoveredPort>& present, const std::string& path) const
{
    const std::string node = NodeOf(path);
    for (size_t i = 0; i < present.size(); ++i)
        if (present[i].PreferredPath() == path || present[i].node == path || present[i].node == node)
            return static_cast<int>(i);
    return -1;
}

std::string PortDiscovery::PortGroup(const std::string& path)
{
    struct stat st {};
    // Being static, this stats `path` as given, without the root. A node owned by gid 0 falls back
    // to "dialout".
    if (::stat(path.c_str(), &st) != 0 || st.st_gid == 0)
        return "dialout";
    group g{};
    group* found = nullptr;
    // The buffer receives the group's strings; a failed lookup or an unnamed group also falls back
    // to "dialout".
    std::vector<char> buffer(4096);
    if (getgrgid_r(st.st_gid, &g, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr || found->gr_name[0] == '\0')
        return "dialout";
    return found->gr_name;
}

bool PortDiscovery::NoUart(const std::string& path) const
{
    const std::string node = NodeOf(path);
    const size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    // A path ending in a slash leaves no name, and false is returned for it.
    if (name.empty())
        return false;
    // Only 8250-class nodes have a type; "0" is PORT_UNKNOWN.
    return ReadLine(Local("/sys/class/tty/" + name + "/type")) == "0";
}

std::string PortDiscovery::OtherPortUsers(const std::string& path) const
{
    // Entries end in "(pid)". Matching the suffix with its parentheses keeps this process's pid 34
    // from matching an entry "(1234)".
    const std::string self = "(" + std::to_string(::getpid()) + ")";
    std::string joined;
    for (const std::string& user : PortUsers(path)) {
        if (user.size() >= self.size() && user.compare(user.size() - self.size(), self.size(), self) == 0)
            continue;
        joined += (joined.empty() ? "" : ", ") + user;
    }
    return joined;
}

std::vector<std::string> PortDiscovery::PortUsers(const std::string& path) const
{
    const std::string node = NodeOf(path);
    std::vector<std::string> users;
    std::error_code ec;
    for (fs::directory_iterator it(Local("/proc"), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        // Only numeric /proc entries are processes; names such as self are skipped.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code fdError;  // other users' processes cannot be read: skipped
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd->path(), linkError).string();
            // Both the resolved node and the path as given are accepted. The break lists each
            // process once, however many descriptors it holds on the port.
            if (!linkError && (target == node || target == path)) {
                std::string program = ReadLine(it->path() / "comm");
                users.push_back((program.empty() ? std::string("?") : program) + " (" + pid + ")");
                break;
            }
        }
    }
    // Sorted as text, so the order does not follow the /proc listing.
    std::sort(users.begin(), users.end());
    return users;
}

}  // namespace talvix
