#pragma once
#include "platform/FindData.h"

#include <array>
#include <cstdint>
#include <string>

namespace talvix {

class FileOpe;

// Looks at the card while a card operation runs: whether the card is locked,
// what one path holds now, and one READ block into a buffer of the caller's.
//
// A changing command (MAKE DIR, RENAME, DELETE, CLOSE after a write) whose
// reply was lost may or may not have been carried out, and a resend of it is
// refused when the first one was: the operations ask the card what is true
// instead of taking the failed exchange as the answer.
class CardProbe {
public:
    enum class State { Present, Absent, Unknown };

    // Status byte 1, bit 2: the card is write-protected.
    static bool Locked(const std::array<uint8_t, 4>& status) { return (status[1] & 0x04) != 0; }

    // What the card holds at `fullPath` ("M:\..."): Present with `record`
    // filled (when given), Absent when the card answered that there is no
    // such entry, Unknown when no answer could be had.
    static State Look(FileOpe& ope, const std::string& fullPath, platform::FindData* record = nullptr);
};

}  // namespace talvix
