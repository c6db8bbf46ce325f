#include "glimra/core/CommandLine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace glimra {

std::string JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

GlimraArguments ReadGlimraArguments(int argc, const char* const* argv)
{
    GlimraArguments out;
    const std::string joined = JoinArguments(argc, argv);
    if (joined.empty())
        return out;
    // The arguments as one path (a path with blanks split by a caller is
    // joined again).
    int pathError = 0;
    {
        struct stat st {};
        if (::stat(joined.c_str(), &st) != 0)
            pathError = errno;
        else if (!S_ISREG(st.st_mode))
            pathError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        else {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(joined, ec).lexically_normal();
            if (!ec && full.has_filename()) {
                const std::string folder = full.parent_path().string();
                out.kind = GlimraArguments::Kind::kPicture;
                out.line = "/" + full.filename().string() + "/" + (folder.empty() ? std::string("/") : folder);
                return out;
            }
            pathError = ec ? ec.value() : EINVAL;
        }
    }
    // The organiser's form. Without a file name in it there is nothing to
    // show. Its folder piece must be an existing folder given in full: a
    // relative one is what a missing absolute path splits into.
    if (joined[0] == '/') {
        std::string file, folder;
        if (!ParseGlimraCommandLine(joined, file, folder))
            return out;
        struct stat st {};
        if (folder[0] == '/' && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.kind = GlimraArguments::Kind::kPicture;
            out.line = joined;
            return out;
        }
    }
    out.kind = GlimraArguments::Kind::kNoFile;
    out.named = joined;
    out.reason = std::strerror(pathError);
    return out;
}

bool ParseGlimraCommandLine(const std::string& line, std::string& file, std::string& folder)
{
    file.clear();
    folder.clear();
    if (line.size() < 2)
        return false;
    const std::string rest = line.substr(1);
    const size_t slash = rest.find('/');
    std::string f = rest.substr(0, slash);
    std::string d = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (f.empty() || f.size() > kMaxFileName || d.size() > kMaxFolder)
        return false;
    file = std::move(f);
    folder = std::move(d);
    return true;
}

}  // namespace glimra
