#include "talvix/cardops/CardProbe.h"

#include "talvix/filexfer/FileOpe.h"

#include <cstring>

namespace talvix {

CardProbe::State CardProbe::Look(FileOpe& ope, const std::string& fullPath, platform::FindData* record)
{
    platform::FindData found;
    const int seen = ope.Stat(fullPath, &found);
    if (seen < 0)
        return State::Unknown;
    if (seen == 0)
        return State::Absent;
    if (record != nullptr)
        *record = std::move(found);
    return State::Present;
}

bool CardProbe::ReadBlock(FileOpe& ope, uint32_t handle, uint32_t offset, uint32_t largest, uint8_t* into,
                          uint32_t& count)
{
    count = 0;
    if (into == nullptr)
        return false;
    uint8_t payload[12];
    const uint32_t fields[3] = {handle, offset, largest};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i)
            payload[4 * f + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
    CFileIO& io = ope.fileIO();
    io.BuildRequest(CMD_READ, payload, sizeof payload);
    if (!io.ExchangeRetry(ope.attemptCount()))
        return false;
    // Reply payload: u32 (not interpreted), u32 n, n bytes.
    const size_t length = io.replyPayloadLength();
    if (length < 8)
        return false;
    const uint8_t* p = io.reply() + 8;
    const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (n > largest || n > length - 8)
        return false;
    if (n > 0)
        std::memcpy(into, io.reply() + 12, n);
    count = n;
    return true;
}

}  // namespace talvix
