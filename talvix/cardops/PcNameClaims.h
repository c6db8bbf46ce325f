#pragma once
#include <set>
#include <string>

namespace talvix {

// The PC names card entries take when two of them would land on the same
// name (two card names may make one PC name, and PC file systems may not
// tell ASCII case apart): the first keeps the name, each later one gets
// " (2)", " (3)", ... before its extension (after the whole name of a
// folder), so the copy still opens with the same program. Copies to the PC
// and the mount name their entries by this one rule.
class PcNameClaims {
public:
    // Claims a name in `folder` for `pcName`: the name itself or the first
    // numbered one free there, ASCII letters compared without regard to
    // case. False, with nothing claimed, when no name up to " (9999)" is free
    // or fits 255 bytes.
    bool Claim(const std::string& folder, const std::string& pcName, bool isFolder, std::string& name);

    void Clear() { claimed_.clear(); }

    // `text` with ASCII letters in upper case: how names are compared.
    static std::string Folded(const std::string& text);

private:
    std::set<std::string> claimed_;  // folder + "/" + name, folded
};

}  // namespace talvix
