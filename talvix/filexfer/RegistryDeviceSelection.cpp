/*
 * Reads the selected device ID, the device count and the transfer rate from registry values on
 * each call, with a default for any value that cannot be read; the rate also goes through
 * KnownRate.
 */
#include "RegistryDeviceSelection.h"

#include "talvix/serial/CSelkReg.h"

namespace talvix {

namespace {
int ReadOr(const std::string& path, const char* name, int fallback)
{
    CSelkReg reg(path);
    // Preset to the fallback; a failed ReadValue returns the fallback unchanged.
    uint32_t value = static_cast<uint32_t>(fallback);
    if (!reg.ReadValue(CSelkReg::kSection, name, value))
        return fallback;
    return static_cast<int>(value);
}
}  // namespace

RegistryDeviceSelection::RegistryDeviceSelection(std::string registryPath) : registryPath_(std::move(registryPath)) {}

int RegistryDeviceSelection::CurrentDeviceID() const
{
    return ReadOr(registryPath_, "CurID", 0);
}

int RegistryDeviceSelection::DeviceCount() const
{
    return ReadOr(registryPath_, "DEVICES", 0);
}

int RegistryDeviceSelection::TransferRate() const
{
    // The first entry of kTransferRates is the default.
    return KnownRate(static_cast<uint32_t>(ReadOr(registryPath_, "BAUDRATE", kTransferRates[0])));
}

}  // namespace talvix
