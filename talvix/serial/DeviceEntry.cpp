#include "DeviceEntry.h"

namespace talvix {

std::string DeviceEntry::name() const
{
    // The name field starts at offset 13 and holds at most 12 bytes before
    // its terminating zero; a record read part-way may lack the zero.
    constexpr size_t kNameOffset = 13;
    constexpr size_t kNameMax = 12;
    std::string text;
    for (size_t i = 0; i < kNameMax && record[kNameOffset + i] != 0; ++i)
        text += static_cast<char>(record[kNameOffset + i]);
    return text;
}

DeviceEntry::CategoryName DeviceEntry::NameOfCategory(int code)
{
    switch (code) {
    case 1:
        return {"VCR", nullptr};
    case 3:
        return {"VDP", nullptr};
    case 7:
        return {nullptr, "SG_MOVIE"};
    case 9:
        return {"VCP", nullptr};
    case 34:
        return {nullptr, "SG_PRINTER"};
    default:
        return {nullptr, "SG_UNKNOWN"};
    }
}

}  // namespace talvix
