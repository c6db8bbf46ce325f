/*
 * Stores and reads the mapping of port numbers 1..4 to device paths in a registry file, opening a
 * fresh Registry on each call so every read sees the latest stored value. PortNumberOf and
 * MapSingleAdapter are built on DevicePath, SetDevicePath and HasMapping.
 */
#include "SerialPortMap.h"

#include "platform/Registry.h"

#include <sys/stat.h>

namespace talvix {

SerialPortMap::SerialPortMap(std::string registryPath) : registryPath_(std::move(registryPath)) {}

std::string SerialPortMap::DevicePath(int port) const
{
    if (port < 1 || port > 4)
        return {};
    platform::Registry reg(registryPath_);
    const auto value = reg.GetString(kPortsKey, "COM" + std::to_string(port));
    // A missing or empty value falls back to the built-in port: port 3 gives /dev/ttyS2.
    if (value && !value->empty())
        return *value;
    return "/dev/ttyS" + std::to_string(port - 1);
}

bool SerialPortMap::SetDevicePath(int port, const std::string& path) const
{
    if (port < 1 || port > 4)
        return false;
    platform::Registry reg(registryPath_);
    return reg.SetString(kPortsKey, "COM" + std::to_string(port), path);
}

bool SerialPortMap::ClearDevicePath(int port) const
{
    if (port < 1 || port > 4)
        return false;
    platform::Registry reg(registryPath_);
    return reg.DeleteValue(kPortsKey, "COM" + std::to_string(port));
}

int SerialPortMap::PortNumberOf(const std::string& path) const
{
    if (path.empty())
        return 0;
    struct stat given {};
    // When `path` exists, each mapped path is also compared by device and inode after stat follows
    // links, so a by-id name matches its ttyUSB node. The loop returns the lowest matching port.
    const bool exists = ::stat(path.c_str(), &given) == 0;
    for (int n = 1; n <= 4; ++n) {
        const std::string mapped = DevicePath(n);
        if (mapped == path)
            return n;
        struct stat st {};
        if (exists && ::stat(mapped.c_str(), &st) == 0 && st.st_dev == given.st_dev && st.st_ino == given.st_ino)
            return n;
    }
    return 0;
}

bool SerialPortMap::HasMapping() const
{
    return platform::Registry(registryPath_).KeyExists(kPortsKey);
}

bool SerialPortMap::MapSingleAdapter(const std::vector<DiscoveredPort>& present) const
{
    // Once the Ports key exists, the stored choice stands and nothing is mapped automatically.
    if (HasMapping())
        return false;
    const DiscoveredPort* adapter = nullptr;
    for (const DiscoveredPort& port : present) {
        // Built-in ports are not counted; a second adapter or modem returns false at once.
        if (port.kind == DiscoveredPort::Kind::BuiltIn)
            continue;
        if (adapter != nullptr)
            return false;  // two or more: the user chooses
        adapter = &port;
    }
    return adapter != nullptr && SetDevicePath(1, adapter->PreferredPath());
}

}  // namespace talvix
