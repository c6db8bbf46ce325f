/*
 * Escapes text for printing. Utf8 walks valid UTF-8 characters as Utf8Length decodes them. Card
 * converts CP932 one character at a time and keeps the result only when it is exactly one
 * printable UTF-8 character. Both fall back to AddByte for a single byte and advance by one, so a
 * bad byte never swallows the valid characters after it.
 */
#include "talvix/cli/SafeText.h"

#include "platform/Cp932.h"

#include <cstdint>
#include <cstdio>

namespace talvix {

namespace {

void AddByte(std::string& out, unsigned char b)
{
    switch (b) {
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    char hex[8];
    // Every other byte becomes "\x" and two lower-case hex digits, so ESC (0x1B) prints as "\x1b";
    // the 8-byte buffer holds those 4 characters plus the terminator.
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
}

bool IsControl(unsigned char b)
{
    // This covers C0 controls and DEL; C1 controls are checked on the decoded code point instead.
    return b < 0x20 || b == 0x7F;
}

// Length of the valid UTF-8 character at `pos`, 0 when the bytes there are
// not one (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Length(std::string_view s, size_t pos, uint32_t& code)
{
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = at(pos);
    size_t n = 0;
    if (c < 0x80) {
        code = c;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 are refused because they could only start overlong forms of ASCII,
    // and 0xF5 to 0xFF because they would go past U+10FFFF; the lead keeps only its payload bits.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid.
    if (pos + n > s.size())
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((at(pos + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: for E3 81 82 the code goes 0x3, then 0xC1, then
        // 0x3042.
        code = code << 6 | (at(pos + i) & 0x3F);
    }
    // This rejects overlong three- and four-byte forms, values past U+10FFFF and UTF-16
    // surrogates; the lead-byte range already excludes overlong two-byte forms.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string SafeText::Utf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t code = 0;
        const size_t n = Utf8Length(s, i, code);
        if (n == 0) {
            AddByte(out, static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        if (n == 1 && IsControl(static_cast<unsigned char>(s[i]))) {
            AddByte(out, static_cast<unsigned char>(s[i]));
        } else if (code >= 0x80 && code <= 0x9F) {
            char text[8];
            std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
            out += text;
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string SafeText::Card(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // The character's byte count comes from Cp932CharLength; the check below decides whether
        // to use all of those bytes.
        const size_t n = platform::Cp932CharLength(s, i);
        const std::string_view one = s.substr(i, n);
        std::string converted;
        const bool clean = platform::Cp932ToUtf8(one, converted);
        uint32_t code = 0;
        // One character in, one printable character out, or the bytes escaped.
        const bool usable = clean && !converted.empty() && Utf8Length(converted, 0, code) == converted.size() &&
                            !(code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F));
        // Comparing Utf8Length with converted.size() makes sure the conversion produced exactly
        // one character.
        if (usable) {
            out += converted;
            i += n;
        } else {
            // Only the byte that starts no character is shown as hex; the
            // one after a bad lead byte gets its own chance.
            AddByte(out, static_cast<unsigned char>(s[i]));
            ++i;
        }
    }
    return out;
}

}  // namespace talvix
