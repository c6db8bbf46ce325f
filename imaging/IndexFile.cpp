/*
 * Turns list files into picture names and back. StreamFile hands every byte to a reader's lambda,
 * which grows one bounded line and returns false to stop the stream. ReadViewerIndex,
 * ReadSlideIndex and ReadPictureList differ in what ends a line, what is dropped and when the list
 * is full. WritePictureList and ReadPictureList both apply IsListableName, so a name refused on
 * writing is also refused on reading. ListFolderPictures lists a folder's picture files itself.
 */
#include "imaging/IndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

namespace imaging {

namespace {

// Feeds the bytes of a file to `take` in pieces until it returns false or
// the file ends.
template <typename Take>
void StreamFile(const std::string& path, Take take)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return;
    struct stat st {};
    // A directory, device or other non-regular file gives the reader no bytes at all.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    unsigned char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // Interrupted reads are retried; any other error ends the stream as if the file had ended.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (!take(buf[i]))
                return;
        }
    }
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsFolderPictureName(const std::string& name)
{
    // Hidden names and names longer than ReadViewerIndex accepts are refused here too.
    if (name.empty() || name[0] == '.' || name.size() > kViewerMaxName)
        return false;
    // The last dot decides, so "a.b.jpg" gives "jpg" and "name." gives an empty extension, which
    // matches nothing.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), LowerAscii);
    return ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif" || ext == "bmp" || ext == "dib";
}

// A name as a list for the slide show may hold it: one line, inside the folder.
bool IsListableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('\n') == std::string::npos &&
           name.find('/') == std::string::npos;
}

}  // namespace

std::vector<std::string> ReadViewerIndex(const std::string& indexPath)
{
    std::vector<std::string> names;
    std::string line;
    bool tooLong = false;
    StreamFile(indexPath, [&](unsigned char b) {
        // Every byte of 32 or more, DEL and high bytes included, is part of a name.
        if (b >= 32) {
            if (line.size() < kViewerMaxName)
                line.push_back(char(b));
            else
                tooLong = true;
            return true;
        }
        if (line.empty() && !tooLong)
            return true;  // leading or repeated separators
        // An overlong line was only counted, not kept; its end drops it whole and the list goes
        // on.
        if (tooLong) {
            tooLong = false;
            line.clear();
            return true;
        }
        if (line.size() < 2)
            return false;  // a one-byte line ends the list
        // The viewer turns, rewrites and deletes files by these names, so a
        // name that leaves the picture folder ("..", "a/b") is passed over.
        if (line != ".." && line.find('/') == std::string::npos)
            names.push_back(std::move(line));
        line.clear();
        // Returning false stops StreamFile; a skipped name does not count towards the limit.
        return names.size() < kViewerMaxNames;
    });
    return names;
}

std::vector<std::string> ReadSlideIndex(const std::string& indexPath, const std::string& folder)
{
    std::vector<std::string> entries;
    // Each entry starts as the folder, so the folder's bytes count against kSlideMaxPath: a
    // 2040-byte folder leaves 7 bytes for the name.
    std::string entry = folder;
    bool tooLong = false;
    StreamFile(indexPath, [&](unsigned char b) {
        // CR is tested before the drop of bytes up to 32, so CR ends lines while LF is simply
        // dropped; an empty line gives an entry equal to `folder`.
        if (b == 13) {
            if (!tooLong)
                entries.push_back(entry);
            entry = folder;
            tooLong = false;
            return entries.size() < kSlideMaxEntries;
        }
        if (b <= 32)
            return true;
        if (entry.size() < kSlideMaxPath)
            entry.push_back(char(b));
        else
            tooLong = true;
        return true;
    });
    return entries;
}

std::vector<std::string> ListFolderPictures(const std::string& folder, size_t limit)
{
    std::vector<std::string> names;
    // Only the listing uses "."; the names returned stay bare.
    const std::string base = folder.empty() ? std::string(".") : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(base.c_str()), ::closedir);
    if (!dir)
        return names;
    const std::string prefix = base.back() == '/' ? base : base + "/";
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!IsFolderPictureName(name))
            continue;
        struct stat st {};
        // stat follows links, so a link to a regular file is kept and a dangling one is dropped.
        if (::stat((prefix + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    // Letters compare without case, then the shorter name comes first, then bytes: "A.jpg" comes
    // before "a.jpg" (65 < 97), and both come before "b.jpg".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char la = LowerAscii(a[i]), lb = LowerAscii(b[i]);
            if (la != lb)
                return static_cast<unsigned char>(la) < static_cast<unsigned char>(lb);
        }
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
    // The limit cuts the sorted list, so the first names by order are kept, not the first ones
    // read.
    if (names.size() > limit)
        names.resize(limit);
    return names;
}

std::string PictureListPlace()
{
    // The runtime folder is used as it stands and must already exist; the cache paths are made by
    // WritePictureList when missing.
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
            return runtime;
    }
    const char* cache = ::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/glimra";
    const char* home = ::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/glimra";
    return {};
}

std::string WritePictureList(const std::vector<std::string>& names, const std::string& place, std::string& error)
{
    error.clear();
    if (place.empty()) {
        error = "no folder for the picture list (neither XDG_RUNTIME_DIR nor HOME is set)";
        return {};
    }
    // Each missing folder on the way is made for this user only.
    for (size_t slash = place.find('/', 1);; slash = place.find('/', slash + 1)) {
        const std::string part = place.substr(0, slash);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return {};
        }
        if (slash == std::string::npos)
            break;
    }
    std::string path = place + (place.back() == '/' ? "" : "/") + "glimra-slides-XXXXXX.lst";
    // mkostemps fills in the six X and keeps the 4-byte ".lst" suffix after them.
    platform::UniqueFd fd(::mkostemps(path.data(), 4, O_CLOEXEC));
    if (!fd.valid()) {
        error = path + ": " + std::strerror(errno);
        return {};
    }
    std::string text;
    for (const std::string& name : names) {
        if (IsListableName(name))
            text += name + "\n";
    }
    // A non-zero result is taken as an errno value; the half-written file is removed so no partial
    // list is handed on.
    if (const int failed = platform::WriteAll(fd.get(), text.data(), text.size()); failed != 0) {
        error = path + ": " + std::strerror(failed);
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

std::vector<std::string> ReadPictureList(const std::string& path, const std::string& folder)
{
    std::vector<std::string> entries;
    std::string name;
    bool tooLong = false;
    StreamFile(path, [&](unsigned char b) {
        if (b != '\n') {
            // The limit counts the folder too, so each entry stays within kSlideMaxPath.
            if (folder.size() + name.size() < kSlideMaxPath)
                name.push_back(char(b));
            else
                tooLong = true;
            return true;
        }
        // A CR before the LF is dropped, so CRLF lists read the same.
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        if (!tooLong && IsListableName(name))
            entries.push_back(folder + name);
        name.clear();
        tooLong = false;
        return entries.size() < kSlideMaxEntries;
    });
    return entries;
}

}  // namespace imaging
