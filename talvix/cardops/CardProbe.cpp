#include "talvix/cardops/CardProbe.h"

#include "talvix/filexfer/FileOpe.h"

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

}  // namespace talvix
