/*
 * Turns the slide show's command line into SlideShowArgs. ReadRollaArguments takes an optional
 * --take-list option off the front and joins the remaining arguments with single blanks.
 * ParseRollaCommandLine splits that line at "/" into index name, folder, mode and interval, using
 * ReadDecimal to decide whether the last two pieces are numbers.
 */
#include "rolla/core/RollaCommandLine.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace rolla {

namespace {

// A decimal number as the system's text-to-number routine reads it: blanks,
// an optional sign and digits; other text is not a number here.
bool ReadDecimal(const std::string& text, int64_t& value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Empty text, blanks alone or a sign alone are not numbers.
    if (i >= text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        // Any other character, trailing blanks included, makes the whole piece not a number.
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Accumulation stops once v reaches 2^40, so it cannot overflow; such a value is already
        // far above INT32_MAX, where an interval is cut anyway.
        if (v < (int64_t(1) << 40))
            v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

bool ParseRollaCommandLine(const std::string& line, SlideShowArgs& out)
{
    // out is reset first, so on failure it holds the defaults.
    out = SlideShowArgs{};
    if (line.size() < 2)
        return false;
    std::vector<std::string> pieces;
    // Starting at 1 skips the first character, whatever it is. E.g. "/idx/pics/2/3000" gives idx,
    // pics, 2 and 3000.
    size_t start = 1;
    for (;;) {
        const size_t slash = line.find('/', start);
        pieces.push_back(line.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // The loop always pushes at least one piece, so pieces[0] exists.
    const std::string& indexName = pieces[0];
    if (indexName.empty())
        return false;

    size_t folderEnd = pieces.size();
    int64_t mode = kDefaultMode, interval = kDefaultInterval;
    // At least four pieces are needed: index, folder, mode and interval. "/idx/5/6" has three, so
    // "5/6" becomes the folder.
    if (pieces.size() >= 4) {
        int64_t m = 0, t = 0;
        if (ReadDecimal(pieces[pieces.size() - 2], m) && ReadDecimal(pieces.back(), t)) {
            mode = m;
            interval = t;
            folderEnd = pieces.size() - 2;
        }
    }
    std::string folder;
    // The pieces are rejoined with "/"; empty pieces are kept, so "a//b" stays as it was.
    for (size_t i = 1; i < folderEnd; ++i) {
        if (i > 1)
            folder += '/';
        folder += pieces[i];
    }
    // The length is checked before the trailing "/" is added.
    if (folder.size() > kMaxFolder)
        return false;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';

    out.pictureFolder = folder;
    out.indexPath = folder + indexName;
    // Only the low 16 bits are kept: 65535 becomes -1, 65536 becomes 0, and -1 stays -1.
    out.showMode = int16_t(uint16_t(uint64_t(mode)));  // kept as the 16-bit number it is read as
    // The timer takes the period as an unsigned number: a negative one is a
    // huge period, cut to the longest the system keeps.
    if (interval < 0 || interval > INT32_MAX)
        interval = INT32_MAX;
    // E.g. 0 or 5 becomes 10.
    if (interval < kMinimumInterval)
        interval = kMinimumInterval;
    out.interval = int32_t(interval);
    return true;
}

bool ReadRollaArguments(int argc, const char* const* argv, SlideShowArgs& out)
{
    static constexpr std::string_view kTakeList = "--take-list";
    std::string takenList;
    int first = 1;
    if (argc > 1 && argv[1] != nullptr) {
        const std::string_view arg = argv[1];
        if (arg == kTakeList) {
            // "--take-list" with no next argument or an empty one fails, with out reset, like a
            // bad line.
            if (argc < 3 || argv[2] == nullptr || argv[2][0] == '\0') {
                out = SlideShowArgs{};
                return false;
            }
            takenList = argv[2];
            first = 3;
        } else if (arg.substr(0, kTakeList.size() + 1) == std::string(kTakeList) + "=") {
            takenList = std::string(arg.substr(kTakeList.size() + 1));
            if (takenList.empty()) {
                out = SlideShowArgs{};
                return false;
            }
            first = 2;
        }
    }
    std::string line;
    // When nothing follows the option the line is empty, and parsing fails.
    for (int i = first; i < argc; ++i) {
        if (i > first)
            line += ' ';
        line += argv[i];
    }
    if (!ParseRollaCommandLine(line, out))
        return false;
    // Set only after parsing, because ParseRollaCommandLine resets out.
    out.takenList = std::move(takenList);
    return true;
}

}  // namespace rolla
