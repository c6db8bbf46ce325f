/*
 * Answers the overwrite and read-only questions asked during copies, following a policy picked
 * from -y, -n and whether stdin is a terminal. Under YesAll every question returns yes at once.
 * Under NoClobber and Refuse the declined names collect in refused_, and file/folder mismatches
 * also collect in clashes_. Under Ask it prompts on out_ and reads one letter per line from in_,
 * repeating the prompt after any letter it does not offer.
 */
#include "talvix/cli/TerminalAsker.h"

#include "platform/Cp932.h"
#include "platform/FileTime.h"
#include "talvix/cli/SafeText.h"

#include <cctype>
#include <string>

namespace talvix {

namespace {

// A folder shows as "folder"; a file shows its size in bytes and its last write time, and the time
// is left out when it cannot be converted.
std::string Describe(const platform::FindData& e, bool cardTime)
{
    if (e.IsDirectory())
        return "folder";
    // Card times are local already; PC times are UTC.
    platform::FileTime shown = e.ftLastWriteTime;
    if (!cardTime)
        platform::FileTimeToLocalFileTime(e.ftLastWriteTime, shown);
    platform::SystemTime t;
    char when[64] = "";
    if (platform::FileTimeToSystemTime(shown, t))
        std::snprintf(when, sizeof when, ", %04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond);
    return std::to_string(e.FileSize()) + " bytes" + when;
}

}  // namespace

TerminalAsker::Policy TerminalAsker::PolicyFor(bool yesAll, bool noClobber, bool stdinIsTerminal)
{
    // -y wins over -n; with neither, input that is not a terminal refuses instead of waiting for
    // an answer that cannot come.
    if (yesAll)
        return Policy::YesAll;
    if (noClobber)
        return Policy::NoClobber;
    return stdinIsTerminal ? Policy::Ask : Policy::Refuse;
}

char TerminalAsker::ReadLetter()
{
    std::fflush(out_);
    int c = std::fgetc(in_);
    // Leading blanks are skipped, and the rest of the line is then discarded so the next prompt
    // reads a fresh line; "  Yes" gives 'y', and an empty line gives '\n', which prompts again.
    while (c == ' ' || c == '\t')
        c = std::fgetc(in_);
    int rest = c;
    while (rest != '\n' && rest != EOF)
        rest = std::fgetc(in_);
    // Lower-casing accepts "Y"; end of input returns 0, which the callers treat as Cancel.
    return c == EOF ? 0 : static_cast<char>(std::tolower(c));
}

OverwriteAsker::Answer TerminalAsker::AskOverwrite(const OverwriteQuestion& q)
{
    if (policy_ == Policy::YesAll)
        return OverwriteAsker::YesToAll;
    // Card names get the "M:" prefix and are converted from CP932; PC names are escaped as UTF-8.
    const std::string name = q.toCard ? "M:" + SafeText::Card(q.existingName) : SafeText::Utf8(q.existingName);
    if (policy_ == Policy::NoClobber || policy_ == Policy::Refuse) {
        // A folder meeting a folder is entered: what is new inside still goes.
        if (q.existing.IsDirectory() && q.replacement.IsDirectory())
            return OverwriteAsker::Yes;
        refused_.push_back(name);
        // A file where a folder would go, or the other way round: what it
        // stands for cannot be copied at all, even with -n.
        if (q.existing.IsDirectory() != q.replacement.IsDirectory())
            clashes_.push_back(name);
        return OverwriteAsker::No;
    }
    for (;;) {
        // The replacement's time is read with the opposite cardTime flag, because when copying to
        // the card the replacement lives on the PC, and the other way round.
        std::fprintf(out_, "%s exists (%s); replace it with %s? [y]es, [a]ll, [n]o, [c]ancel: ", name.c_str(),
                     Describe(q.existing, q.toCard).c_str(), Describe(q.replacement, !q.toCard).c_str());
        switch (ReadLetter()) {
        case 'y':
            return OverwriteAsker::Yes;
        case 'a':
            return OverwriteAsker::YesToAll;
        case 'n':
            return OverwriteAsker::No;
        case 'c':
        case 0:
            return OverwriteAsker::Cancel;
        default:
            break;
        }
    }
}

ReadOnlyAsker::Answer TerminalAsker::AskReadOnlyDelete(const std::string& name, bool offerNo)
{
    if (policy_ == Policy::YesAll)
        return ReadOnlyAsker::Yes;
    const std::string shown = SafeText::Card(name);
    if (policy_ == Policy::NoClobber || policy_ == Policy::Refuse) {
        refused_.push_back(shown);
        // When No is not offered, declining has to cancel.
        return offerNo ? ReadOnlyAsker::No : ReadOnlyAsker::Cancel;
    }
    for (;;) {
        std::fprintf(out_, "%s is read-only; go on? %s: ", shown.c_str(),
                     offerNo ? "[y]es, [n]o, [c]ancel" : "[y]es, [c]ancel");
        switch (ReadLetter()) {
        case 'y':
            return ReadOnlyAsker::Yes;
        case 'n':
            // An 'n' that is not offered falls through and asks again.
            if (offerNo)
                return ReadOnlyAsker::No;
            break;
        case 'c':
        case 0:
            return ReadOnlyAsker::Cancel;
        default:
            break;
        }
    }
}

}  // namespace talvix
