/*
 * Maps Linux files and folders onto PC-style find records: statx results become attribute bits,
 * FileTime values and a size split into two 32-bit halves. A name whose CP932 form is not a valid
 * 8.3 name also gets an alias from a ShortNameTable built from its folder's listing. GetFindData
 * describes one path, while FindFile walks a folder with readdir, keeps entries that pass a
 * case-insensitive wildcard test, and builds the alias table at most once per search.
 * ResolvePcName and FindExistingPath turn a name written in another letter case, or an 8.3 alias,
 * back into the entry that exists. The setters change only what Linux holds: write bits, access
 * time and write time.
 */
#include "FindData.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "AsciiText.h"
#include "Cp932.h"

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool IsDotEntry(std::string_view name)
{
    return name == "." || name == "..";
}

// Looks at `name` relative to `dirFd` (or an absolute/relative path with
// AT_FDCWD). A link is followed; a dangling link is described as itself.
bool StatEntry(int dirFd, const char* name, struct statx& st)
{
    // STATX_BTIME is only a request; a file system without birth times leaves it out of stx_mask,
    // which FillFromStat checks.
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT, mask, &st) == 0)
        return true;
    // Runs only when following the link failed, so a dangling link is reported with the link's own
    // stat instead of being dropped.
    return statx(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, mask, &st) == 0;
}

FileTime FromStatx(const statx_timestamp& t)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    FileTime ft;
    if (!TimespecToFileTime(ts, ft))
        ft.ticks = 0;  // before 1601: shown as the earliest time
    return ft;
}

uint32_t AttributesOf(const struct statx& st, std::string_view name)
{
    uint32_t attrs = 0;
    if (S_ISDIR(st.stx_mode))
        attrs |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(st.stx_mode))
        attrs |= FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner bit counts: mode 0575 is read-only even though group and others may write.
    if ((st.stx_mode & S_IWUSR) == 0)
        attrs |= FILE_ATTRIBUTE_READONLY;
    // ".profile" is hidden; "." and ".." are not.
    if (!name.empty() && name[0] == '.' && !IsDotEntry(name))
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    // NORMAL never appears with another bit: a FIFO with owner write and no leading dot is 0x80,
    // while a read-only FIFO is just READONLY.
    return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

// Everything but the name fields.
void FillFromStat(const struct statx& st, std::string_view name, FindData& out)
{
    out.dwFileAttributes = AttributesOf(st, name);
    out.ftLastWriteTime = FromStatx(st.stx_mtime);
    out.ftLastAccessTime = FromStatx(st.stx_atime);
    out.ftCreationTime = (st.stx_mask & STATX_BTIME) != 0 ? FromStatx(st.stx_btime) : out.ftLastWriteTime;
    // Folders report size 0. A 5 GiB file, 5368709120 bytes, gives high 1 and low 1073741824.
    const uint64_t size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    out.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    out.nFileSizeLow = static_cast<uint32_t>(size);
}

// True when `name` keeps itself as its 8.3 name.
bool NeedsNoAlias(std::string_view name)
{
    std::string cp932;
    // A name that fails CP932 conversion, or whose CP932 form is not a valid 8.3 name, needs an
    // alias.
    return Utf8ToCp932(name, cp932, "_") && IsValidShortName(cp932);
}

bool ListFolderNames(const std::string& folder, std::vector<std::string>& names)
{
    // An empty folder string means the current directory.
    DirPtr dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return false;
    // Names are appended in readdir order without "." and ".."; earlier contents of `names` stay.
    while (const dirent* e = readdir(dir.get()))
        if (!IsDotEntry(e->d_name))
            names.emplace_back(e->d_name);
    return true;
}

// `?` matches any one character and letters compare through AsciiUpper. On a mismatch after a `*`,
// the star absorbs one more name character and matching resumes. "a*c" against "abbc": star at 1,
// "c" fails on 'b' twice, then matches the last 'c'.
bool Matches(std::string_view p, std::string_view n)
{
    // Iterative wildcard match with one back-track point.
    size_t pi = 0;
    size_t ni = 0;
    size_t star = std::string_view::npos;
    size_t mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || AsciiUpper(p[pi]) == AsciiUpper(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "" matches "*" but not "?".
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

// "a.txt" gives "." and "a.txt"; "/x" gives "/" and "x"; "d/" gives "d" and an empty last part.
void SplitPath(const std::string& path, std::string& folder, std::string& last)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        // assign(count, char) rather than a literal: GCC 12 at -O3 reports a
        // false -Wrestrict inside the string copy of a short literal.
        folder.assign(1, '.');
        last = path;
    } else {
        if (slash == 0)
            folder.assign(1, '/');
        else
            folder = path.substr(0, slash);
        last = path.substr(slash + 1);
    }
}

std::string Join(const std::string& folder, const std::string& name)
{
    // "." and "x" give "x"; "/" and "x" give "/x" with no doubled slash.
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool HasWildcard(std::string_view s)
{
    return s.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

bool GetFindData(const std::string& path, FindData& out)
{
    struct statx st {};
    // The stat comes first, so a missing path returns false with `out` untouched.
    if (path.empty() || !StatEntry(AT_FDCWD, path.c_str(), st))
        return false;
    std::string folder;
    std::string name;
    SplitPath(path, folder, name);
    // A path ending in "/" names the folder before it.
    while (name.empty() && folder.size() > 1) {
        // A copy is needed because SplitPath would overwrite `folder` while still reading it as
        // the path. "a/b/" splits again into "a" and "b"; "/" stops with an empty name.
        const std::string whole = folder;
        SplitPath(whole, folder, name);
    }
    FillFromStat(st, name, out);
    out.cFileName = name;
    out.cAlternateFileName.clear();
    if (!name.empty() && !NeedsNoAlias(name)) {
        ShortNameTable table;
        // The table is rebuilt on every call; if the folder cannot be listed the alias stays
        // empty.
        if (LoadShortNames(folder, table))
            out.cAlternateFileName = table.AliasOf(name);
    }
    return true;
}

uint32_t GetFileAttributes(const std::string& path)
{
    FindData fd;
    return GetFindData(path, fd) ? fd.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes)
{
    // Only the READONLY bit has any effect.
    return SetReadOnly(path, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
}

bool SetReadOnly(const std::string& path, bool readOnly)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type, which
    // chmod does not take.
    mode_t mode = st.st_mode & 07777;
    // Read-only clears every write bit, but writable restores only the owner's: 0664 becomes 0444,
    // which then becomes 0644.
    mode = readOnly ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    // When the mode is already right, no chmod is made, so the call also succeeds on a file the
    // process may not chmod.
    if (mode == (st.st_mode & 07777))
        return true;
    return chmod(path.c_str(), mode) == 0;
}

bool SetFileTime(const std::string& path, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite)
{
    (void)creation;  // no way to set a birth time on Linux
    // UTIME_OMIT leaves a time unchanged; flag 0 makes utimensat follow a symbolic link.
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess)
        times[0] = FileTimeToTimespec(*lastAccess);
    if (lastWrite)
        times[1] = FileTimeToTimespec(*lastWrite);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool MatchFilePattern(std::string_view pattern, std::string_view name)
{
    // These catch-alls accept any name at once, the empty name included.
    if (pattern == "*" || pattern == "*.*")
        return true;
    if (Matches(pattern, name))
        return true;
    // Windows lets "abc" match "abc.*" and "*.": as if it ended in a dot.
    if (name.find('.') == std::string_view::npos && !pattern.empty() && pattern.find('.') != std::string_view::npos) {
        const std::string dotted = std::string(name) + ".";
        return Matches(pattern, dotted);
    }
    return false;
}

bool LoadShortNames(const std::string& folder, ShortNameTable& table)
{
    std::vector<std::string> names;
    if (!ListFolderNames(folder, names))
        return false;
    // `table` is only replaced when the listing succeeded.
    table = ShortNameTable(std::move(names));
    return true;
}

namespace {

// `name` itself when `folder` has an entry of that name, else the first of
// its entries in byte order that equals `name` without regard to ASCII case.
// The folder's names are left in `listed` when it had to be read.
bool FindNameNoCase(const std::string& folder, std::string_view name, std::string& found,
                    std::vector<std::string>& listed)
{
    struct stat st {};
    const std::string exact(name);
    // lstat does not follow links, so a dangling link still counts as an exact match.
    if (lstat(Join(folder, exact).c_str(), &st) == 0) {
        found = exact;
        return true;
    }
    if (!ListFolderNames(folder, listed))
        return false;
    const std::string* best = nullptr;
    // Ties go to the smallest name in byte order: "README" and "Readme" both equal "readme", and
    // "README" wins because 'E' sorts before 'e'.
    for (const std::string& candidate : listed)
        if (EqualsNoCase(candidate, name) && (best == nullptr || candidate < *best))
            best = &candidate;
    if (best == nullptr)
        return false;
    found = *best;
    return true;
}

}  // namespace

bool ResolvePcName(const std::string& folder, std::string_view name, std::string& longName)
{
    // A name holding '/' would reach into another folder, so it is refused.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return false;
    std::vector<std::string> names;
    if (FindNameNoCase(folder, name, longName, names))
        return true;
    // Empty means the folder could not be read or has no entries to alias.
    if (names.empty())
        return false;
    std::sort(names.begin(), names.end());
    std::string cp932;
    // The alias lookup works on the CP932 form, so a name that fails conversion matches no alias.
    if (!Utf8ToCp932(name, cp932))
        return false;
    return ShortNameTable(std::move(names)).LongNameOf(cp932, longName);
}

std::string FindExistingPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in "/", ".", or ".." is returned unchanged.
    if (name.empty() || name == "." || name == "..")
        return path;
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
    std::string found;
    std::vector<std::string> listed;
    // found == name means the exact name exists.
    if (!FindNameNoCase(folder, name, found, listed) || found == name)
        return path;
    // The folder part is kept as written, including a leading "/" for "/x".
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

void FindFile::Close()
{
    dir_.reset();
    single_ = false;
    // folder_ and pattern_ are left as they are; the next First overwrites them.
    aliasesLoaded_ = false;
    aliases_ = ShortNameTable();
}

bool FindFile::First(const std::string& pathPattern, FindData& out)
{
    // Clears the previous search so its directory handle and alias table cannot leak into this
    // one.
    Close();
    SplitPath(pathPattern, folder_, pattern_);
    // "dir/" has no pattern and finds nothing.
    if (pattern_.empty())
        return false;
    // A name that exists as given is that one entry, even when Linux let it
    // contain "*" or "?" (a dropped "what?.txt" must not pick another file);
    // only the catch-all patterns always list the folder.
    struct stat st {};
    const bool catchAll = pattern_ == "*" || pattern_ == "*.*";
    if (!HasWildcard(pattern_) || (!catchAll && lstat(pathPattern.c_str(), &st) == 0)) {
        std::string longName;
        if (!ResolvePcName(folder_, pattern_, longName) || !GetFindData(Join(folder_, longName), out))
            return false;
        single_ = true;
        return true;
    }
    // folder_ is "." when the pattern had no slash.
    dir_.reset(opendir(folder_.c_str()));
    if (!dir_)
        return false;
    // If no entry matches, Close makes IsOpen false.
    if (Next(out))
        return true;
    Close();
    return false;
}

bool FindFile::Next(FindData& out)
{
    if (!dir_)
        return false;
    while (const dirent* e = readdir(dir_.get())) {
        if (MatchFilePattern(pattern_, e->d_name) && FillEntry(e->d_name, out))
            return true;
    }
    return false;
}

bool FindFile::FillEntry(const char* name, FindData& out)
{
    struct statx st {};
    // dirfd makes statx work relative to the open directory, with no path join needed. An entry
    // gone since readdir fails here and is skipped by Next.
    if (!StatEntry(dirfd(dir_.get()), name, st))
        return false;
    FillFromStat(st, name, out);
    out.cFileName = name;
    out.cAlternateFileName.clear();
    if (!IsDotEntry(name) && !NeedsNoAlias(name)) {
        if (!aliasesLoaded_) {
            // The flag is set before loading, so a folder that cannot be listed is not read again
            // for each entry and its entries get empty aliases.
            aliasesLoaded_ = true;
            LoadShortNames(folder_, aliases_);
        }
        out.cAlternateFileName = aliases_.AliasOf(name);
    }
    return true;
}

}  // namespace platform
