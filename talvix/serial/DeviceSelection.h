#pragma once
#include <array>
#include <cstdint>

namespace talvix {

// What the file-transfer layer needs from the device selection: the device
// to switch over, how many devices the list holds, and the transfer rate.
// The device list implements it in the program; the command-line tool and
// the card link read the same values from the registry.
class DeviceSelection {
public:
    // The transfer rates the devices know, fastest first.
    static constexpr std::array<int, 5> kTransferRates = {115200, 57600, 38400, 19200, 9600};

    virtual ~DeviceSelection() = default;
    // ID 1..99 of the current device, 0 for none.
    virtual int CurrentDeviceID() const = 0;
    // Number of devices in the committed list.
    virtual int DeviceCount() const = 0;
    // Rate for file-transfer mode: one of kTransferRates.
    virtual int TransferRate() const = 0;

    // `rate` when it is one of kTransferRates, else the fastest.
    static constexpr int KnownRate(uint32_t rate)
    {
        for (int known : kTransferRates)
            if (static_cast<uint32_t>(known) == rate)
                return known;
        return kTransferRates[0];
    }
};

}  // namespace talvix
