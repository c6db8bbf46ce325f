#pragma once
#include <string>
#include <vector>

namespace glimra {

// Longest current file name and picture folder the viewer keeps.
constexpr size_t kMaxFileName = 511;
constexpr size_t kMaxFolder = 2047;
// Most pictures of a folder without an index the viewer steps through.
constexpr size_t kFolderMaxNames = 100000;

// The command line as one text, as the system hands it to a program: the
// arguments after the program name joined by single blanks.
std::string JoinArguments(int argc, const char* const* argv);

// What the viewer's arguments ask for.
struct GlimraArguments {
    enum class Kind {
        kNothing,  // no arguments: the program ends at once
        kPicture,  // `line` is the viewer's command line "/" file "/" folder
        kNoFile,   // the arguments name no picture: `named` is what they say
    };
    Kind kind = Kind::kNothing;
    std::string line;
    std::string named;
    std::string reason;  // kNoFile: why, as the system says it
};

// Reads the viewer's arguments. Arguments that (joined as JoinArguments
// does) name an existing file, as a file manager's "Open With" passes it,
// absolute or relative to the working folder, become "/" name "/" folder.
// Otherwise the joined text is taken as the organiser's own form "/" file
// "/" folder when the folder named there is an existing folder given from
// the root; such a text without a file name (ParseGlimraCommandLine fails)
// asks for nothing. Any other text (a missing picture path, a folder) names
// no picture: it is never split into pieces that would be taken for a file
// and a folder.
GlimraArguments ReadGlimraArguments(int argc, const char* const* argv);

// Splits the viewer's command line "/" file "/" folder: the first character
// is skipped, the text up to the next "/" is the file name and everything
// after that "/" is the folder (so a folder may hold "/" itself). False when
// there is no file name, or a piece is longer than the viewer keeps.
bool ParseGlimraCommandLine(const std::string& line, std::string& file, std::string& folder);

}  // namespace glimra
