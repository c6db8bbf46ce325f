#pragma once
#include <string>
#include <vector>

#include "talvix/serial/PortDiscovery.h"

namespace talvix {

// Maps the port numbers 1..4 to device paths. The path of port n is the
// string value "COMn" of HKEY_LOCAL_MACHINE\Software\Marlo\SELK\Ports in the
// machine registry; without one it is /dev/ttyS0 .. /dev/ttyS3.
class SerialPortMap {
public:
    // Uses the registry file at `registryPath`; empty means the default store.
    explicit SerialPortMap(std::string registryPath = {});

    static constexpr const char* kPortsKey = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\Ports";

    // Device path of port n (1..4); empty for any other number.
    std::string DevicePath(int port) const;
    // Stores the device path of port n (1..4).
    bool SetDevicePath(int port, const std::string& path) const;
    // Removes the stored path of port n (1..4): it stands for its default
    // path again. True when nothing is stored for it afterwards.
    bool ClearDevicePath(int port) const;
    // The port number (1..4) whose device path names the same port as
    // `path`: the same text, or the same file once links are followed (a
    // /dev/serial/by-id name and its /dev/ttyUSB node). 0 when none does;
    // the lowest number when several do.
    int PortNumberOf(const std::string& path) const;

    // True once a port mapping was stored (the Ports key exists).
    bool HasMapping() const;
    // First start with a USB adapter: when no mapping was ever stored and
    // exactly one USB adapter or modem is present, COM 1 is mapped to it, by
    // its stable name where it has one. True when the mapping was stored.
    bool MapSingleAdapter(const std::vector<DiscoveredPort>& present) const;

    const std::string& registryPath() const { return registryPath_; }

private:
    std::string registryPath_;
};

}  // namespace talvix
