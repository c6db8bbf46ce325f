/*
 * Checks MLang, which picks a language from the locale, reads a tab-separated caption table and a
 * style table, and answers the lookups the UI uses to set captions, hints and fonts. A caption
 * line holds a form name, a component name, then a text and style-key pair per language. A style
 * line holds a key, a face, a size and a bold flag. The tests pin down field splitting, byte
 * limits, entry caps, the matching of FindCaption, GetText and FindStyle, the font change a style
 * yields, and the per-class choice of what to set.
 */
#include "talvix/settings/MLang.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace talvix {
namespace {

namespace fs = std::filesystem;

using suite_test::TempDir;

// The language is set before parsing because ParseCaptionTable keeps only the chosen language's
// text and style columns.
MLang English(const std::string& captions)
{
    MLang lang;
    lang.SetLanguage(MLang::kEnglish);
    lang.ParseCaptionTable(captions);
    return lang;
}

// ComponentRef takes the class before the form, while this helper takes the form second so that
// most calls can leave the class at TLabel.
ComponentRef Control(std::string_view name, std::string_view form, std::string_view cls = "TLabel",
                     std::string_view ownerOwner = "")
{
    return ComponentRef{name, cls, form, ownerOwner};
}

TEST(MLangLanguage, JapaneseOnlyForAJaLocale)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t expected;
    };
    // Empty variables are skipped like unset ones, so LANG decides when the other two are "". Both
    // the ja_JP values and a bare "ja" give 17.
    const Case cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", 17}, {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", 17},
        {"ja_JP.eucJP", nullptr, "C", 17},     {"", "", "ja", 17},
        {nullptr, nullptr, "en_GB.UTF-8", 9},  {nullptr, nullptr, "fr_FR.UTF-8", 9},  // any other language is English
        {nullptr, nullptr, "de_DE", 9},        {"C", nullptr, "ja_JP.UTF-8", 9},      // LC_ALL rules over LANG
        {nullptr, "en_US", "ja_JP.UTF-8", 9},                                         // LC_MESSAGES rules over LANG
        {nullptr, nullptr, nullptr, 9},        {nullptr, nullptr, "POSIX", 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MLang::LanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(MLangLanguage, SelectLanguageReadsTheEnvironment)
{
    const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    // Copies are taken because the pointers getenv returns may be overwritten by the setenv and
    // unsetenv calls below; saved[] is kept only to tell an unset variable from an empty one.
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "ja_JP.UTF-8", 1);
    MLang lang;
    // SelectLanguage both returns the id and stores it, so LanguageId reflects the last call.
    EXPECT_EQ(lang.SelectLanguage(), 17);
    EXPECT_EQ(lang.LanguageId(), 17);
    ::setenv("LANG", "it_IT.UTF-8", 1);
    EXPECT_EQ(lang.SelectLanguage(), 9);
    // The environment is restored so these values do not leak into later tests in the same
    // process.
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) {
            ::setenv(names[i], keep[i].c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}

TEST(MLangCaptions, ColumnsOfTheChosenLanguageOnly)
{
    // Fields 3 and 4 hold the English text and style key, 5 and 6 a second language, and 7 and 8
    // the Japanese pair. The second line fills only the Japanese pair.
    const std::string table = "frmA\tlblOne\tOne\tSTD\tUn\tSTDF\tイチ\tSTDJ\r\n"
                              "frmA\tlblTwo\t\t\t\t\tニ\tSTDJ\r\n";
    MLang en = English(table);
    ASSERT_EQ(en.Captions().size(), 2u);
    EXPECT_EQ(en.Captions()[0].text, "One");
    EXPECT_EQ(en.Captions()[0].styleKey, "STD");
    // Only the Japanese column is filled: English still uses its own (empty) one.
    EXPECT_EQ(en.Captions()[1].text, "");

    MLang ja;
    ja.SetLanguage(MLang::kJapanese);
    ja.ParseCaptionTable(table);
    EXPECT_EQ(ja.Captions()[0].text, "イチ");
    EXPECT_EQ(ja.Captions()[0].styleKey, "STDJ");
    EXPECT_EQ(ja.Captions()[1].text, "ニ");
}

TEST(MLangCaptions, LineAndFieldRules)
{
    struct Case {
        const char* what;
        std::string table;
        std::size_t entries;
        std::string form;  // of the last entry
        std::string component;
        std::string text;
        std::string style;
    };
    // A field is stored only when a tab or CR ends it, and a line ends at LF. A last field
    // followed directly by LF is therefore lost, and a final line without LF is dropped. A line
    // starting with "$$" is a comment, but an empty line still yields an entry with every field
    // empty.
    const Case cases[] = {
        {"CR LF keeps every field", "frmA\tlblA\tHello\tSTD\r\n", 1, "frmA", "lblA", "Hello", "STD"},
        {"bare LF loses the last field", "frmA\tlblA\tHello\tSTD\n", 1, "frmA", "lblA", "Hello", ""},
        {"bare LF with names only keeps no text", "frmA\tlblA\tHello\n", 1, "frmA", "lblA", "", ""},
        {"final line without LF is not read", "frmA\tlblA\tOne\t\r\nfrmA\tlblB\tTwo\t\r", 1, "frmA", "lblA", "One", ""},
        {"$$ comment is skipped", "$$ frmX\tlblX\tNo\t\r\nfrmA\tlblA\tYes\t\r\n", 1, "frmA", "lblA", "Yes", ""},
        {"a single $ is no comment", "$frm\tlblA\tYes\t\r\n", 1, "$frm", "lblA", "Yes", ""},
        {"an empty line is an entry", "frmA\tlblA\tYes\t\r\n\n", 2, "", "", "", ""},
        {"a CR alone ends a field too", "frmA\rlblA\rYes\r\r\n", 1, "frmA", "lblA", "Yes", ""},
        {"fields past the eighth are ignored", "f\tc\tT\tS\t5\t6\t7\t8\t9\t10\r\n", 1, "f", "c", "T", "S"},
        {"text after the last separator is dropped", "frmA\tlblA\tYes\r\t tail\n", 1, "frmA", "lblA", "Yes", ""},
    };
    // In the tail row, the tab after "Yes\r" closes an empty fourth field, so the style key is
    // empty, and " tail", with no separator after it, is discarded.
    for (const Case& c : cases) {
        MLang lang = English(c.table);
        ASSERT_EQ(lang.Captions().size(), c.entries) << c.what;
        // Only the last entry is checked, which in the empty-line case is the empty entry itself.
        const CaptionEntry& e = lang.Captions().back();
        EXPECT_EQ(e.formName, c.form) << c.what;
        EXPECT_EQ(e.componentName, c.component) << c.what;
        EXPECT_EQ(e.text, c.text) << c.what;
        EXPECT_EQ(e.styleKey, c.style) << c.what;
    }
}

TEST(MLangCaptions, FieldLimitsStoreOverLongFieldsEmpty)
{
    const std::string text199(199, 'a');
    const std::string text200(200, 'b');
    const std::string name99(99, 'n');
    const std::string name100(100, 'm');
    const std::string style19(19, 's');
    const std::string style20(20, 't');
    // Each limit is one byte under a round size: a 99-byte name, a 199-byte text and a 19-byte
    // style key are kept. One byte more stores that field empty, while the line's other fields
    // survive.
    MLang lang = English("frmA\t" + name99 + "\t" + text199 + "\t" + style19 + "\r\n" + name100 + "\tlblB\t" + text200 +
                         "\t" + style20 + "\r\n");
    ASSERT_EQ(lang.Captions().size(), 2u);
    EXPECT_EQ(lang.Captions()[0].componentName, name99);
    EXPECT_EQ(lang.Captions()[0].text, text199);
    EXPECT_EQ(lang.Captions()[0].styleKey, style19);
    // Here the 100-byte name sits in the form column, so the form name is emptied while the
    // component name lblB is kept.
    EXPECT_EQ(lang.Captions()[1].formName, "");
    EXPECT_EQ(lang.Captions()[1].componentName, "lblB");
    EXPECT_EQ(lang.Captions()[1].text, "");
    EXPECT_EQ(lang.Captions()[1].styleKey, "");
}

TEST(MLangCaptions, LimitCountsUtf8Bytes)
{
    // 66 three-byte characters are 198 bytes, 67 are 201.
    std::string fits, tooLong;
    for (int i = 0; i < 66; ++i)
        fits += "あ";
    tooLong = fits + "あ";
    // GetText only looks at lines whose form column is PrgLevel, so these lines act as program
    // texts rather than control captions.
    MLang lang = English("PrgLevel\tA\t" + fits + "\t\r\nPrgLevel\tB\t" + tooLong + "\t\r\n");
    EXPECT_EQ(lang.GetText("A"), fits);
    // 201 bytes is over the 199-byte text limit, so B is stored with an empty text.
    EXPECT_EQ(lang.GetText("B"), "");
}

TEST(MLangCaptions, CapacityIs500Entries)
{
    std::string table;
    // The comment line inserted after K10 is not counted, so K0 to K499 fill the 500 slots and
    // K500 is dropped.
    for (int i = 0; i < 501; ++i) {
        table += "PrgLevel\tK" + std::to_string(i) + "\tT" + std::to_string(i) + "\t\r\n";
        if (i == 10)
            table += "$$ comments do not count\r\n";
    }
    MLang lang = English(table);
    EXPECT_EQ(lang.Captions().size(), 500u);
    EXPECT_EQ(lang.GetText("K499"), "T499");
    EXPECT_EQ(lang.GetText("K500"), "");
}

TEST(MLangCaptions, FindCaptionByOwnerOwnersOwnerOrOwnName)
{
    // The lines cover three ways to match: the control's own form, the form that owns that form,
    // and a line whose form column is the control's own name, whatever its component column says.
    MLang lang = English("frmA\tlblA\tA\t\r\n"
                         "frmHost\tlblB\tB\t\r\n"
                         "pnlC\tanything\tC\t\r\n"
                         "frmA\tlblD\tD1\t\r\n"
                         "frmA\tlblD\tD2\t\r\n");
    EXPECT_EQ(lang.FindCaption(Control("lblA", "frmA")), 0);
    EXPECT_EQ(lang.FindCaption(Control("lblA", "frmOther")), -1);  // another form's control
    EXPECT_EQ(lang.FindCaption(Control("lblB", "frmA", "TLabel", "frmHost")), 1);
    EXPECT_EQ(lang.FindCaption(Control("pnlC", "frmA")), 2);   // the line is named after it
    EXPECT_EQ(lang.FindCaption(Control("lblD", "frmA")), 3);   // the first match wins
    EXPECT_EQ(lang.FindCaption(Control("lbld", "frmA")), -1);  // byte for byte
}

TEST(MLangCaptions, EmptyLineEndsFindCaptionButNotGetText)
{
    // The empty line ends FindCaption's search, so lblB after it is never found, while GetText
    // skips the empty line and still reaches MSG_B.
    MLang lang = English("frmA\tlblA\tBefore\t\r\n"
                         "PrgLevel\tMSG_A\tFirst\t\r\n"
                         "\r\n"
                         "frmA\tlblB\tAfter\t\r\n"
                         "PrgLevel\tMSG_B\tSecond\t\r\n");
    EXPECT_EQ(lang.FindCaption(Control("lblA", "frmA")), 0);
    EXPECT_EQ(lang.FindCaption(Control("lblB", "frmA")), -1);
    EXPECT_EQ(lang.GetText("MSG_A"), "First");
    EXPECT_EQ(lang.GetText("MSG_B"), "Second");
    EXPECT_EQ(lang.GetText("MSG_C"), "");
    // FindCaption finds lblA, but GetText does not, because its form column is frmA, not PrgLevel.
    EXPECT_EQ(lang.GetText("lblA"), "");  // only program-text lines count
}

TEST(MLangStyles, FirstLineIsAHeadingAndNeverApplied)
{
    MLang lang;
    // The first line is stored as entry 0 but only serves as a heading. A "$$" line is skipped,
    // while "$$" as a field value means leave that property unchanged. Fields after the fourth are
    // ignored.
    lang.ParseStyleTable("HEAD\tFace\t12\ttrue\r\n"
                         "BIG\tSans\t14\tTRUE\tignored\r\n"
                         "$$ a comment\r\n"
                         "KEEP\t$$\t$$\t$$\r\n"
                         "THIN\tSerif\t 9\tno\r\n");
    ASSERT_EQ(lang.Styles().size(), 4u);
    EXPECT_EQ(lang.FindStyle("HEAD"), 0);
    EXPECT_EQ(lang.FindStyle("BIG"), 1);
    EXPECT_EQ(lang.FindStyle("THIN"), 3);
    // An unknown key gives 0, the heading, so applying its style changes nothing.
    EXPECT_EQ(lang.FindStyle("none"), 0);

    const FontChange heading = lang.StyleFont(lang.FindStyle("HEAD"), 0);
    EXPECT_FALSE(heading.setFace || heading.setSize || heading.setBold);

    const FontChange big = lang.StyleFont(1, 0);
    EXPECT_TRUE(big.setFace);
    EXPECT_EQ(big.face, "Sans");
    // With the default English language, the ANSI charset comes with the face.
    EXPECT_EQ(big.charset, MLang::kCharsetAnsi);
    EXPECT_TRUE(big.setSize);
    EXPECT_EQ(big.size, 14);
    EXPECT_TRUE(big.setBold);
    // Bold matches "true" without regard to case; any other value, such as "no", sets bold off, as
    // the THIN style shows.
    EXPECT_TRUE(big.bold);

    const FontChange keep = lang.StyleFont(2, 1);
    EXPECT_FALSE(keep.setFace || keep.setSize || keep.setBold);

    const FontChange thin = lang.StyleFont(3, 1);  // 120 dpi: one point less
    // " 9" reads as 9, and with large fonts on it is taken one point lower, giving 8.
    EXPECT_EQ(thin.size, 8);
    EXPECT_TRUE(thin.setBold);
    EXPECT_FALSE(thin.bold);
    // Index 4 is past the four stored styles and yields an empty change.
    EXPECT_FALSE(lang.StyleFont(4, 0).setFace);  // out of range
}

TEST(MLangStyles, JapaneseFacesGetTheShiftJisCharset)
{
    MLang lang;
    lang.SetLanguage(MLang::kJapanese);
    lang.ParseStyleTable("HEAD\t\t\t\r\nJ\tIPAGothic\t9\t$$\r\n");
    EXPECT_EQ(lang.StyleFont(1, 0).charset, MLang::kCharsetShiftJis);
}

TEST(MLangStyles, EmptyKeyFindsAnEmptyLineUnlessItIsFirst)
{
    MLang lang;
    // After the heading, the bare LF line becomes a style with an empty key. Its fields are empty
    // rather than "$$", so they set an empty face and a size of 0.
    lang.ParseStyleTable("HEAD\t$$\t$$\t$$\r\n\n");
    const int index = lang.FindStyle("");
    EXPECT_EQ(index, 1);
    const FontChange change = lang.StyleFont(index, 0);
    EXPECT_TRUE(change.setFace);
    EXPECT_EQ(change.face, "");
    EXPECT_TRUE(change.setSize);
    // ApplyFont in CaptionForm skips sizes of 0 or less, so this size never reaches a widget.
    EXPECT_EQ(change.size, 0);

    MLang first;
    // When the empty line comes first it becomes the heading, so the lookup yields 0 and no
    // change.
    first.ParseStyleTable("\nHEAD\t$$\t$$\t$$\r\n");
    EXPECT_EQ(first.FindStyle(""), 0);  // the heading line is never a style
}

TEST(MLangStyles, StyleFieldLimits)
{
    MLang lang;
    // The first style line keeps a 19-byte key and a 59-byte face. The second line's key and face
    // are each one byte longer, and every field of that line comes back empty.
    lang.ParseStyleTable("HEAD\r\n" + std::string(19, 'k') + "\t" + std::string(59, 'f') + "\t10\ttrue\r\n" +
                         std::string(20, 'k') + "\t" + std::string(60, 'f') + "\t100\tfalse!\r\n");
    ASSERT_EQ(lang.Styles().size(), 3u);
    EXPECT_EQ(lang.Styles()[1].key, std::string(19, 'k'));
    EXPECT_EQ(lang.Styles()[1].fontName, std::string(59, 'f'));
    EXPECT_EQ(lang.Styles()[1].fontSize, "10");
    EXPECT_EQ(lang.Styles()[2].key, "");
    EXPECT_EQ(lang.Styles()[2].fontName, "");
    EXPECT_EQ(lang.Styles()[2].fontSize, "");
    EXPECT_EQ(lang.Styles()[2].bold, "");
}

TEST(MLangStyles, CapacityIs50Entries)
{
    std::string table;
    // Every line uses "$$", so only the keys matter. The heading S0 counts toward the 50, so S0 to
    // S49 are kept.
    for (int i = 0; i < 60; ++i)
        table += "S" + std::to_string(i) + "\t$$\t$$\t$$\r\n";
    MLang lang;
    lang.ParseStyleTable(table);
    EXPECT_EQ(lang.Styles().size(), 50u);
    EXPECT_EQ(lang.FindStyle("S49"), 49);
    // S50 to S59 are dropped, and a missing key returns 0 like any other unknown one.
    EXPECT_EQ(lang.FindStyle("S50"), 0);
}

TEST(MLangStyles, ReadDecimalLikeTheSizeField)
{
    // ReadDecimal skips leading spaces, takes one sign, reads digits up to the first non-digit,
    // and gives 0 when no digit follows.
    const std::pair<const char*, int> cases[] = {{"9", 9},  {" 9", 9}, {"+8", 8}, {"-2", -2}, {"1x", 1},
                                                 {"x1", 0}, {"", 0},   {"  ", 0}, {"-", 0},   {"99", 99}};
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ReadDecimal(text), value) << "'" << text << "'";
    }
    EXPECT_EQ(ReadDecimal(std::string(40, '9')), 2147483647);  // saturates, no overflow
}

TEST(MLangStyles, LargeFontsAbove108Dpi)
{
    // Large fonts switch on strictly above 108 dpi: 96 and 108 give 0, while 109 and 120 give 1.
    EXPECT_EQ(MLang::LargeFontsFor(96), 0);
    EXPECT_EQ(MLang::LargeFontsFor(108), 0);
    EXPECT_EQ(MLang::LargeFontsFor(109), 1);
    EXPECT_EQ(MLang::LargeFontsFor(120), 1);
}

TEST(MLangDispatch, ActionByClass)
{
    struct Case {
        const char* cls;
        const char* style;
        CaptionUse use;
    };
    // The three flags are set caption, set hint and apply style. Menu items get only a caption,
    // and tool buttons and buttons with HINT get only a hint. A tool button with STD gets a
    // caption. Labels, check boxes, radio groups and tab sheets get caption and style; edits,
    // combos and grids get only the style. Panels, forms and unknown classes get nothing, and
    // classes match byte for byte, so "tlabel" gets nothing.
    const Case cases[] = {
        {"TMenuItem", "STD", {true, false, false}},    {"TMenuItem", "HINT", {true, false, false}},
        {"TToolButton", "HINT", {false, true, false}}, {"TToolButton", "STD", {true, false, false}},
        {"TButton", "HINT", {false, true, false}},     {"TBitBtn", "STD", {true, false, true}},
        {"TLabel", "STD", {true, false, true}},        {"TLabel", "HINT", {true, false, true}},
        {"TRadioGroup", "", {true, false, true}},      {"TTabSheet", "", {true, false, true}},
        {"TCheckBox", "", {true, false, true}},        {"TComboBox", "STD", {false, false, true}},
        {"TStringGrid", "STD", {false, false, true}},  {"TEdit", "STD", {false, false, true}},
        {"TPanel", "STD", {false, false, false}},      {"TStaticText", "STD", {false, false, false}},
        {"TForm", "STD", {false, false, false}},       {"tlabel", "STD", {false, false, false}},
    };
    for (const Case& c : cases) {
        const CaptionUse use = MLang::UseFor(c.cls, c.style);
        EXPECT_EQ(use.setCaption, c.use.setCaption) << c.cls << " " << c.style;
        EXPECT_EQ(use.setHint, c.use.setHint) << c.cls << " " << c.style;
        EXPECT_EQ(use.applyStyle, c.use.applyStyle) << c.cls << " " << c.style;
    }
}

TEST(MLangFiles, LoadReplacesTablesAndAMissingFileLeavesThem)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    MLang lang;
    lang.SetLanguage(MLang::kEnglish);
    // Write returns the full path of the file it created in the temporary folder.
    const std::string cpt = dir.Write("tv10.cpt", "PrgLevel\tTI_MAIN\tTalvix\t\r\n");
    const std::string sty = dir.Write("tv10.sty", "HEAD\t\t\t\r\nSTD\tSans\t9\ttrue\r\n");
    EXPECT_TRUE(lang.LoadCaptionTable(cpt));
    EXPECT_TRUE(lang.LoadStyleTable(sty));
    EXPECT_EQ(lang.GetText("TI_MAIN"), "Talvix");
    EXPECT_EQ(lang.FindStyle("STD"), 1);

    // A failed load returns false and keeps the tables already loaded, as the lookups after it
    // show.
    EXPECT_FALSE(lang.LoadCaptionTable(dir.path() + "/missing.cpt"));
    EXPECT_FALSE(lang.LoadStyleTable(dir.path()));  // a folder is no table
    EXPECT_EQ(lang.GetText("TI_MAIN"), "Talvix");
    EXPECT_EQ(lang.FindStyle("STD"), 1);

    // Rewriting the same file and loading it again replaces the whole caption table rather than
    // adding to it.
    dir.Write("tv10.cpt", "PrgLevel\tTI_OTHER\tOther\t\r\n");
    EXPECT_TRUE(lang.LoadCaptionTable(cpt));
    EXPECT_EQ(lang.GetText("TI_MAIN"), "");
    EXPECT_EQ(lang.GetText("TI_OTHER"), "Other");
}

TEST(MLangFiles, NewObjectHasEmptyTables)
{
    MLang lang;
    EXPECT_TRUE(lang.Captions().empty());
    EXPECT_TRUE(lang.Styles().empty());
    EXPECT_EQ(lang.GetText("TI_MAIN"), "");
    EXPECT_EQ(lang.FindCaption(Control("lblA", "frmA")), -1);
    // Even with no styles at all, FindStyle returns 0, its result for a key it cannot find.
    EXPECT_EQ(lang.FindStyle("STD"), 0);
}

TEST(MLangFiles, BinaryGarbageDoesNotCrash)
{
    std::string junk;
    // The fixed formula gives the same bytes on every run, and since 131 is odd, every run of 256
    // steps covers all byte values.
    for (int i = 0; i < 5000; ++i)
        junk += static_cast<char>((i * 131 + 7) % 256);
    MLang lang;
    lang.ParseCaptionTable(junk);
    lang.ParseStyleTable(junk);
    // The only checks are that parsing returns and that both caps hold.
    EXPECT_LE(lang.Captions().size(), MLang::kMaxCaptions);
    EXPECT_LE(lang.Styles().size(), MLang::kMaxStyles);
}

}  // namespace
}  // namespace talvix
