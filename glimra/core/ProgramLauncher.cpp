/*
 * Builds argument lists for starting other programs: a command text is split with quote rules, a
 * program is found beside the caller or along PATH, and slide-show and edit-tool starts are
 * assembled; a folder-based slide show first has its names written to a list file.
 */
#include "glimra/core/ProgramLauncher.h"

#include "imaging/IndexFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace glimra {

namespace {

// Only an existing regular file the process may execute counts; folders fail.
bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> pieces;
    std::string piece;
    bool inPiece = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Outside quotes a blank or tab ends a piece; runs of blanks yield no empty piece.
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inPiece)
                pieces.push_back(piece);
            piece.clear();
            inPiece = false;
            continue;
        }
        inPiece = true;
        // A backslash before a quote gives a literal quote, so a\"b becomes a"b.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            piece += '"';
            ++i;
        } else if (c == '"') {
            // Inside quotes a doubled quote gives one quote; any other quote only toggles quoting,
            // so "" alone still makes an empty piece.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                piece += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            piece += c;
        }
    }
    if (inPiece)
        pieces.push_back(piece);
    return pieces;
}

std::string FindProgram(const std::string& name, const std::string& callerFolder)
{
    if (name.empty())
        return {};
    // A name holding a slash is checked as given and never searched.
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    if (!callerFolder.empty()) {
        std::string beside = callerFolder;
        if (beside.back() != '/')
            beside += '/';
        beside += name;
        if (IsExecutableFile(beside))
            return beside;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    const std::string dirs(path);
    size_t start = 0;
    // The <= lets a trailing colon give a final empty entry, tried as the working folder.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty entry means the working folder.
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        candidate += '/';
        candidate += name;
        if (IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> SlideShowArguments(const std::string& folder, int32_t mode, int32_t interval)
{
    return {"rolla.mod", "/index.TMP/" + folder + "/" + std::to_string(mode) + "/" + std::to_string(interval)};
}

std::vector<std::string> SlideShowStart(const std::string& folder, const std::vector<std::string>& names,
                                        bool namesFromFolder, int32_t mode, int32_t interval,
                                        const std::string& listPlace, std::string& error)
{
    error.clear();
    std::vector<std::string> args = SlideShowArguments(folder, mode, interval);
    if (!namesFromFolder)
        return args;
    // An empty list path cancels the start, returning no arguments at all.
    const std::string list = imaging::WritePictureList(names, listPlace, error);
    if (list.empty())
        return {};
    // The list option goes right after the program name.
    args.insert(args.begin() + 1, {"--take-list", list});
    return args;
}

std::vector<std::string> EditToolArguments(const std::string& tool, const std::string& picture,
                                           const std::string& callerFolder)
{
    std::vector<std::string> args;
    if (tool.empty())
        return args;
    // Tool text with blanks or quotes that as a whole names a runnable program stays one argument;
    // otherwise it is split like a command line.
    if (tool.find_first_of(" \t\"") != std::string::npos && !FindProgram(tool, callerFolder).empty())
        args.push_back(tool);
    else
        args = SplitCommandLine(tool);
    if (args.empty())
        return args;
    args.push_back(picture);
    return args;
}

}  // namespace glimra
