/*
 * Recognises and builds aside names by handing the fixed form "TVA#####.OLD" to NumberedCardName's
 * matcher and builder.
 */
#include "talvix/mount/CardAsideNames.h"

#include "talvix/cardops/NumberedCardName.h"

namespace talvix {

namespace {

constexpr char kForm[] = "TVA#####.OLD";

}  // namespace

bool CardAsideNames::IsAside(const std::string& name)
{
    return NumberedCardName::Matches(kForm, name);
}

std::string CardAsideNames::Name(int n)
{
    return NumberedCardName::Make(kForm, n);
}

}  // namespace talvix
