#pragma once
#include <string>

namespace platform {

// Where a program finds its own files and where it keeps what it writes.
//
// Tables, help and art are read from the program folder (the folder of the
// running executable), or, in the installed tree, from the data folder that
// goes with it. The files a program writes beside itself (settings,
// lock file, temporary folders) stay in the program folder when that folder
// is writable and not an installed copy; otherwise they live in ${XDG_CONFIG_HOME:-~/.config}/<program>/.
class ProgramPaths {
public:
    // Full path of the running executable (/proc/self/exe); empty when unknown.
    static std::string ProgramFile();

    // Folder of the running executable, without a trailing "/"; empty when unknown.
    static std::string ProgramFolder();

    // Where the installed tree keeps the shipped data files (tables, help),
    // seen from the program folder: <prefix>/lib/marlo-suite holds the
    // programs, <prefix>/share/marlo-suite their data.
    static constexpr const char* kInstalledDataFolder = "../../share/marlo-suite";

    // A shipped data file: `programFolder`/name when it is there (a build
    // tree, or an unpacked copy), else the installed data folder's file when
    // that is there, else `programFolder`/name, so that an error names the
    // place the file was first looked for.
    static std::string DataFilePath(const std::string& programFolder, const std::string& name);
    static std::string DataFilePath(const std::string& name);

    // ${XDG_CONFIG_HOME:-$HOME/.config}/<program>, without a trailing "/".
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
    static std::string ConfigFolder(const std::string& program);

    // A file of this name in the program folder marks an installed copy.
    static constexpr const char* kInstalledMarker = "INSTALLED";

    // The folder for written files: `programFolder` when it is a folder this
    // process may create files in and no installed copy, else ConfigFolder(program). The folder is
    // not created here; writers create it when needed.
    static std::string StateFolder(const std::string& programFolder, const std::string& program);
    static std::string StateFolder(const std::string& program);

    // StateFolder(...) + "/" + fileName, e.g. StateFilePath("tv10", "tv10.ini").
    static std::string StateFilePath(const std::string& programFolder, const std::string& program,
                                     const std::string& fileName);
    static std::string StateFilePath(const std::string& program, const std::string& fileName);
};

}  // namespace platform
