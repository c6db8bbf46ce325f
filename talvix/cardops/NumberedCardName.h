#pragma once
#include <string>

namespace talvix {

// The numbered names the card operations give files of their own, written
// as a form with '#' for each digit ("TVW#####.TMP"). A name is of the form
// when it has the form's length, a digit at each '#' and the form's other
// characters in any letter case.
class NumberedCardName {
public:
    // True for a name (no folder) of the form `form`.
    static bool Matches(const char* form, const std::string& name);
    // `form` with its digits filled from `n`, zero-padded; a number with more
    // digits than the form has keeps its last ones.
    static std::string Make(const char* form, int n);
};

}  // namespace talvix
