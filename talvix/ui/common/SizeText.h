#pragma once
#include <cstdint>
#include <string>

namespace talvix::ui {

// A file size as the file list and the dialogs show it: "1023B", "10KB",
// "1MB" (rounded to the nearest unit), "???GB" from 1 GB on, or empty for a
// size the text cannot show (high half set, low half below 1 GB).
std::string FileSizeText(uint32_t high, uint32_t low);

}  // namespace talvix::ui
