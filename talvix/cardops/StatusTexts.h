#pragma once
#include <cstdint>
#include <span>

namespace talvix {

// The one table from a status word to its message: the text key (worded in
// both languages by the caption table) and what the message adds to it. The
// windows and tvcard each put the parts together in their own way (a dialog
// with an icon, one line on stderr), but neither decides which text a status
// has.
class StatusTexts {
public:
    // What follows the text.
    enum class Detail {
        None,
        Command,   // the failed file-transfer command's code (second byte), and the card item
        Refusal,   // the device's error value (third byte), the refused command's code and the card item
        NoDevice,  // why no device is ready, or the usual advice
        PcPath,    // the PC path and the system's error
        CardPath,  // the card path
        SaveOver,  // the question whether to save over a file (the windows ask it)
        Code,      // the whole status word (a status without its own text)
    };
    // How grave the message is (the windows' icon).
    enum class Weight { Warning, Critical, Information };

    struct Entry {
        uint32_t kind;  // the status word's low byte
        const char* key;
        Detail detail;
        Weight weight;
    };

    // The entry for `status` (by its low byte); a kind without its own text
    // gets the general failure entry (Detail::Code).
    static const Entry& For(uint32_t status);
    // Every entry, the general failure entry last.
    static std::span<const Entry> All();
};

}  // namespace talvix
