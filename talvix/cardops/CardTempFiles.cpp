#include "talvix/cardops/CardTempFiles.h"

#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardProbe.h"
#include "talvix/cardops/NumberedCardName.h"
#include "talvix/filexfer/FileOpe.h"

#include <vector>

namespace talvix {

namespace {

constexpr char kForm[] = "TVW#####.TMP";

// A folder's entries are looked at no further than this: a device that
// answers the search without end must not keep the sweep going.
constexpr int kMaxSteps = 1000;

}  // namespace

bool CardTempFiles::IsOurs(const std::string& name)
{
    return NumberedCardName::Matches(kForm, name);
}

std::string CardTempFiles::Name(int n)
{
    return NumberedCardName::Make(kForm, n);
}

int CardTempFiles::Sweep(FileOpe& ope, const std::string& folder)
{
    std::vector<std::string> found;
    platform::FindData fd;
    int handle = 0;
    ope.FindFirst(0, cardpath::Full(folder + "\\TVW*.TMP"), &fd, handle);
    if (handle == 0)
        return 0;  // none there, or no answer: nothing to do now
    for (int step = 0; step < kMaxSteps; ++step) {
        if (!fd.IsDirectory() && IsOurs(fd.cFileName))
            found.push_back(fd.cFileName);
        bool more = false;
        if (!ope.FindNext(handle, &fd, more) || !more)
            break;
    }
    ope.FindClose(handle);
    int removed = 0;
    for (const std::string& name : found) {
        const std::string full = cardpath::Full(folder + "\\" + name);
        // A lost reply may hide a delete that was carried out: the card says.
        if (ope.Delete(full) || CardProbe::Look(ope, full) == CardProbe::State::Absent)
            ++removed;
    }
    return removed;
}

}  // namespace talvix
