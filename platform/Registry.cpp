/*
 * Keeps registry-style keys and values in a REGEDIT4-format text file, editing it line by line so
 * that untouched lines, stray text and line ends survive a rewrite. Document::Parse splits the
 * text into Entry objects (header, section, value, or other lines kept verbatim); the *In helpers
 * edit that list; Document::Text joins the raw lines again. Writers normalize the key first, and
 * most of them load the file without the lock to see whether anything would change. Only then do
 * they run the same edit inside Change, which rereads, edits and rewrites the file under
 * AtomicFile::Update with a ".lock" file beside it.
 */
#include "platform/Registry.h"

#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr const char* kHeader = "REGEDIT4";
// Hex data is wrapped when the next byte's text would take the current line past this many
// characters.
constexpr size_t kWrapColumn = 77;

std::string Trim(const std::string& s)
{
    return std::string(TrimBlanks(s));
}

// Value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Case-insensitive test for prefix at s[pos]; false when s ends before the prefix does.
bool StartsWithNoCase(const std::string& s, size_t pos, const char* prefix)
{
    for (size_t i = 0; prefix[i] != '\0'; ++i)
        if (pos + i >= s.size() || AsciiLower(s[pos + i]) != AsciiLower(prefix[i]))
            return false;
    return true;
}

// A key path without surrounding backslashes; empty when it is not usable
// (empty, an empty component, or control characters).
std::string NormalKey(const std::string& key)
{
    size_t b = 0, e = key.size();
    while (b < e && key[b] == '\\')
        ++b;
    while (e > b && key[e - 1] == '\\')
        --e;
    std::string out = key.substr(b, e - b);
    // Two backslashes in a row mean an empty component, and a key made only of backslashes trims
    // to empty; both are refused.
    if (out.empty() || out.find("\\\\") != std::string::npos)
        return {};
    for (unsigned char c : out)
        if (c < 0x20 || c == 0x7f)
            return {};
    return out;
}

// True when `key` is `parent` or lies below it.
bool IsAtOrBelow(const std::string& key, const std::string& parent)
{
    if (key.size() < parent.size())
        return false;
    if (!EqualsNoCase(key.substr(0, parent.size()), parent))
        return false;
    // The check on the next character keeps a mere text prefix from counting: "Software\X" lies
    // below "Software", while "SoftwareX" does not.
    return key.size() == parent.size() || key[parent.size()] == '\\';
}

// One logical line of the file (a value may span several physical lines).
struct Entry {
    enum Kind { Other, Header, Section, Value };
    Kind kind = Other;
    std::vector<std::string> raw;   // the physical lines, without line ends
    std::vector<std::string> ends;  // their own ends as read ("" for new lines and a last line without one)
    std::string key;                // Section: its path; Value: the path of its section
    bool live = true;               // Section: false for "[-...]" or an unusable path
    std::string name;               // Value
    RegValue value;                 // Value

    // Only a one-line Other entry can be blank; header, section and value lines never are.
    bool IsBlank() const { return kind == Other && raw.size() == 1 && Trim(raw[0]).empty(); }
};

// Reads a quoted text starting at s[pos] == '"'; on success pos is past the closing quote.
bool ParseQuoted(const std::string& s, size_t& pos, std::string& out)
{
    // Only a backslash before a quote or another backslash is an escape; one before anything else
    // stays literal. Without a closing quote the parse fails and pos is left untouched.
    out.clear();
    if (pos >= s.size() || s[pos] != '"')
        return false;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
            out += s[i + 1];
            ++i;
            continue;
        }
        out += c;
    }
    return false;
}

bool OnlyBlanksFrom(const std::string& s, size_t pos)
{
    for (; pos < s.size(); ++pos)
        if (!IsBlank(s[pos]))
            return false;
    return true;
}

// Comma-separated hexadecimal bytes ("01,a2, ff"); a trailing comma is allowed.
bool ParseHexBytes(const std::string& s, std::vector<uint8_t>& out)
{
    out.clear();
    size_t i = 0;
    for (;;) {
        // Blank or empty input gives zero bytes and succeeds; "1, 0a," gives the bytes 01 and 0a.
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        if (i == s.size())
            return true;
        int value = 0, digits = 0;
        while (i < s.size() && HexDigit(s[i]) >= 0) {
            value = value * 16 + HexDigit(s[i]);
            // A third digit in one byte fails, which also keeps each value within 0..255; "123" is
            // refused.
            if (++digits > 2)
                return false;
            ++i;
        }
        if (digits == 0)
            return false;
        out.push_back(static_cast<uint8_t>(value));
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        if (i == s.size())
            return true;
        // Bytes must be separated by commas: "01 02" fails.
        if (s[i] != ',')
            return false;
        ++i;
    }
}

// The data part of a value line (after "="), joined over continuation lines.
bool ParseData(const std::string& data, RegValue& value)
{
    value = RegValue{};
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        std::string text;
        if (!ParseQuoted(data, pos, text) || !OnlyBlanksFrom(data, pos))
            return false;
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
        return true;
    }
    // One to eight digits, stored low byte first: "dword:ff" gives the bytes ff 00 00 00. More
    // than eight digits fails, so the number always fits in 32 bits.
    if (StartsWithNoCase(data, 0, "dword:")) {
        const std::string digits = Trim(data.substr(6));
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t n = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0)
                return false;
            n = n * 16 + static_cast<uint32_t>(d);
        }
        value.type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            value.data.push_back(static_cast<uint8_t>(n >> (8 * i)));
        return true;
    }
    // Plain "hex:" means REG_BINARY; "hex(N):" takes N, one to eight hex digits, as the type, so
    // "hex(7):41,00" stores type 7 with the bytes 41 00.
    if (StartsWithNoCase(data, 0, "hex")) {
        size_t pos = 3;
        uint32_t type = REG_BINARY;
        if (pos < data.size() && data[pos] == '(') {
            const size_t close = data.find(')', pos);
            if (close == std::string::npos || close == pos + 1 || close - pos - 1 > 8)
                return false;
            type = 0;
            for (size_t i = pos + 1; i < close; ++i) {
                const int d = HexDigit(data[i]);
                if (d < 0)
                    return false;
                type = type * 16 + static_cast<uint32_t>(d);
            }
            pos = close + 1;
        }
        if (pos >= data.size() || data[pos] != ':')
            return false;
        value.type = type;
        return ParseHexBytes(data.substr(pos + 1), value.data);
    }
    return false;
}

// A value line: "Name"=data or @=data. `joined` is the line with its
// continuation lines already appended.
bool ParseValueLine(const std::string& joined, std::string& name, RegValue& value)
{
    // "@" names the default value, stored with an empty name; blanks are allowed on both sides of
    // "=".
    const std::string line = Trim(joined);
    size_t pos = 0;
    if (!line.empty() && line[0] == '@') {
        name.clear();
        pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
        return false;
    }
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    return ParseData(line.substr(pos), value);
}

bool EndsWithBackslash(const std::string& line)
{
    // Blanks after the continuation backslash are tolerated.
    const std::string t = Trim(line);
    return !t.empty() && t.back() == '\\';
}

struct Document {
    std::vector<Entry> entries;
    // Line end for lines that have none of their own: "\n" for a new or empty file, switched to CR
    // LF by Parse when the first line ends in CR.
    std::string eol = "\n";

    void Parse(const std::string& text);
    std::string Text() const;
    const Entry* Find(const std::string& key, const std::string& name) const;
    bool KeyExists(const std::string& key) const;
    int LastSectionOf(const std::string& key) const;
    void AppendSection(const std::string& key);
    void InsertIntoSection(int section, Entry entry);
};

void Document::Parse(const std::string& text)
{
    std::vector<std::string> lines;
    std::vector<std::string> lineEnds;
    size_t start = 0;
    bool sawEol = false;
    // A text ending in LF yields no empty last line, because the loop stops once start reaches the
    // end; "a\nb" gives "a" with end "\n" and "b" with end "".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Every CR before the LF belongs to the line end: a line that ends
        // in CR CR (an editor that added one to a CR LF file) is the same line.
        std::string lineEnd = end != std::string::npos ? "\n" : "";
        if (!line.empty() && line.back() == '\r') {
            size_t crs = 0;
            while (!line.empty() && line.back() == '\r') {
                line.pop_back();
                ++crs;
            }
            // Only the first line decides, since sawEol turns true after it; a file whose first
            // line ends in LF alone keeps "\n" even if later lines end in CR LF.
            if (!sawEol)
                eol = "\r\n";
            // One CR: written back as CR LF, byte for byte (also for a CR at
            // the very end of the file). More than one: a stray CR an editor
            // added; the line is written back with the file's own line end.
            lineEnd = crs == 1 ? "\r\n" : "";
        }
        if (end != std::string::npos)
            sawEol = true;
        lines.push_back(std::move(line));
        lineEnds.push_back(std::move(lineEnd));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A fixed three-byte prefix on the first line is removed before lines are classified, so it is
    // not written back.
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        lines[0].erase(0, 3);

    std::string currentKey;
    bool inLiveSection = false;
    bool seenSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Entry e;
        e.raw.push_back(lines[i]);
        e.ends.push_back(lineEnds[i]);
        const std::string t = Trim(lines[i]);
        // A header counts only before the first section line; the same text later is kept as an
        // Other line.
        if (!seenSection && (t == kHeader || t == "Windows Registry Editor Version 5.00")) {
            e.kind = Entry::Header;
        } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            seenSection = true;
            e.kind = Entry::Section;
            const std::string inner = t.substr(1, t.size() - 2);
            e.key = NormalKey(inner);
            // A "[-Key]" line records its key but is not live, so the value lines under it stay
            // Other entries that lookups ignore.
            e.live = !e.key.empty() && inner[0] != '-';
            currentKey = e.key;
            inLiveSection = e.live;
        } else if (!t.empty() && (t[0] == '"' || t[0] == '@')) {
            // Gather continuation lines of a hexadecimal value.
            std::string joined = lines[i];
            const size_t eq = joined.find('=');
            bool isHex = false;
            if (eq != std::string::npos) {
                const std::string data = Trim(joined.substr(eq + 1));
                // Only hex data may continue onto further lines; strings and dwords always occupy
                // one line.
                isHex = StartsWithNoCase(data, 0, "hex");
            }
            size_t last = i;
            if (isHex) {
                // Each trailing backslash is dropped and the next line appended trimmed, so a
                // value ending in "01,\" followed by "  02" joins to "...=hex:01,02". The physical
                // lines go into raw, so an unchanged value is written back as read.
                while (EndsWithBackslash(joined) && last + 1 < lines.size()) {
                    std::string head = Trim(joined);
                    head.pop_back();
                    joined = head + Trim(lines[last + 1]);
                    ++last;
                    e.raw.push_back(lines[last]);
                    e.ends.push_back(lineEnds[last]);
                }
            }
            // A value line in a dead section, or one that does not parse, stays an Other entry; i
            // skips the continuation lines only on success.
            if (inLiveSection && ParseValueLine(joined, e.name, e.value)) {
                e.kind = Entry::Value;
                e.key = currentKey;
                i = last;
            } else {
                // Not understood: keep the first line alone; the following
                // lines get their own chance.
                e.raw.resize(1);
                e.ends.resize(1);
            }
        }
        entries.push_back(std::move(e));
    }
}

std::string Document::Text() const
{
    std::string out;
    // A line that is kept ends as it did (a CR left before its CR LF stays
    // part of it); new lines and a last line without an end get the file's.
    for (const Entry& e : entries)
        for (size_t i = 0; i < e.raw.size(); ++i) {
            out += e.raw[i];
            out += i < e.ends.size() && !e.ends[i].empty() ? e.ends[i] : eol;
        }
    return out;
}

// Keys and names compare case-insensitively, and the empty name is the default value.
const Entry* Document::Find(const std::string& key, const std::string& name) const
{
    const Entry* found = nullptr;
    for (const Entry& e : entries)
        if (e.kind == Entry::Value && EqualsNoCase(e.key, key) && EqualsNoCase(e.name, name))
            found = &e;  // a later line wins, as on import
    return found;
}

// A key exists when some live section is that key or lies below it, so a lone "[A\B]" makes "A"
// exist too.
bool Document::KeyExists(const std::string& key) const
{
    for (const Entry& e : entries)
        if (e.kind == Entry::Section && e.live && IsAtOrBelow(e.key, key))
            return true;
    return false;
}

// Index of the last live section line for exactly this key, or -1 when there is none.
int Document::LastSectionOf(const std::string& key) const
{
    int found = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == Entry::Section && entries[i].live && EqualsNoCase(entries[i].key, key))
            found = static_cast<int>(i);
    return found;
}

void Document::AppendSection(const std::string& key)
{
    bool hasHeader = false;
    for (const Entry& e : entries)
        if (e.kind == Entry::Header)
            hasHeader = true;
    // A file without a header gets "REGEDIT4" and a blank line inserted at the very top, before
    // any existing lines.
    if (!hasHeader) {
        Entry header;
        header.kind = Entry::Header;
        header.raw.push_back(kHeader);
        entries.insert(entries.begin(), std::move(header));
        Entry blank;
        blank.raw.push_back("");
        entries.insert(entries.begin() + 1, std::move(blank));
    }
    // Trailing blank lines are cut to one before the new section.
    while (entries.size() >= 2 && entries.back().IsBlank() && entries[entries.size() - 2].IsBlank())
        entries.pop_back();
    // One blank line then separates the new section from what precedes it; an empty document ends
    // up as header, blank line, section.
    if (!entries.empty() && !entries.back().IsBlank()) {
        Entry blank;
        blank.raw.push_back("");
        entries.push_back(std::move(blank));
    }
    Entry section;
    section.kind = Entry::Section;
    section.key = key;
    // The section line is written from the normalized key, and live keeps its default of true.
    section.raw.push_back("[" + key + "]");
    entries.push_back(std::move(section));
}

void Document::InsertIntoSection(int section, Entry entry)
{
    // After the last line of the section that is not blank.
    size_t at = static_cast<size_t>(section) + 1;
    size_t end = at;
    // Example: with the section at 3, a value at 4, a blank at 5 and the next section at 6, at
    // becomes 5, so the new value lands before the blank line and the gap before the next section
    // stays.
    while (end < entries.size() && entries[end].kind != Entry::Section) {
        if (!entries[end].IsBlank())
            at = end + 1;
        ++end;
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

std::string QuoteText(const std::string& text)
{
    // Escapes only quotes and backslashes, matching what ParseQuoted undoes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool PrintableText(const std::vector<uint8_t>& data, size_t size)
{
    // Checks the first size bytes for control characters; bytes at 0x80 and above pass.
    for (size_t i = 0; i < size; ++i)
        if (data[i] < 0x20 || data[i] == 0x7f)
            return false;
    return true;
}

// The physical lines of a value in the layout regedit writes.
std::vector<std::string> FormatValue(const std::string& name, const RegValue& value)
{
    const std::string head = (name.empty() ? std::string("@") : QuoteText(name)) + "=";
    static const char digits[] = "0123456789abcdef";
    const auto& d = value.data;
    // The number read by GetU32 is written as eight lowercase hex digits with leading zeros kept:
    // 255 gives "dword:000000ff".
    if (value.type == REG_DWORD && d.size() == 4) {
        const uint32_t n = GetU32(d.data());
        std::string hex = "dword:";
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += digits[(n >> shift) & 0xf];
        return {head + hex};
    }
    // A string is written quoted only when it ends in exactly one place with a zero byte and holds
    // no control characters before it; an embedded newline or zero falls through to the hex form
    // with its type in parentheses.
    if (value.type == REG_SZ && !d.empty() && d.back() == 0 && PrintableText(d, d.size() - 1))
        return {head + QuoteText(std::string(d.begin(), d.end() - 1))};

    std::string kind = "hex";
    if (value.type != REG_BINARY) {
        kind += "(";
        bool started = false;
        // The type is written without leading zeros but with at least one digit: type 0 gives
        // "hex(0)", type 0x20 gives "hex(20)".
        for (int shift = 28; shift >= 0; shift -= 4) {
            const uint32_t digit = (value.type >> shift) & 0xf;
            if (digit != 0 || started || shift == 0) {
                kind += digits[digit];
                started = true;
            }
        }
        kind += ")";
    }
    std::vector<std::string> lines;
    std::string line = head + kind + ":";
    for (size_t i = 0; i < d.size(); ++i) {
        std::string byte = {digits[d[i] >> 4], digits[d[i] & 0xf]};
        if (i + 1 < d.size())
            byte += ',';
        // Lines break only after a comma, so a byte is never split; continuation lines start with
        // two spaces, which Parse trims away.
        if (line.size() + byte.size() > kWrapColumn && line.back() == ',') {
            lines.push_back(line + "\\");
            line = "  ";
        }
        line += byte;
    }
    lines.push_back(line);
    return lines;
}

bool ValidName(const std::string& name)
{
    // CR, LF and zero bytes cannot be written into one quoted line, so names holding them are
    // refused; quotes and backslashes are escaped by QuoteText.
    for (unsigned char c : name)
        if (c == '\r' || c == '\n' || c == 0)
            return false;
    return true;
}

bool Load(const std::string& path, Document& doc)
{
    std::string text;
    // Only a failed read is an error; a missing file goes on to parse whatever Read left in text,
    // which starts empty here.
    if (AtomicFile::Read(path, text, Registry::kMaxBytes) == AtomicFile::ReadResult::Failed)
        return false;
    doc.Parse(text);
    return true;
}

// Runs `change` on the document under the lock and writes it back when it says so.
bool Change(const std::string& path, const std::function<AtomicFile::Edit(Document&)>& change)
{
    // The edit runs on the text as read under the lock, not on any earlier load, so changes
    // another writer made meanwhile are kept; the text is replaced only when the edit returns
    // Write.
    return AtomicFile::Update(
        path, path + ".lock",
        [&](std::string& text) {
            Document doc;
            doc.Parse(text);
            const AtomicFile::Edit result = change(doc);
            if (result == AtomicFile::Edit::Write)
                text = doc.Text();
            return result;
        },
        true, Registry::kMaxBytes);
}

// Document-level forms of the changes; keys are already normal.
AtomicFile::Edit CreateKeyIn(Document& doc, const std::string& k)
{
    if (doc.KeyExists(k))
        return AtomicFile::Edit::Keep;
    doc.AppendSection(k);
    return AtomicFile::Edit::Write;
}

AtomicFile::Edit DeleteKeyIn(Document& doc, const std::string& k)
{
    // A removed section takes every line up to the next section header.
    std::vector<Entry> kept;
    // Subkey sections are dropped too, since IsAtOrBelow matches them; lines before the first
    // section are never dropped.
    bool dropping = false, changed = false;
    for (Entry& e : doc.entries) {
        if (e.kind == Entry::Section)
            dropping = IsAtOrBelow(e.key, k);
        if (dropping)
            changed = true;
        else
            kept.push_back(std::move(e));
    }
    doc.entries = std::move(kept);
    return changed ? AtomicFile::Edit::Write : AtomicFile::Edit::Keep;
}

AtomicFile::Edit SetValueIn(Document& doc, const std::string& k, const std::string& name, const RegValue& value)
{
    Entry entry;
    entry.kind = Entry::Value;
    entry.key = k;
    entry.name = name;
    entry.value = value;
    entry.raw = FormatValue(name, value);
    // Replace the line that is read now; drop earlier duplicates.
    int last = -1;
    for (size_t i = 0; i < doc.entries.size(); ++i) {
        const Entry& e = doc.entries[i];
        if (e.kind == Entry::Value && EqualsNoCase(e.key, k) && EqualsNoCase(e.name, name))
            last = static_cast<int>(i);
    }
    if (last >= 0) {
        // The new line keeps the key spelling of the line it replaces, so the section's case in
        // the file is unchanged.
        entry.key = doc.entries[static_cast<size_t>(last)].key;
        doc.entries[static_cast<size_t>(last)] = std::move(entry);
        // Walking backwards from last means each erase shifts only entries already visited, so the
        // indices still to visit stay valid.
        for (size_t i = static_cast<size_t>(last); i-- > 0;) {
            const Entry& e = doc.entries[i];
            if (e.kind == Entry::Value && EqualsNoCase(e.key, k) && EqualsNoCase(e.name, name))
                doc.entries.erase(doc.entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return AtomicFile::Edit::Write;
    }
    // With no such value yet, it goes into the last live section for the key, or into a new
    // section appended at the end.
    int section = doc.LastSectionOf(k);
    if (section < 0) {
        doc.AppendSection(k);
        section = static_cast<int>(doc.entries.size()) - 1;
    }
    doc.InsertIntoSection(section, std::move(entry));
    return AtomicFile::Edit::Write;
}

AtomicFile::Edit DeleteValueIn(Document& doc, const std::string& k, const std::string& name)
{
    const size_t before = doc.entries.size();
    // Removes every line for this name, duplicates included.
    std::erase_if(doc.entries, [&](const Entry& e) {
        return e.kind == Entry::Value && EqualsNoCase(e.key, k) && EqualsNoCase(e.name, name);
    });
    return doc.entries.size() == before ? AtomicFile::Edit::Keep : AtomicFile::Edit::Write;
}

// One change whose key is already normal.
AtomicFile::Edit ApplyChange(Document& doc, const RegChange& change)
{
    switch (change.kind) {
    case RegChange::Kind::CreateKey:
        return CreateKeyIn(doc, change.key);
    case RegChange::Kind::DeleteKey:
        return DeleteKeyIn(doc, change.key);
    case RegChange::Kind::SetValue:
        return SetValueIn(doc, change.key, change.name, change.value);
    case RegChange::Kind::DeleteValue:
        return DeleteValueIn(doc, change.key, change.name);
    }
    // Reached only for a kind outside the enumeration.
    return AtomicFile::Edit::Keep;
}

// All changes in order; Write when any of them altered the document.
AtomicFile::Edit ApplyAll(Document& doc, const std::vector<RegChange>& changes)
{
    bool changed = false;
    for (const RegChange& change : changes)
        changed = ApplyChange(doc, change) == AtomicFile::Edit::Write || changed;
    return changed ? AtomicFile::Edit::Write : AtomicFile::Edit::Keep;
}

RegValue DwordValue(uint32_t value)
{
    RegValue v;
    v.type = REG_DWORD;
    AppendU32(v.data, value);
    return v;
}

RegValue StringValue(const std::string& value)
{
    RegValue v;
    v.type = REG_SZ;
    v.data.assign(value.begin(), value.end());
    v.data.push_back(0);
    return v;
}

}  // namespace

RegChange RegChange::CreateKey(std::string key)
{
    return RegChange{Kind::CreateKey, std::move(key), {}, {}};
}

RegChange RegChange::DeleteKey(std::string key)
{
    return RegChange{Kind::DeleteKey, std::move(key), {}, {}};
}

RegChange RegChange::SetValue(std::string key, std::string name, RegValue value)
{
    return RegChange{Kind::SetValue, std::move(key), std::move(name), std::move(value)};
}

RegChange RegChange::SetDword(std::string key, std::string name, uint32_t value)
{
    return SetValue(std::move(key), std::move(name), DwordValue(value));
}

RegChange RegChange::SetString(std::string key, std::string name, const std::string& value)
{
    return SetValue(std::move(key), std::move(name), StringValue(value));
}

RegChange RegChange::DeleteValue(std::string key, std::string name)
{
    return RegChange{Kind::DeleteValue, std::move(key), std::move(name), {}};
}

// An empty path selects DefaultPath when the object is built; the path then stays fixed.
Registry::Registry(std::string path) : path_(path.empty() ? DefaultPath() : std::move(path)) {}

std::string Registry::DefaultPath()
{
    // MARLO_REGISTRY, when set and not empty, names the file directly.
    const char* over = std::getenv("MARLO_REGISTRY");
    if (over != nullptr && over[0] != '\0')
        return over;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        // Unlike ConfigFolder, a missing HOME falls back to the current folder, giving
        // "./.config/marlo/machine.reg".
        base = std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.config";
    }
    return base + "/marlo/machine.reg";
}

bool Registry::CreateKey(const std::string& key)
{
    const std::string k = NormalKey(key);
    if (k.empty())
        return false;
    Document now;
    if (!Load(path_, now))
        return false;
    if (now.KeyExists(k))
        return true;  // nothing to change: no lock, no rewrite
    // CreateKeyIn checks again under the lock, because another writer may have added the key since
    // the load above.
    return Change(path_, [&](Document& doc) { return CreateKeyIn(doc, k); });
}

bool Registry::KeyExists(const std::string& key) const
{
    const std::string k = NormalKey(key);
    Document doc;
    // False both for a key that is not there and for a file that cannot be read.
    return !k.empty() && Load(path_, doc) && doc.KeyExists(k);
}

bool Registry::DeleteKey(const std::string& key)
{
    const std::string k = NormalKey(key);
    if (k.empty())
        return false;
    Document now;
    if (!Load(path_, now))
        return false;
    if (!now.KeyExists(k))
        return true;  // nothing to remove: no lock, no rewrite
    return Change(path_, [&](Document& doc) { return DeleteKeyIn(doc, k); });
}

bool Registry::SetValue(const std::string& key, const std::string& name, const RegValue& value)
{
    const std::string k = NormalKey(key);
    if (k.empty() || !ValidName(name))
        return false;
    // There is no unlocked pre-check here: SetValueIn always returns Write, so the file is
    // rewritten even when it already holds the same value.
    return Change(path_, [&](Document& doc) { return SetValueIn(doc, k, name, value); });
}

bool Registry::SetDword(const std::string& key, const std::string& name, uint32_t value)
{
    return SetValue(key, name, DwordValue(value));
}

bool Registry::SetString(const std::string& key, const std::string& name, const std::string& value)
{
    return SetValue(key, name, StringValue(value));
}

bool Registry::Apply(const std::vector<RegChange>& changes)
{
    // Keys are normalized on a copy, and one bad key, or bad name in a SetValue, rejects the whole
    // batch before the file is read.
    std::vector<RegChange> normal = changes;
    for (RegChange& change : normal) {
        change.key = NormalKey(change.key);
        if (change.key.empty() || (change.kind == RegChange::Kind::SetValue && !ValidName(change.name)))
            return false;
    }
    Document now;
    if (!Load(path_, now))
        return false;
    // The batch is first applied to a throwaway copy; only when it would change something is it
    // applied again to the file as reread under the lock. A batch with any SetValue always reaches
    // the lock.
    if (ApplyAll(now, normal) == AtomicFile::Edit::Keep)
        return true;  // nothing to change: no lock, no rewrite
    return Change(path_, [&](Document& doc) { return ApplyAll(doc, normal); });
}

Registry::FileState Registry::Inspect(int* error) const
{
    if (error != nullptr)
        *error = 0;
    auto unreadable = [error](int err) {
        if (error != nullptr)
            *error = err;
        return FileState::Unreadable;
    };
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return errno == ENOENT ? FileState::Missing : unreadable(errno);
    // Refused adds the checks that the path is a regular file no larger than kMaxBytes.
    if (int err = 0; Refused(&err))
        return unreadable(err);
    std::string text;
    // errno is cleared so that a failed read which sets none is reported as EIO.
    errno = 0;
    switch (AtomicFile::Read(path_, text, kMaxBytes)) {
    case AtomicFile::ReadResult::Missing:
        return FileState::Missing;
    case AtomicFile::ReadResult::Failed:
        return unreadable(errno != 0 ? errno : EIO);
    case AtomicFile::ReadResult::Ok:
        break;
    }
    // A zero byte anywhere marks the file Damaged.
    if (text.find('\0') != std::string::npos)
        return FileState::Damaged;
    Document doc;
    doc.Parse(text);
    // The first line that is not blank must be the header; a file of blank lines only, or an empty
    // one, is Ok.
    for (const Entry& e : doc.entries) {
        if (e.kind == Entry::Header)
            return FileState::Ok;
        if (!e.IsBlank())
            return FileState::Damaged;
    }
    return FileState::Ok;  // empty: nothing stored yet
}

bool Registry::Refused(int* error) const
{
    int err = 0;
    struct stat st {};
    // A path that cannot be statted is not refused here; err stays 0 unless an existing path is a
    // folder, not a regular file, or over kMaxBytes.
    if (::stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            err = EISDIR;
        else if (!S_ISREG(st.st_mode))
            err = EINVAL;
        else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxBytes)
            err = EFBIG;
    }
    if (error != nullptr)
        *error = err;
    return err != 0;
}

int Registry::WriteProblem() const
{
    // The folders on the way: each must be a folder, and the first missing
    // one must be creatable in its parent.
    const std::string folder = AtomicFile::FolderOf(path_);
    std::string walked;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Each pass takes one more leading component: for "/a/b", walked is "/a" and then "/a/b";
        // starting the search at 1 skips the root's slash.
        pos = folder.find('/', pos + 1);
        walked = folder.substr(0, pos);
        if (walked.empty())
            continue;
        struct stat st {};
        if (::stat(walked.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            const std::string parent = AtomicFile::FolderOf(walked);
            // Stops at the first missing folder: 0 when its parent allows creating entries, and
            // the folders after it are not checked.
            return ::access(parent.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
        }
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    if (int err = 0; Refused(&err))
        return err;
    const std::string lock = path_ + ".lock";
    // Opening the lock file tests that it can be created or opened for writing, and it is left in
    // place; O_NOFOLLOW refuses a symbolic link at that path.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    // The folder itself must also allow new files to be created in it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return errno;
    return 0;
}

std::optional<RegValue> Registry::GetValue(const std::string& key, const std::string& name) const
{
    const std::string k = NormalKey(key);
    Document doc;
    if (k.empty() || !Load(path_, doc))
        return std::nullopt;
    const Entry* e = doc.Find(k, name);
    if (e == nullptr)
        return std::nullopt;
    return e->value;
}

std::optional<uint32_t> Registry::GetDword(const std::string& key, const std::string& name) const
{
    const std::optional<RegValue> v = GetValue(key, name);
    // Any four-byte value qualifies, whatever its type; any other size gives nothing.
    if (!v || v->data.size() != 4)
        return std::nullopt;
    return GetU32(v->data.data());
}

std::optional<std::string> Registry::GetString(const std::string& key, const std::string& name) const
{
    const std::optional<RegValue> v = GetValue(key, name);
    if (!v)
        return std::nullopt;
    // Data of any type is read as text up to its first zero byte; without one, every byte is kept.
    std::string text(v->data.begin(), v->data.end());
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

bool Registry::DeleteValue(const std::string& key, const std::string& name)
{
    const std::string k = NormalKey(key);
    if (k.empty())
        return false;
    Document now;
    if (!Load(path_, now))
        return false;
    // Find sees only values in live sections, the same set DeleteValueIn removes.
    if (now.Find(k, name) == nullptr)
        return true;  // nothing to remove: no lock, no rewrite
    return Change(path_, [&](Document& doc) { return DeleteValueIn(doc, k, name); });
}

std::vector<std::string> Registry::ValueNames(const std::string& key) const
{
    std::vector<std::string> names;
    const std::string k = NormalKey(key);
    Document doc;
    if (k.empty() || !Load(path_, doc))
        return names;
    // Value entries exist only in live sections, so values under "[-Key]" lines are never listed;
    // names come in file order.
    for (const Entry& e : doc.entries) {
        if (e.kind != Entry::Value || !EqualsNoCase(e.key, k))
            continue;
        AddNameOnce(names, e.name);
    }
    return names;
}

std::vector<std::string> Registry::SubKeys(const std::string& key) const
{
    std::vector<std::string> names;
    const std::string k = NormalKey(key);
    Document doc;
    if (k.empty() || !Load(path_, doc))
        return names;
    for (const Entry& e : doc.entries) {
        // Only sections strictly below the key count, and the next path component is the child
        // name, so "[A\B\C]" lists "B" under "A" even without an "[A\B]" section.
        if (e.kind != Entry::Section || !e.live || e.key.size() <= k.size() || !IsAtOrBelow(e.key, k))
            continue;
        std::string child = e.key.substr(k.size() + 1);
        const size_t slash = child.find('\\');
        if (slash != std::string::npos)
            child.resize(slash);
        AddNameOnce(names, child);
    }
    return names;
}

}  // namespace platform
