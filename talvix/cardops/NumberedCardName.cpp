/*
 * Tests and builds the numbered names described in NumberedCardName.h: Matches upper-cases ASCII
 * letters of the name and wants a digit at each '#', while Make fills the '#' marks from the right
 * with the number's decimal digits.
 */
#include "talvix/cardops/NumberedCardName.h"

#include <cstring>

namespace talvix {

bool NumberedCardName::Matches(const char* form, const std::string& name)
{
    if (name.size() != std::strlen(form))
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
        if (form[i] == '#' ? (c < '0' || c > '9') : c != form[i])
            return false;
    }
    return true;
}

std::string NumberedCardName::Make(const char* form, int n)
{
    std::string name = form;
    // The magnitude is taken in unsigned arithmetic, so even the most negative int does not
    // overflow; Make("TVW#####.TMP", 1234567) fills 7, 6, 5, 4, 3 from the right and gives
    // "TVW34567.TMP".
    unsigned rest = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '#') {
            name[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
    }
    return name;
}

}  // namespace talvix
