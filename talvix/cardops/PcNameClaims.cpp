/*
 * Hands out unique PC names per folder: each claimed folder/name pair is kept upper-cased in a
 * set, and a clash is settled by trying numbered names in turn.
 */
#include "talvix/cardops/PcNameClaims.h"

namespace talvix {

std::string PcNameClaims::Folded(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool PcNameClaims::Claim(const std::string& folder, const std::string& pcName, bool isFolder, std::string& name)
{
    const std::string prefix = Folded(folder) + "/";
    name = pcName;
    // The folder is folded too, so "Dcim" and "DCIM" share one set of claims.
    if (claimed_.insert(prefix + Folded(name)).second)
        return true;
    // The extension stays last, so the copy still opens with the same program.
    const size_t dot = isFolder ? std::string::npos : pcName.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? pcName.substr(0, dot) : pcName;
    const std::string ext = hasExt ? pcName.substr(dot) : std::string();
    for (int n = 2; n <= 9999; ++n) {
        name = stem + " (" + std::to_string(n) + ")" + ext;
        if (name.size() > 255)
            return false;
        if (claimed_.insert(prefix + Folded(name)).second)
            return true;
    }
    return false;
}

}  // namespace talvix
