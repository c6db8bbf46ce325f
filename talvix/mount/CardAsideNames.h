#pragma once
#include <string>

namespace talvix {

// The names a rename over an existing entry moves that entry to until the
// rename is done or undone: "TVA" with five digits and ".OLD" (8.3, any
// letter case). They never take the form of a write's temporaries
// (CardTempFiles), which writes and copies delete from their folders, so an
// entry left aside when the card went away stays on the card, shown and
// named in the log, until the user renames it back.
class CardAsideNames {
public:
    // True for a name (no folder) of that form.
    static bool IsAside(const std::string& name);
    // The aside name with number `n` (0..99999).
    static std::string Name(int n);
};

}  // namespace talvix
