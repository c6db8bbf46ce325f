// The style and caption tables (talvix/settings/MLang): both parsers on the
// same bytes, then every lookup the windows make.
#include <string_view>

#include "FuzzCheck.h"
#include "talvix/settings/MLang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte only picks the language, and the rest goes unchanged to both parsers, so the
    // same bytes are read as a style table and as a caption table: input 01 61 gives Japanese and
    // the one-byte table "a".
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    talvix::MLang lang;
    lang.SetLanguage((data[0] & 1) ? talvix::MLang::kJapanese : talvix::MLang::kEnglish);
    lang.ParseStyleTable(bytes);
    lang.ParseCaptionTable(bytes);
    FUZZ_CHECK(lang.Styles().size() <= talvix::MLang::kMaxStyles);
    FUZZ_CHECK(lang.Captions().size() <= talvix::MLang::kMaxCaptions);

    for (const talvix::StyleEntry& s : lang.Styles()) {
        FUZZ_CHECK(s.key.size() <= talvix::StyleEntry::kKeyMax);
        FUZZ_CHECK(s.fontName.size() <= talvix::StyleEntry::kFontNameMax);
        FUZZ_CHECK(s.fontSize.size() <= talvix::StyleEntry::kFontSizeMax);
        FUZZ_CHECK(s.bold.size() <= talvix::StyleEntry::kBoldMax);
        // Every stored style must be found again by its own key, somewhere inside the table, even
        // when keys repeat.
        const int index = lang.FindStyle(s.key);
        FUZZ_CHECK(index >= 0 && index < static_cast<int>(lang.Styles().size()));
        (void)talvix::ReadDecimal(s.fontSize);
    }
    // Runs from -1 to the style count inclusive, so StyleFont also gets one index below and one
    // above the valid range, each with both second arguments 0 and 1.
    for (int i = -1; i <= static_cast<int>(lang.Styles().size()); ++i) {
        (void)lang.StyleFont(i, 0);
        (void)lang.StyleFont(i, 1);
    }
    for (const talvix::CaptionEntry& c : lang.Captions()) {
        FUZZ_CHECK(c.formName.size() <= talvix::CaptionEntry::kFormNameMax);
        FUZZ_CHECK(c.componentName.size() <= talvix::CaptionEntry::kComponentNameMax);
        FUZZ_CHECK(c.text.size() <= talvix::CaptionEntry::kTextMax);
        FUZZ_CHECK(c.styleKey.size() <= talvix::CaptionEntry::kStyleKeyMax);
        const talvix::ComponentRef ref{c.componentName, "TLabel", c.formName, ""};
        const int index = lang.FindCaption(ref);
        // Unlike FindStyle, -1 is accepted: a reference built from the entry's own names need not
        // find that entry.
        FUZZ_CHECK(index >= -1 && index < static_cast<int>(lang.Captions().size()));
        (void)lang.GetText(c.componentName);
        (void)talvix::MLang::UseFor("TButton", c.styleKey);
    }
    return 0;
}
