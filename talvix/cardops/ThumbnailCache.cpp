/*
 * Keeps one disk file per card picture preview. Store serializes the key, kind, orientation and
 * JPEG bytes behind a fixed header with a trailing checksum and writes them through AtomicFile.
 * Load reads the file named by the key's hash, accepts it only when every check passes, and renews
 * its time. used_ carries the folder's size between calls: Store calls Trim when that count is
 * unknown or above the cap, and Trim recounts from the directory and deletes the oldest files by
 * modification time.
 */
#include "talvix/cardops/ThumbnailCache.h"

#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace talvix {

namespace {

// Layout: bytes 0-3 magic, 4 version, 5 kind, 6 orientation, 7 spare, 8-11 key length, 12-15 JPEG
// length (little-endian), then the key text, the JPEG bytes and a 4-byte checksum of all before
// it. A 30-byte key with a 5000-byte JPEG makes 16+30+5000+4 = 5050 bytes.
constexpr char kMagic[4] = {'T', 'V', 'T', 'H'};
constexpr uint8_t kVersion = 1;
// Magic, version, kind, orientation, a spare byte, key length, JPEG length.
constexpr size_t kHeaderSize = 4 + 4 + 4 + 4;

// FNV-1a, 64-bit, names the entry file. Different keys with equal hashes share a file, and Load's
// key comparison turns that into a miss.
uint64_t Fnv64(const std::string& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

uint32_t Fnv32(const char* bytes, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 16777619u;
    }
    return h;
}

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Little-endian, the inverse of PutU32: bytes 10 00 00 00 at `at` give 16. The caller must have
// checked that four bytes are there.
uint32_t GetU32(const std::string& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + size_t(i)]);
    return v;
}

// The key as the bytes stored and hashed; NUL cannot occur in card names.
std::string KeyText(const ThumbnailCache::Key& key)
{
    // NUL between fields keeps one field from running into the next. The listing is appended only
    // when nonzero, so keys without one keep their text.
    std::string text = key.label;
    text += '\0';
    text += key.path;
    text += '\0';
    text += std::to_string(key.size);
    text += '\0';
    text += std::to_string(key.time);
    if (key.listing != 0) {
        text += '\0';
        text += std::to_string(key.listing);
    }
    return text;
}

bool IsEntryName(const char* name)
{
    // Accepts exactly the names FileFor makes, so Trim counts and deletes only entry files and
    // leaves anything else in the folder alone.
    const size_t n = std::strlen(name);
    const size_t suffix = std::strlen(ThumbnailCache::kSuffix);
    return n == 16 + suffix && std::strcmp(name + 16, ThumbnailCache::kSuffix) == 0 &&
           std::strspn(name, "0123456789abcdef") == 16;
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::string folder, uint64_t capBytes) : folder_(std::move(folder)), cap_(capBytes) {}

std::string ThumbnailCache::DefaultFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    // An absolute XDG_CACHE_HOME is the cache root itself; only the HOME and passwd fallbacks get
    // /.cache added.
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] == '/') {
            base = home;
        } else {
            struct passwd pw {};
            struct passwd* found = nullptr;
            std::vector<char> buffer(16384);
            // No usable home here returns an empty folder, which turns the cache off.
            if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
                found->pw_dir == nullptr || found->pw_dir[0] != '/')
                return {};
            base = found->pw_dir;
        }
        base += "/.cache";
    }
    return base + "/talvix/thumbnails";
}

std::string ThumbnailCache::FileFor(const Key& key) const
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv64(KeyText(key))));
    return folder_ + "/" + name + kSuffix;
}

bool ThumbnailCache::Load(const Key& key, Thumbnail& out) const
{
    if (folder_.empty())
        return false;
    const std::string path = FileFor(key);
    std::string bytes;
    if (platform::AtomicFile::Read(path, bytes, kMaxFileBytes) != platform::AtomicFile::ReadResult::Ok)
        return false;
    // A header and a checksum must both be present before offsets 8 and 12 and the trailing four
    // bytes are read.
    if (bytes.size() < kHeaderSize + 4 || std::memcmp(bytes.data(), kMagic, 4) != 0 ||
        static_cast<uint8_t>(bytes[4]) != kVersion)
        return false;
    const uint8_t kind = static_cast<uint8_t>(bytes[5]);
    const uint8_t orientation = static_cast<uint8_t>(bytes[6]);
    const uint64_t keyLength = GetU32(bytes, 8);
    const uint64_t jpegLength = GetU32(bytes, 12);
    if (kHeaderSize + keyLength + jpegLength + 4 != bytes.size())
        return false;
    const size_t body = bytes.size() - 4;
    if (Fnv32(bytes.data(), body) != GetU32(bytes, body))
        return false;
    if (bytes.compare(kHeaderSize, keyLength, KeyText(key)) != 0)
        return false;
    // Orientation must be 1 to 8. A kind of None must come with no JPEG bytes, and any other kind
    // with some.
    if (kind > static_cast<uint8_t>(Thumbnail::Kind::Reduced) || orientation < 1 || orientation > 8)
        return false;
    if ((kind == static_cast<uint8_t>(Thumbnail::Kind::None)) != (jpegLength == 0))
        return false;
    out = Thumbnail{};
    out.kind = static_cast<Thumbnail::Kind>(kind);
    out.orientation = orientation;
    const char* jpeg = bytes.data() + kHeaderSize + keyLength;
    out.jpeg.assign(jpeg, jpeg + jpegLength);
    // Used now: the last to go when the cache is trimmed.
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    return true;
}

bool ThumbnailCache::Store(const Key& key, const Thumbnail& thumb)
{
    if (folder_.empty() || thumb.orientation < 1 || thumb.orientation > 8)
        return false;
    const std::string keyText = KeyText(key);
    std::string bytes(kMagic, 4);
    bytes += static_cast<char>(kVersion);
    bytes += static_cast<char>(thumb.kind);
    bytes += static_cast<char>(thumb.orientation);
    bytes += '\0';
    PutU32(bytes, static_cast<uint32_t>(keyText.size()));
    PutU32(bytes, static_cast<uint32_t>(thumb.jpeg.size()));
    bytes += keyText;
    bytes.append(reinterpret_cast<const char*>(thumb.jpeg.data()), thumb.jpeg.size());
    PutU32(bytes, Fnv32(bytes.data(), bytes.size()));
    // Refusing anything over kMaxFileBytes keeps every stored entry within Load's read limit.
    if (bytes.size() > kMaxFileBytes)
        return false;
    if (!platform::AtomicFile::CreateFolders(folder_))
        return false;
    if (!platform::AtomicFile::Replace(FileFor(key), bytes.data(), bytes.size()))
        return false;
    // The whole new size is added even when it replaces an older file for the same key, so the
    // count can run high until Trim recounts.
    if (used_ >= 0)
        used_ += static_cast<int64_t>(bytes.size());
    if (used_ < 0 || static_cast<uint64_t>(used_) > cap_)
        Trim();
    return true;
}

void ThumbnailCache::Trim()
{
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr)
        return;
    struct Entry {
        std::string path;
        timespec used;
        uint64_t size;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    while (const dirent* d = ::readdir(dir)) {
        if (!IsEntryName(d->d_name))
            continue;
        struct stat st {};
        std::string path = folder_ + "/" + d->d_name;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        entries.push_back({std::move(path), st.st_mtim, static_cast<uint64_t>(st.st_size)});
        total += static_cast<uint64_t>(st.st_size);
    }
    ::closedir(dir);
    if (total > cap_) {
        // Oldest modification time first, ties broken by path for a fixed order. Deletion stops
        // once the total is at or below the cap, and a failed unlink leaves its size counted.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.used.tv_sec != b.used.tv_sec)
                return a.used.tv_sec < b.used.tv_sec;
            if (a.used.tv_nsec != b.used.tv_nsec)
                return a.used.tv_nsec < b.used.tv_nsec;
            return a.path < b.path;
        });
        for (const Entry& e : entries) {
            if (total <= cap_)
                break;
            if (::unlink(e.path.c_str()) == 0)
                total -= e.size;
        }
    }
    // If unlinks failed, used_ stays above the cap and the next Store trims again.
    used_ = static_cast<int64_t>(total);
}

}  // namespace talvix
