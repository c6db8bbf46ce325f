#pragma once
#include <string>
#include <string_view>

namespace talvix {

// Names from a card (and PC paths made from them) as tvcard prints them, so
// that no name can add a line to a listing or send a control sequence to the
// terminal:
//   newline -> \n, tab -> \t, carriage return -> \r, ESC -> \x1b, every other
//   byte below 0x20 and 0x7F -> \xNN (two lower-case hex digits);
//   UTF-8 C1 controls (U+0080..U+009F) -> \u0080 .. \u009f;
//   a byte that is not part of a valid character (broken UTF-8, or a CP932
//   byte or byte pair that maps to no character) -> \xNN.
// A backslash is shown as it is: it is the card's path separator, and a card
// name holding one is already refused for copying and deleting. Everything
// else, Japanese text included, is shown unchanged.
class SafeText {
public:
    // A CP932 card name or relative card path, as UTF-8.
    static std::string Card(std::string_view cp932);
    // A UTF-8 text (a PC path, or a card path already converted).
    static std::string Utf8(std::string_view utf8);
};

}  // namespace talvix
