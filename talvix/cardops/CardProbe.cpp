/*
 * Asks the card once, through the file-transfer layer, what one path holds, keeping a failed
 * exchange (Unknown) apart from a confirmed absence.
 */
#include "talvix/cardops/CardProbe.h"

#include "talvix/filexfer/FileOpe.h"

namespace talvix {

CardProbe::State CardProbe::Look(FileOpe& ope, const std::string& fullPath, platform::FindData* record)
{
    platform::FindData found;
    bool present = false;
    if (!ope.Stat(fullPath, &found, present))
        return State::Unknown;
    if (!present)
        return State::Absent;
    // `record` is filled only for Present.
    if (record != nullptr)
        *record = std::move(found);
    return State::Present;
}

}  // namespace talvix
