#pragma once
#include <string>

namespace talvix {

class FileOpe;

// The temporary card files a write puts a file under before it takes its
// own name: "TVW" with five digits and ".TMP" (8.3, any letter case). Only
// names of exactly that form are ours; nothing else is ever removed.
class CardTempFiles {
public:
    // True for a name (no folder) of that form.
    static bool IsOurs(const std::string& name);
    // The temporary name with number `n` (0..99999).
    static std::string Name(int n);
    // Deletes the temporaries an earlier, interrupted write left in the card
    // folder `folder` (relative card path, "" for the root). Best effort:
    // one that cannot be deleted stays for the next time. Returns how many
    // were deleted.
    static int Sweep(FileOpe& ope, const std::string& folder);
};

}  // namespace talvix
