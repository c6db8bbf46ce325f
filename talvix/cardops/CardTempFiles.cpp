#include "talvix/cardops/CardTempFiles.h"

#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardProbe.h"
#include "talvix/filexfer/FileOpe.h"

#include <cstdio>
#include <vector>

namespace talvix {

namespace {

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A folder's entries are looked at no further than this: a device that
// answers the search without end must not keep the sweep going.
constexpr int kMaxSteps = 1000;

}  // namespace

bool CardTempFiles::IsOurs(const std::string& name)
{
    static constexpr char kForm[] = "TVW#####.TMP";
    if (name.size() != sizeof kForm - 1)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (kForm[i] == '#' ? (name[i] < '0' || name[i] > '9') : Upper(name[i]) != kForm[i])
            return false;
    }
    return true;
}

std::string CardTempFiles::Name(int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "TVW%05d.TMP", n % 100000);
    return name;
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
