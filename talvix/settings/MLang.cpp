/*
 * Loads the tab-separated style and caption tables that supply the program's captions, hints,
 * messages and fonts, and looks entries up in them. ForEachEntry splits raw bytes into lines and
 * fields for both parsers, and Limited empties fields over their size limit. The caption table
 * keeps only the two columns of languageId_ as it is at parse time, so SelectLanguage or
 * SetLanguage must run before the caption table is loaded. FindStyle and FindCaption return
 * indexes that callers pass on, such as a style index to StyleFont.
 */
#include "talvix/settings/MLang.h"

#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"

#include <array>
#include <climits>
#include <initializer_list>
#include <cstdlib>

namespace talvix {
namespace {

constexpr std::size_t kMaxFields = 8;
using Fields = std::array<std::string_view, kMaxFields>;

// Splits `bytes` into table lines and calls `take(fields)` for each line that
// makes an entry, until `maxEntries` entries were taken.
template <typename Take>
void ForEachEntry(std::string_view bytes, std::size_t maxEntries, Take take)
{
    std::size_t taken = 0;
    std::size_t lineStart = 0;
    // Comment lines are skipped before counting, so they never use up the maxEntries budget.
    while (taken < maxEntries) {
        const std::size_t lf = bytes.find('\n', lineStart);
        if (lf == std::string_view::npos) {
            return;  // a last line without LF is not read
        }
        const std::string_view line = bytes.substr(lineStart, lf - lineStart);
        lineStart = lf + 1;
        if (line.size() >= 2 && line[0] == '$' && line[1] == '$') {
            continue;
        }
        Fields fields{};
        std::size_t count = 0;
        std::size_t fieldStart = 0;
        // A TAB or CR ends a field, and bytes after the last one are never stored. "A\tB\r\n"
        // gives fields "A" and "B", but a bare-LF line "A\tB\n" gives only "A". Unfilled slots
        // stay empty views. Eight fields reach the caption table's last column, index 7.
        for (std::size_t i = 0; i < line.size() && count < kMaxFields; ++i) {
            if (line[i] == '\t' || line[i] == '\r') {
                fields[count++] = line.substr(fieldStart, i - fieldStart);
                fieldStart = i + 1;
            }
        }
        take(fields);
        ++taken;
    }
}

// A field longer than its limit is stored empty.
std::string Limited(std::string_view field, std::size_t max)
{
    // For example, the font-size limit is 2, so "100" is stored empty, and StyleFont then sets the
    // size to 0 minus largeFonts.
    return field.size() > max ? std::string() : std::string(field);
}

// Reads a whole existing regular file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out)
{
    return platform::AtomicFile::Read(path, out) == platform::AtomicFile::ReadResult::Ok;
}

bool StartsWithJa(const char* locale)
{
    // The && reads locale[1] only when locale[0] is 'j', so a one-byte "j" reads just its
    // terminator.
    return locale[0] == 'j' && locale[1] == 'a';
}

}  // namespace

int ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The value is clamped at every digit so the long long cannot overflow on long digit runs. A
    // clamped negative becomes -INT_MAX, so "-99999999999" gives -2147483647. "12pt" stops at 'p'
    // and gives 12.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            value = INT_MAX;  // keep going past the digits, but never overflow
        }
    }
    return static_cast<int>(negative ? -value : value);
}

uint16_t MLang::LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang)
{
    // The first non-empty variable decides even when it is not Japanese. LC_ALL="C" with
    // LANG="ja_JP.UTF-8" gives 9.
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && value[0] != '\0') {
            return StartsWithJa(value) ? kJapanese : kEnglish;
        }
    }
    return kEnglish;
}

uint16_t MLang::SelectLanguage()
{
    SetLanguage(LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
    return languageId_;
}

void MLang::SetLanguage(uint16_t languageId)
{
    // Only the low byte counts. 0x0411 gives 17, while 12 or any other value gives 9, so French is
    // never chosen.
    languageId_ = (languageId & 0xFF) == kJapanese ? kJapanese : kEnglish;
}

bool MLang::LoadStyleTable(const std::string& path)
{
    std::string bytes;
    // Clearing happens only inside the parse, after a successful read, so a failed read keeps the
    // old entries.
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    ParseStyleTable(bytes);
    return true;
}

bool MLang::LoadCaptionTable(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    ParseCaptionTable(bytes);
    return true;
}

void MLang::ParseStyleTable(std::string_view bytes)
{
    styles_.clear();
    ForEachEntry(bytes, kMaxStyles, [this](const Fields& f) {
        styles_.push_back(StyleEntry{Limited(f[0], StyleEntry::kKeyMax), Limited(f[1], StyleEntry::kFontNameMax),
                                     Limited(f[2], StyleEntry::kFontSizeMax), Limited(f[3], StyleEntry::kBoldMax)});
    });
}

void MLang::ParseCaptionTable(std::string_view bytes)
{
    captions_.clear();
    // Columns of the text and style key of each language.
    const std::size_t textField = languageId_ == kJapanese ? 6 : 2;
    ForEachEntry(bytes, kMaxCaptions, [this, textField](const Fields& f) {
        captions_.push_back(CaptionEntry{
            Limited(f[0], CaptionEntry::kFormNameMax), Limited(f[1], CaptionEntry::kComponentNameMax),
            Limited(f[textField], CaptionEntry::kTextMax), Limited(f[textField + 1], CaptionEntry::kStyleKeyMax)});
    });
}

int MLang::FindStyle(std::string_view key) const
{
    for (std::size_t i = 0; i < styles_.size(); ++i) {
        if (styles_[i].key == key) {
            return static_cast<int>(i);
        }
    }
    // Returns 0 both for "not found" and for a key on the first line. StyleFont treats 0 as no
    // change, so the heading line never applies.
    return 0;
}

int MLang::FindCaption(const ComponentRef& component) const
{
    for (std::size_t i = 0; i < captions_.size(); ++i) {
        const CaptionEntry& entry = captions_[i];
        // Every line, even an empty one, makes an entry, so an empty line hides all entries below
        // it. Returning here also keeps an empty ownerOwnerName from ever matching.
        if (entry.formName.empty()) {
            return -1;
        }
        bool matches;
        // An entry naming the control's form, or that form's owner, matches by component name. Any
        // other entry compares its form name with the control's own name, which is how a form
        // finds its own caption entry.
        if (entry.formName == component.ownerName || entry.formName == component.ownerOwnerName) {
            matches = entry.componentName == component.name;
        } else {
            matches = entry.formName == component.name;
        }
        if (matches) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string MLang::GetText(std::string_view key) const
{
    for (const CaptionEntry& entry : captions_) {
        if (entry.formName == kProgramTextForm && entry.componentName == key) {
            return entry.text;
        }
    }
    return std::string();
}

CaptionUse MLang::UseFor(std::string_view className, std::string_view styleKey)
{
    // A "HINT" entry sets the hint of a tool button or button instead of its caption. A menu item
    // takes its caption either way, the list-like classes only take the style, and unknown classes
    // get all false.
    const bool hint = styleKey == kHintStyle;
    if (className == "TMenuItem") {
        return {true, false, false};
    }
    if (className == "TToolButton") {
        return hint ? CaptionUse{false, true, false} : CaptionUse{true, false, false};
    }
    if (className == "TBitBtn" || className == "TButton") {
        return hint ? CaptionUse{false, true, false} : CaptionUse{true, false, true};
    }
    for (std::string_view c : {"TLabel", "TRadioButton", "TRadioGroup", "TGroupBox", "TTabSheet", "TCheckBox"}) {
        if (className == c) {
            return {true, false, true};
        }
    }
    for (std::string_view c : {"TPageControl", "TListBox", "TComboBox", "TEdit", "TStringGrid"}) {
        if (className == c) {
            return {false, false, true};
        }
    }
    return {};
}

FontChange MLang::StyleFont(int index, int largeFonts) const
{
    FontChange change;
    // Negative indexes, such as FindCaption's -1, and index 0 both end here with nothing to
    // change.
    if (index <= 0 || static_cast<std::size_t>(index) >= styles_.size()) {
        return change;
    }
    const StyleEntry& style = styles_[static_cast<std::size_t>(index)];
    if (style.fontName != "$$") {
        change.setFace = true;
        change.face = style.fontName;
        change.charset = languageId_ == kJapanese ? kCharsetShiftJis : kCharsetAnsi;
    }
    if (style.fontSize != "$$") {
        change.setSize = true;
        // "10" on a large-font screen (largeFonts 1) gives 9 points.
        change.size = ReadDecimal(style.fontSize) - largeFonts;
    }
    if (style.bold != "$$") {
        change.setBold = true;
        // Any other word, such as "no", still sets setBold, with bold false.
        change.bold = platform::EqualsNoCase(style.bold, "true");
    }
    return change;
}

}  // namespace talvix
