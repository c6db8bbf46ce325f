/*
 * Turns a size given as two 32-bit halves into short byte, kilobyte or megabyte text.
 */
#include "talvix/ui/common/SizeText.h"

namespace talvix::ui {

std::string FileSizeText(uint32_t high, uint32_t low)
{
    if (low >= 1073741824u)
        return "???GB";
    if (high != 0)
        return {};
    if (low < 1024u)
        return std::to_string(low) + "B";
    if (low < 1048576u)
        return std::to_string((low + 512u) >> 10) + "KB";
    return std::to_string((low + 524288u) >> 20) + "MB";
}

}  // namespace talvix::ui
