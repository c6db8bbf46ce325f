/*
 * Keeps the serial-link set-up as 32-bit values in a registry, one key per section under kBaseKey.
 * Each call opens the registry anew, records the key path in lastKey_ and sets lastResult_ to 0 on
 * success or 1 on failure, so callers such as Commit can check it after the void DeleteValue.
 */
#include "CSelkReg.h"

#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Registry.h"

namespace talvix {

CSelkReg::CSelkReg(std::string registryPath) : registryPath_(std::move(registryPath)) {}

bool CSelkReg::WriteValue(const std::string& section, const std::string& name, int32_t value)
{
    lastKey_ = kBaseKey + section;
    platform::Registry reg(registryPath_);
    const bool ok = reg.SetDword(lastKey_, name, static_cast<uint32_t>(value));
    lastResult_ = ok ? 0 : 1;
    return ok;
}

bool CSelkReg::ReadValue(const std::string& section, const std::string& name, uint32_t& value)
{
    lastKey_ = kBaseKey + section;
    platform::Registry reg(registryPath_);
    const auto stored = reg.GetValue(lastKey_, name);
    // An empty value (say "CurID"=hex:) holds no number: read as missing.
    if (!stored || stored->data.empty() || stored->data.size() > 4) {
        lastResult_ = 1;
        return false;
    }
    uint8_t bytes[4];
    // The caller's value is laid out first so that a stored value shorter than 4 bytes keeps its
    // upper bytes. For example, with value 0x12345678 and stored bytes AB CD, the result is
    // 0x1234CDAB.
    platform::PutU32(bytes, value);
    std::memcpy(bytes, stored->data.data(), stored->data.size());
    value = platform::GetU32(bytes);
    lastResult_ = 0;
    return true;
}

void CSelkReg::DeleteValue(const std::string& section, const std::string& name)
{
    lastKey_ = kBaseKey + section;
    platform::Registry reg(registryPath_);
    lastResult_ = reg.DeleteValue(lastKey_, name) ? 0 : 1;
}

}  // namespace talvix
