#include "glimra/core/CommandLine.h"

#include <sys/stat.h>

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

std::string GlimraLineFromArguments(int argc, const char* const* argv)
{
    if (argc == 2 && argv[1] != nullptr && argv[1][0] != '\0') {
        struct stat st {};
        if (::stat(argv[1], &st) == 0 && S_ISREG(st.st_mode)) {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(argv[1], ec).lexically_normal();
            if (!ec && full.has_filename()) {
                const std::string folder = full.parent_path().string();
                return "/" + full.filename().string() + "/" + (folder.empty() ? std::string("/") : folder);
            }
        }
    }
    return JoinArguments(argc, argv);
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
