/*
 * Keeps a PartRecord as a small versioned text file and derives the hidden names of a partial copy
 * and its record. Encode writes fixed "key value" lines with the card path in hex, and Decode
 * accepts only that form, each key at most once and the first four required. Save and Load go
 * through AtomicFile, with Load's read capped at kMaxRecordBytes. CurrentBoot reads the kernel's
 * boot id, so a record can tell whether bytes not yet flushed may still be in the page cache.
 */
#include "talvix/cardops/PartRecord.h"

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace talvix {

namespace {

// The longest file name in bytes that Beside lets through; both derived names must stay within it.
constexpr size_t kMaxName = 255;
constexpr size_t kMaxRecordBytes = 4096;

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Upper-case hex, two digits per byte with the high nibble first: "A\" becomes "415C".
std::string Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Inverse of Hex that accepts either letter case; an odd length or a non-hex character fails,
// possibly leaving `out` partly filled.
bool FromHex(const std::string& hex, std::string& out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Only plain decimal digits get through, so strtoull never sees signs, spaces or prefixes; 20
// digits can still exceed the 64-bit range, which strtoull reports as ERANGE.
bool ToU64(const std::string& text, uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    out = v;
    return true;
}

// A boot id as the kernel gives it: hex digits and dashes.
bool IsBootId(const std::string& text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (const char c : text)
        if (c != '-' && HexDigit(c) < 0)
            return false;
    return true;
}

// Folder part with its slash, and the name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    // "/a/b.jpg" gives folder "/a/" and name "b.jpg"; a path without a slash is all name with an
    // empty folder.
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Beside(const std::string& dest, const char* suffix)
{
    std::string folder, name;
    SplitPath(dest, folder, name);
    // Both names must fit, so the longer one (the record's) decides.
    if (name.empty() || 1 + name.size() + std::string(PartRecord::kRecordSuffix).size() > kMaxName)
        return {};
    // For "/x/A.JPG" this yields "/x/.A.JPG.tvpart" and "/x/.A.JPG.tvpart.rec"; a path ending in a
    // slash has an empty name and yields an empty result.
    return folder + "." + name + suffix;
}

}  // namespace

std::string PartRecord::Encode() const
{
    std::ostringstream out;
    // The line order is fixed here, but Decode takes the key lines in any order.
    out << "tvpart 1\n"
        << "card " << Hex(cardPath) << "\n"
        << "size " << cardSize << "\n"
        << "time " << cardTime << "\n"
        << "received " << received << "\n";
    if (!boot.empty())
        out << "boot " << boot << "\n";
    return out.str();
}

bool PartRecord::Decode(const std::string& text, PartRecord& out)
{
    std::istringstream in(text);
    std::string line;
    // Only version 1 is read; a record of any other version is refused whole.
    if (!std::getline(in, line) || line != "tvpart 1")
        return false;
    PartRecord r;
    int seen = 0;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            return false;
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        // Each key owns one bit of `seen`, so a repeated key fails, and an unknown key leaves ok
        // false and fails the whole record.
        bool ok = false;
        int bit = 0;
        if (key == "card") {
            ok = FromHex(value, r.cardPath) && !r.cardPath.empty();
            bit = 1;
        } else if (key == "size") {
            ok = ToU64(value, r.cardSize);
            bit = 2;
        } else if (key == "time") {
            ok = ToU64(value, r.cardTime);
            bit = 4;
        } else if (key == "received") {
            ok = ToU64(value, r.received);
            bit = 8;
        } else if (key == "boot") {
            ok = IsBootId(value);
            r.boot = value;
            bit = 16;
        }
        if (!ok || (seen & bit) != 0)
            return false;
        seen |= bit;
    }
    // card, size, time and received (bits 1 to 8, together 15) are required and boot is optional;
    // more bytes received than the card file holds cannot describe a partial copy.
    if ((seen & 15) != 15 || r.received > r.cardSize)
        return false;
    // `out` is assigned only after every check passed, so a failed decode leaves it untouched.
    out = r;
    return true;
}

bool PartRecord::Save(const std::string& path, int* error) const
{
    const std::string text = Encode();
    platform::AtomicFile::ReplaceOptions options;
    options.kind = platform::ReplacingFile::Kind::Fresh;
    return platform::AtomicFile::Replace(path, text.data(), text.size(), options, error);
}

bool PartRecord::Load(const std::string& path, PartRecord& out)
{
    std::string text;
    if (platform::AtomicFile::Read(path, text, kMaxRecordBytes) != platform::AtomicFile::ReadResult::Ok)
        return false;
    return Decode(text, out);
}

std::string PartRecord::CurrentBoot()
{
    // A /proc file shows no size: it is read as far as it goes.
    const platform::UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return {};
    char buffer[80];
    // A single read of up to 80 bytes; the kernel's boot id is one short line, so it fits.
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    while (n < 0 && errno == EINTR)
        n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0)
        return {};
    std::string text(buffer, static_cast<size_t>(n));
    // The kernel ends the id with a newline, which IsBootId would reject.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return IsBootId(text) ? text : std::string();
}

std::string PartRecord::DataPath(const std::string& dest)
{
    return Beside(dest, kDataSuffix);
}

std::string PartRecord::RecordPath(const std::string& dest)
{
    return Beside(dest, kRecordSuffix);
}

bool PartRecord::IsPartName(const std::string& name)
{
    // Covers both ".NAME.tvpart" and ".NAME.tvpart.rec"; ".tvpart" itself also passes, with an
    // empty NAME.
    return name.size() > 1 && name[0] == '.' && (EndsWith(name, kDataSuffix) || EndsWith(name, kRecordSuffix));
}

std::string PartRecord::DestNameOf(const std::string& dataName)
{
    const std::string suffix = kDataSuffix;
    // At least one character must lie between the dot and the suffix: ".A.tvpart" gives "A", while
    // ".tvpart" and any record name (ending ".rec") give empty.
    if (dataName.size() <= 1 + suffix.size() || dataName[0] != '.' || !EndsWith(dataName, suffix))
        return {};
    return dataName.substr(1, dataName.size() - 1 - suffix.size());
}

}  // namespace talvix
