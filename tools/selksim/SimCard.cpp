/*
 * Simulates a memory card for file-transfer mode by mapping card paths such as "M:\DIR\FILE" onto
 * a host folder, where each host entry is shown under an upper-case CP932 short name. Load must
 * succeed first: it fixes the canonical root, loads the optional raw-entry file and sets the
 * formatted state. Handle then carries out one transfer command, changing the host folder, and
 * reports failure as a refusal with byte 5. Raw entries are laid over the folder: commands that
 * change things refuse them, FindFirst lists them, and reads return generated pattern bytes. Open
 * files and open searches are kept in maps keyed by handle, and WriteData goes to the handle named
 * by the latest Write.
 */
#include "SimCard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "FrameLog.h"
#include "SimCommands.h"
#include "platform/ByteOrder.h"
#include "platform/Cp932.h"
#include "platform/FileTime.h"
#include "platform/FindData.h"
#include "platform/ShortName.h"

namespace fs = std::filesystem;

namespace selksim {

namespace {

// Refusal bytes: 1 asks the PC to try again, 5 refuses for good.
constexpr uint8_t kFinal = 5;

using platform::AppendU16;
using platform::AppendU32;
using platform::GetU16;
using platform::GetU32;

// The tail is compared as given against the upper-cased end of text, so the tail must already be
// upper case; "io.sys" matches ".SYS".
bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

// Splits a CP932 path at "\" that are not the second byte of a character.
std::vector<std::string> SplitCardPath(const std::string& path)
{
    // A leading "\" gives an empty first part and a trailing one gives an empty last part:
    // "\DIR\X" gives "", "DIR", "X", and "\DIR\" gives "", "DIR", "".
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < path.size();) {
        // Stepping a whole double-byte character at a time keeps a second byte equal to "\" from
        // splitting the name.
        const size_t len = platform::Cp932CharLength(path, i);
        if (len == 1 && path[i] == '\\') {
            parts.push_back(current);
            current.clear();
        } else {
            current.append(path, i, len);
        }
        i += len;
    }
    parts.push_back(current);
    return parts;
}

// With the error_code overload, a missing or unreadable folder gives an empty list instead of
// throwing. Sorting gives a fixed order that CardNamesOf can compare from call to call.
std::vector<std::string> HostNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The card name of each host entry of a folder.
std::vector<std::pair<std::string, std::string>> CardNames(const std::vector<std::string>& names)
{
    // The table is built from every name in the folder, so AliasOf sees them all.
    platform::ShortNameTable table(names);
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& name : names) {
        const std::string cp = platform::ToCp932(name);
        // A valid short name that does not start with '.' keeps its own spelling in upper case.
        // Any other name gets an alias, and an empty alias falls back to the upper-cased name.
        std::string card =
            platform::IsValidShortName(cp) && name[0] != '.' ? platform::UpperCp932(cp) : table.AliasOf(name);
        if (card.empty())
            card = platform::UpperCp932(cp);
        out.emplace_back(card, name);
    }
    return out;
}

// Converts a UTC file time to local time and then to DOS date and time. Both stay 0 if the local
// conversion fails.
void DosNow(uint16_t& date, uint16_t& time, const platform::FileTime& utc)
{
    platform::FileTime local;
    date = time = 0;
    if (platform::FileTimeToLocalFileTime(utc, local))
        platform::FileTimeToDosDateTime(local, date, time);
}

}  // namespace

// The label starts from the setup and can later be replaced by SetVolume.
SimCard::SimCard(const DeviceSetup& setup, FrameLog& log) : setup_(setup), log_(log), label_(setup.label) {}

SimCard::~SimCard()
{
    // Handles with no descriptor (fd below zero), such as raw entries, are skipped.
    for (auto& [handle, file] : files_)
        if (file.fd >= 0)
            ::close(file.fd);
}

bool SimCard::Load(std::string& error)
{
    std::error_code ec;
    if (!fs::is_directory(setup_.cardFolder, ec)) {
        error = "card folder missing: " + setup_.cardFolder;
        return false;
    }
    // The root is made canonical because Resolve builds every host path from it, and Delete,
    // Rename and SetAttributes compare results against it to protect the root.
    root_ = fs::canonical(setup_.cardFolder, ec).string();
    if (!setup_.rawFile.empty() && !raw_.Load(setup_.rawFile, error))
        return false;
    // The card counts as formatted only when status byte 2 is zero.
    formatted_ = setup_.status[2] == 0;
    return true;
}

bool SimCard::Usable() const
{
    // Either of the low two bits of status byte 1 marks a card as present; Handle treats both bits
    // clear as no card.
    return (setup_.status[1] & 0x03) != 0 && formatted_;
}

bool SimCard::Locked() const
{
    // Bit 0x04 of status byte 1 makes Handle refuse every command that changes the card.
    return (setup_.status[1] & 0x04) != 0;
}

void SimCard::Refuse(uint8_t& code, std::vector<uint8_t>& reply, uint8_t why) const
{
    // The reply code marks the refusal, and the single reply byte gives the reason.
    code = kXferRefused;
    reply = {why};
}

bool SimCard::RawKey(const std::string& cardPath, std::string& key)
{
    // Only paths that start with "M:" (either case) have a key, which is built from the rest of
    // the path.
    if (cardPath.size() < 2 || std::toupper(static_cast<unsigned char>(cardPath[0])) != 'M' || cardPath[1] != ':')
        return false;
    key = RawEntries::Key(cardPath.substr(2));
    return true;
}

bool SimCard::MeetsRaw(const char* command, const std::string& cardPath) const
{
    std::string key;
    // Returns true only when the path names something raw_.Meets reports, and it logs the command
    // with the path in hex. Commands that change things use it to refuse raw entries.
    if (raw_.empty() || !RawKey(cardPath, key) || !raw_.Meets(key))
        return false;
    log_.Event(std::string("raw entry met: ") + command + " " +
               FrameLog::Hex(reinterpret_cast<const uint8_t*>(cardPath.data()), cardPath.size()));
    return true;
}

void SimCard::AddRawEntries(const std::string& folderKey, const std::string& mask, std::vector<Entry>& entries) const
{
    // Raw entries with a position go at that index, and the rest are added at the end.
    std::vector<const RawEntries::Entry*> placed, after;
    for (const RawEntries::Entry* r : raw_.In(folderKey))
        if (mask == "*.*" || mask == "*" || platform::MatchFilePattern(mask, r->name))
            (r->position >= 0 ? placed : after).push_back(r);
    // The stable sort keeps the order from raw_.In for equal positions. Inserting in ascending
    // order means each position counts the raw entries already placed: positions 0 and 2 into
    // A,B,C give R0,A,R2,B,C.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const RawEntries::Entry* a, const RawEntries::Entry* b) { return a->position < b->position; });
    auto make = [](const RawEntries::Entry& r) {
        Entry e;
        e.cardName = r.name;
        e.attributes = r.attributes;
        // Folders (0x10) always report size 0.
        e.size = (r.attributes & 0x10) ? 0 : r.size;
        // DOS date is (year-1980)<<9 | month<<5 | day, here 40<<9 | 32 | 1 = 20513; DOS time is
        // hours<<11, here 20480.
        e.date = static_cast<uint16_t>((2020 - 1980) << 9 | 1 << 5 | 1);  // 2020-01-01
        e.time = static_cast<uint16_t>(10 << 11);                         // 10:00:00
        return e;
    };
    for (const RawEntries::Entry* r : placed) {
        // A position past the end clamps to the end.
        const size_t at = std::min(static_cast<size_t>(r->position), entries.size());
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), make(*r));
    }
    for (const RawEntries::Entry* r : after)
        entries.push_back(make(*r));
}

// Walks the path from root_ one part at a time, matching the upper-cased part against the card
// names of the current host folder. When only the last part is missing and mayBeNew is set, it
// returns the would-be host path with exists false. Any other missing part, or a non-directory
// along the way, fails.
bool SimCard::Resolve(const std::string& cardPath, bool mayBeNew, std::string& hostPath, bool& exists) const
{
    exists = false;
    if (cardPath.size() < 2 || std::toupper(static_cast<unsigned char>(cardPath[0])) != 'M' || cardPath[1] != ':')
        return false;
    // "M:" splits into a single empty part, and "M:\" into two empty parts.
    std::vector<std::string> parts = SplitCardPath(cardPath.substr(2));
    // "M:" and "M:\" are the root; a path starts with "\".
    if (parts.empty() || !parts[0].empty())
        return false;
    // After the leading empty part is removed, a trailing empty part is dropped. "M:" and "M:\"
    // both leave no parts and resolve to root_ with exists true, and "M:\DIR\" resolves like
    // "M:\DIR".
    parts.erase(parts.begin());
    if (!parts.empty() && parts.back().empty())
        parts.pop_back();
    std::string current = root_;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // Rejecting these parts means a part cannot name a parent folder or carry a host separator
        // or NUL.
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
            part.find('\0') != std::string::npos)
            return false;
        const std::string wanted = platform::UpperCp932(part);
        std::string found;
        for (const auto& [card, host] : CardNamesOf(current))
            if (card == wanted) {
                found = host;
                break;
            }
        const bool last = i + 1 == parts.size();
        if (found.empty()) {
            if (!last || !mayBeNew)
                return false;
            std::string utf8;
            // A new name is created on the host under its UTF-8 spelling of the CP932 bytes.
            platform::Cp932ToUtf8(part, utf8);
            hostPath = current + "/" + utf8;
            return true;
        }
        current += "/" + found;
        if (!last && !fs::is_directory(current))
            return false;
    }
    hostPath = current;
    exists = true;
    return true;
}

const SimCard::NamePairs& SimCard::CardNamesOf(const std::string& hostFolder) const
{
    // The folder is listed again on every call, and card names are rebuilt only when the sorted
    // host listing differs from the cached one.
    std::vector<std::string> names = HostNames(hostFolder);
    FolderNames& known = folderNames_[hostFolder];
    if (known.hostNames != names || known.cardNames.size() != names.size()) {
        known.cardNames = CardNames(names);
        known.hostNames = std::move(names);
    }
    return known.cardNames;
}

uint8_t SimCard::AttributesOf(const std::string& hostPath) const
{
    // An override stored by SetAttributes wins over attributes derived from the host file.
    const auto known = attributes_.find(hostPath);
    if (known != attributes_.end())
        return known->second;
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0)
        return 0;
    // A directory gets 0x10 and a file gets archive 0x20. Read-only 0x01 comes from a clear
    // owner-write bit, hidden 0x02 from a leading '.', and system 0x04 from a ".SYS" ending. A
    // path that cannot be stat'ed gives 0.
    uint8_t a = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if (!(st.st_mode & S_IWUSR))
        a |= 0x01;
    const std::string name = fs::path(hostPath).filename().string();
    if (!name.empty() && name[0] == '.')
        a |= 0x02;
    if (EndsWithNoCase(name, ".SYS"))
        a |= 0x04;
    return a;
}

SimCard::Entry SimCard::Describe(const std::string& hostPath, const std::string& cardName) const
{
    Entry e;
    e.cardName = cardName;
    e.hostPath = hostPath;
    e.attributes = AttributesOf(hostPath);
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) == 0) {
        platform::FileTime ft;
        // Date and time come from the modification time and stay 0 when conversion fails. The size
        // is cut to 32 bits.
        if (platform::TimespecToFileTime(st.st_mtim, ft))
            DosNow(e.date, e.time, ft);
        e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(st.st_size);
    }
    return e;
}

std::vector<SimCard::Entry> SimCard::List(const std::string& hostFolder, bool root) const
{
    std::vector<Entry> entries;
    // In the root, a volume-label entry (0x08) comes first if the label is not empty. Other
    // folders start with "." and "..", both described from the folder itself, forced to 0x10 and
    // given no host path.
    if (root) {
        Entry label;
        label.cardName = label_;
        label.attributes = 0x08;
        if (!label_.empty())
            entries.push_back(label);
    } else {
        Entry dot = Describe(hostFolder, ".");
        dot.attributes = 0x10;
        dot.hostPath.clear();
        Entry dotdot = dot;
        dotdot.cardName = "..";
        entries.push_back(dot);
        entries.push_back(dotdot);
    }
    for (const auto& [card, host] : CardNamesOf(hostFolder))
        entries.push_back(Describe(hostFolder + "/" + host, card));
    return entries;
}

void SimCard::Handle(uint8_t command, const uint8_t* p, size_t n, uint8_t& code, std::vector<uint8_t>& reply)
{
    // Every command is accepted unless refused on the way. The order of checks is GetStatus first,
    // then no card, then the lock for changing commands, then Format, which works on an
    // unformatted card, and last the formatted check for everything else.
    code = kXferAccepted;
    reply.clear();
    const std::string text(reinterpret_cast<const char*>(p), n);
    // Open counts as a change only when mode bit 0x40 (write) is set.
    const bool changes = command == kXferFormat || command == kXferMakeDir || command == kXferWrite ||
                         command == kXferWriteData || command == kXferDelete || command == kXferSetAttributes ||
                         command == kXferRename || command == kXferSetDateTime || command == kXferSetVolume ||
                         (command == kXferOpen && n >= 2 && (p[1] & 0x40));

    if (command == kXferGetStatus) {
        reply.assign(setup_.status, setup_.status + 4);
        // Reply byte 2 is nonzero exactly when the card is unformatted. It repeats the configured
        // byte, or gives 1 if that byte is zero.
        if (!formatted_)
            reply[2] = setup_.status[2] ? setup_.status[2] : 1;
        else
            reply[2] = 0;
        return;
    }
    if ((setup_.status[1] & 0x03) == 0)
        return Refuse(code, reply, kFinal);  // no card
    if (changes && Locked())
        return Refuse(code, reply, kFinal);
    if (command == kXferFormat) {
        std::error_code ec;
        // Removes every host entry under the root, ignoring errors, and drops all attribute
        // overrides.
        for (const std::string& name : HostNames(root_))
            fs::remove_all(root_ + "/" + name, ec);
        attributes_.clear();
        formatted_ = true;
        log_.Event("card formatted");
        return;
    }
    if (!formatted_)
        return Refuse(code, reply, kFinal);

    std::string host;
    bool exists = false;
    switch (command) {
    case kXferGetVolume: {  // six bytes, the label, 0x03
        reply.assign(6, 0);
        reply.insert(reply.end(), label_.begin(), label_.end());
        reply.push_back(0x03);
        return;
    }
    case kXferSetVolume:
        // The label keeps at most 11 bytes.
        label_ = text.substr(0, 11);
        return;
    case kXferFreeSpace: {
        // The reply is four u32 values. The fourth is twice the free-cluster count.
        AppendU32(reply, setup_.freeClusters);
        AppendU32(reply, setup_.sectorsPerCluster);
        AppendU32(reply, setup_.bytesPerSector);
        AppendU32(reply, setup_.freeClusters * 2);
        return;
    }
    case kXferMakeDir:
        // Refused when the path is raw, cannot resolve, already exists, or mkdir fails.
        if (MeetsRaw("MAKE DIR", text) || !Resolve(text, true, host, exists) || exists ||
            ::mkdir(host.c_str(), 0755) != 0)
            return Refuse(code, reply, kFinal);
        return;
    case kXferDelete: {
        // The root itself can never be deleted.
        if (MeetsRaw("DELETE", text) || !Resolve(text, false, host, exists) || host == root_)
            return Refuse(code, reply, kFinal);
        if (AttributesOf(host) & 0x01)
            return Refuse(code, reply, kFinal);
        if (::remove(host.c_str()) != 0)  // a folder must be empty
            return Refuse(code, reply, kFinal);
        // The override is dropped so a later entry at this path starts from host attributes.
        attributes_.erase(host);
        return;
    }
    case kXferSetAttributes: {
        // Byte 0 holds the new attributes, and the path follows it.
        if (n < 1 || MeetsRaw("SET ATTRIBUTES", text.substr(1)) || !Resolve(text.substr(1), false, host, exists) ||
            host == root_)
            return Refuse(code, reply, kFinal);
        const uint8_t keep = AttributesOf(host) & 0x10;
        // Mask 0x27 lets read-only, hidden, system and archive be set, while the directory bit is
        // kept from the entry. For a file, 0x31 becomes 0x21.
        const uint8_t a = static_cast<uint8_t>((p[0] & 0x27) | keep);
        attributes_[host] = a;
        struct stat st {};
        if (::stat(host.c_str(), &st) == 0)
            ::chmod(host.c_str(), (a & 0x01) ? (st.st_mode & ~0222u) : (st.st_mode | S_IWUSR));
        return;
    }
    case kXferRename: {  // old \0 new
        const size_t zero = text.find('\0');
        std::string target;
        bool targetExists = false;
        // The old path must exist and not be the root. The new path is resolved as possibly new
        // and must not exist yet.
        if (zero == std::string::npos || MeetsRaw("RENAME", text.substr(0, zero)) ||
            MeetsRaw("RENAME", text.substr(zero + 1)) || !Resolve(text.substr(0, zero), false, host, exists) ||
            host == root_ || !Resolve(text.substr(zero + 1), true, target, targetExists) || targetExists ||
            ::rename(host.c_str(), target.c_str()) != 0)
            return Refuse(code, reply, kFinal);
        // An attribute override follows the entry to its new path.
        const auto a = attributes_.find(host);
        if (a != attributes_.end()) {
            attributes_[target] = a->second;
            attributes_.erase(host);
        }
        return;
    }
    case kXferSetDateTime: {  // three date/time pairs, then the path
        if (n < 12 || MeetsRaw("SET DATE-TIME", text.substr(12)) || !Resolve(text.substr(12), false, host, exists))
            return Refuse(code, reply, kFinal);
        platform::FileTime local, utc;
        // Only the third pair (bytes 8 to 11) is used. It is read as local time, converted to UTC
        // and passed as the third time, with the other two left null.
        if (!platform::DosDateTimeToFileTime(GetU16(p + 8), GetU16(p + 10), local) ||
            !platform::LocalFileTimeToFileTime(local, utc) || !platform::SetFileTime(host, nullptr, nullptr, &utc))
            return Refuse(code, reply, kFinal);
        return;
    }
    case kXferOpen:
        return OpenCmd(p, n, code, reply);
    case kXferClose: {
        if (n < 4)
            return Refuse(code, reply, kFinal);
        const auto it = files_.find(GetU32(p));
        if (it == files_.end())
            return Refuse(code, reply, kFinal);
        if (it->second.fd >= 0)
            ::close(it->second.fd);
        files_.erase(it);
        return;
    }
    case kXferRead:
        return ReadCmd(p, n, code, reply);
    case kXferWrite: {  // handle, start, total
        if (n < 12)
            return Refuse(code, reply, kFinal);
        const auto it = files_.find(GetU32(p));
        if (it == files_.end() || !it->second.write)
            return Refuse(code, reply, kFinal);
        // Only the handle is recorded, and the WriteData commands that follow go to it.
        writeHandle_ = it->first;
        return;
    }
    case kXferWriteData: {  // offset, n, bytes
        const auto it = files_.find(writeHandle_);
        if (n < 8 || it == files_.end())
            return Refuse(code, reply, kFinal);
        const uint32_t offset = GetU32(p), count = GetU32(p + 4);
        // The byte count must fit in the payload after the 8-byte header. A short pwrite is
        // refused.
        if (count > n - 8)
            return Refuse(code, reply, kFinal);
        if (::pwrite(it->second.fd, p + 8, count, offset) != static_cast<ssize_t>(count))
            return Refuse(code, reply, kFinal);
        return;
    }
    case kXferFindFirst:
        return FindFirst(p, n, code, reply);
    case kXferFindNext:
        return FindNext(p, n, code, reply);
    case kXferFindClose: {
        // erase returns 0 for a handle that is not open, which turns into a refusal.
        if (n < 1 || searches_.erase(p[0]) == 0)
            return Refuse(code, reply, kFinal);
        return;
    }
    default:
        return Refuse(code, reply, kFinal);
    }
}

void SimCard::OpenCmd(const uint8_t* p, size_t n, uint8_t& code, std::vector<uint8_t>& reply)
{
    // u8 0, u8 mode, path -> u8 error, u32 handle
    if (n < 3)
        return Refuse(code, reply, kFinal);
    const bool write = (p[1] & 0x40) != 0;
    std::string host;
    bool exists = false;
    const std::string path(reinterpret_cast<const char*>(p + 2), n - 2);
    uint8_t error = 0;
    int fd = -1;
    std::string key;
    // A raw entry is looked up by its exact key, so a raw name opens even with no host file.
    const RawEntries::Entry* raw = RawKey(path, key) ? raw_.At(key) : nullptr;
    // Raw entries are read-only, and nothing is created in or over them.
    const bool rawWrite = write && MeetsRaw("OPEN for writing", path);
    if (raw != nullptr || rawWrite) {
        // Writing to a raw entry gives error 5 and opening a raw folder gives error 3. Otherwise
        // the handle has the entry's size and no descriptor. The reply code stays accepted, and
        // handle 0 means nothing was opened.
        if (rawWrite)
            error = 5;
        else if (raw->attributes & 0x10)
            error = 3;
        reply.push_back(error);
        uint32_t handle = 0;
        if (error == 0) {
            handle = nextHandle_++;
            OpenFile file;
            file.raw = true;
            file.size = raw->size;
            files_[handle] = file;
        }
        AppendU32(reply, handle);
        return;
    }
    // Error bytes are 2 for not found, 3 for a directory, 5 for read-only and 4 for a failed open.
    // A write open creates or truncates the file.
    if (!Resolve(path, write, host, exists))
        error = 2;  // not found
    else if (exists && fs::is_directory(host))
        error = 3;
    else if (write && exists && (AttributesOf(host) & 0x01))
        error = 5;  // read-only
    else {
        fd = write ? ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                   : ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            error = 4;
    }
    reply.push_back(error);
    uint32_t handle = 0;
    if (fd >= 0) {
        // Handles come from a counter that only increases, so a closed handle number is never
        // handed out again.
        handle = nextHandle_++;
        files_[handle] = OpenFile{host, fd, write};
        if (write)
            attributes_.erase(host);
    }
    AppendU32(reply, handle);
}

void SimCard::ReadCmd(const uint8_t* p, size_t n, uint8_t& code, std::vector<uint8_t>& reply)
{
    // handle, offset, count -> u32 offset, u32 n, n bytes
    if (n < 12)
        return Refuse(code, reply, kFinal);
    const auto it = files_.find(GetU32(p));
    if (it == files_.end() || it->second.write)
        return Refuse(code, reply, kFinal);
    const uint32_t offset = GetU32(p + 4);
    // The count is capped at 65527 so the 8-byte header plus data fit in 65535 bytes; a request
    // for 70000 gets 65527.
    const uint32_t count = std::min<uint32_t>(GetU32(p + 8), 65535 - 8);
    if (it->second.raw) {
        // A raw read past the end returns 0 bytes. Each byte is generated from its absolute
        // offset, so reads at any offset agree.
        const uint32_t left = offset < it->second.size ? it->second.size - offset : 0;
        const uint32_t got = std::min(count, left);
        AppendU32(reply, setup_.echoOffset ? offset : 0);
        AppendU32(reply, got);
        for (uint32_t i = 0; i < got; ++i)
            reply.push_back(RawEntries::PatternByte(uint64_t(offset) + i));
        return;
    }
    std::vector<uint8_t> data(count);
    // A zero count skips pread, and near the end of the file got can be less than count.
    const ssize_t got = count ? ::pread(it->second.fd, data.data(), count, offset) : 0;
    if (got < 0)
        return Refuse(code, reply, kFinal);
    AppendU32(reply, setup_.echoOffset ? offset : 0);
    AppendU32(reply, static_cast<uint32_t>(got));
    reply.insert(reply.end(), data.begin(), data.begin() + got);
}

static void PutEntry(std::vector<uint8_t>& reply, int handle, const SimCard::Entry& e)
{
    // The header is 18 bytes: handle, attributes, three date/time pairs, then the u32 size,
    // followed by the name. An all-zero 18-byte reply therefore means handle 0, no entry.
    reply.push_back(static_cast<uint8_t>(handle));
    reply.push_back(e.attributes);
    AppendU16(reply, e.date);  // creation
    AppendU16(reply, e.time);
    AppendU16(reply, e.date);  // last access (date only on FAT)
    AppendU16(reply, 0);
    AppendU16(reply, e.date);  // last write
    AppendU16(reply, e.time);
    AppendU32(reply, e.size);
    reply.insert(reply.end(), e.cardName.begin(), e.cardName.end());
}

void SimCard::FindFirst(const uint8_t* p, size_t n, uint8_t& code, std::vector<uint8_t>& reply)
{
    if (n < 2)
        return Refuse(code, reply, kFinal);
    // The pattern starts after the first payload byte.
    const std::string pattern(reinterpret_cast<const char*>(p + 1), n - 1);
    // Split "M:\DIR\*.*" into the folder and the name pattern.
    size_t cut = std::string::npos;
    // The cut is at the last "\" that is not the second byte of a character: "M:\DIR\*.*" gives
    // folder "M:\DIR" and mask "*.*".
    for (size_t i = 0; i < pattern.size();) {
        const size_t len = platform::Cp932CharLength(pattern, i);
        if (len == 1 && pattern[i] == '\\')
            cut = i;
        i += len;
    }
    std::string host;
    bool exists = false;
    const std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut);
    const std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    // A folder of "M:" or shorter is the root and is resolved as "M:\".
    const bool root = folder.size() <= 2;
    std::string key;
    const bool keyed = cut != std::string::npos && RawKey(folder, key);
    const RawEntries::Entry* rawFolder = keyed ? raw_.At(key) : nullptr;
    Search search;
    // A raw entry that is not a folder has no contents, so nothing is found.
    if (rawFolder != nullptr) {
        // A raw folder holds only the raw entries listed under it.
        if (!(rawFolder->attributes & 0x10)) {
            reply.assign(18, 0);
            return;
        }
    } else if (cut == std::string::npos || !Resolve(root ? "M:\\" : folder, false, host, exists) ||
               !fs::is_directory(host)) {
        reply.assign(18, 0);  // nothing found
        return;
    } else {
        for (const Entry& e : List(host, root))
            if (platform::MatchFilePattern(mask, e.cardName))
                search.entries.push_back(e);
    }
    // Raw entries of the folder are added to real folders and raw folders alike.
    if (keyed)
        AddRawEntries(key, mask, search.entries);
    int handle = 0;
    // The lowest free handle from 1 to 255 is taken. When all are in use, handle stays 0 and the
    // reply is empty.
    for (int h = 1; h < 256; ++h)
        if (!searches_.count(h)) {
            handle = h;
            break;
        }
    if (search.entries.empty() || handle == 0) {
        reply.assign(18, 0);
        return;
    }
    // The first entry goes out now, so the search resumes at index 1.
    search.next = 1;
    PutEntry(reply, handle, search.entries[0]);
    searches_[handle] = std::move(search);
}

void SimCard::FindNext(const uint8_t* p, size_t n, uint8_t& code, std::vector<uint8_t>& reply)
{
    if (n < 1)
        return Refuse(code, reply, kFinal);
    const auto it = searches_.find(p[0]);
    if (it == searches_.end())
        return Refuse(code, reply, kFinal);
    Search& s = it->second;
    // The entries were fixed when FindFirst ran. At the end the reply is 18 zero bytes, and the
    // search stays open until FindClose.
    if (s.next >= s.entries.size()) {
        reply.assign(18, 0);  // no further entry
        return;
    }
    PutEntry(reply, it->first, s.entries[s.next++]);
}

}  // namespace selksim
