#include "talvix/mount/CardAsideNames.h"

#include <cstdio>

namespace talvix {

bool CardAsideNames::IsAside(const std::string& name)
{
    static constexpr char kForm[] = "TVA#####.OLD";
    if (name.size() != sizeof kForm - 1)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
        if (kForm[i] == '#' ? (c < '0' || c > '9') : c != kForm[i])
            return false;
    }
    return true;
}

std::string CardAsideNames::Name(int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "TVA%05d.OLD", n % 100000);
    return name;
}

}  // namespace talvix
