/*
 * Works out file locations from where the running executable lies. ProgramFile reads the
 * /proc/self/exe link, and ProgramFolder cuts that path at its last slash. The single-argument
 * overloads of DataFilePath, StateFolder and StateFilePath call ProgramFolder afresh; the others
 * take the folder as given. DataFilePath probes with stat, first beside the program and then in
 * the installed data folder reached by climbing one folder for each leading "../". Nothing is
 * cached or created, so every call consults the file system and environment again.
 */
#include "platform/ProgramPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string ProgramPaths::ProgramFile()
{
    // readlink adds no terminating NUL and truncates silently, so a result that fills the whole
    // buffer may be cut off; the buffer doubles (256, 512, and so on) until the length comes out
    // strictly smaller than the buffer.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        // A link that still fills a 65536-byte buffer is given up on and reported as unknown.
        if (buffer.size() >= 65536)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramPaths::ProgramFolder()
{
    const std::string file = ProgramFile();
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return {};
    // An executable directly in the root, such as "/prog", has its slash at 0; returning "/" keeps
    // the result from being empty, which would mean unknown.
    if (slash == 0)
        return "/";
    return file.substr(0, slash);
}

std::string ProgramPaths::DataFilePath(const std::string& programFolder, const std::string& name)
{
    const std::string beside = programFolder + "/" + name;
    struct stat st {};
    if (::stat(beside.c_str(), &st) == 0)
        return beside;
    // The installed data folder, written without the ".." steps.
    std::string folder = programFolder;
    std::string rest = kInstalledDataFolder;
    // Example: from "/usr/lib/marlo-suite", the first step cuts to "/usr/lib" and the second to
    // "/usr", leaving rest as "share/marlo-suite" and giving "/usr/share/marlo-suite/name".
    while (rest.compare(0, 3, "../") == 0) {
        const size_t slash = folder.rfind('/');
        // When no slash is left to cut, the folder cannot be climbed further and the path beside
        // the program is returned.
        if (slash == std::string::npos || folder.empty())
            return beside;
        folder.erase(slash);
        rest.erase(0, 3);
    }
    const std::string installed = folder + "/" + rest + "/" + name;
    if (::stat(installed.c_str(), &st) == 0)
        return installed;
    return beside;
}

std::string ProgramPaths::DataFilePath(const std::string& name)
{
    return DataFilePath(ProgramFolder(), name);
}

std::string ProgramPaths::ConfigFolder(const std::string& program)
{
    // XDG_CONFIG_HOME counts only when it is absolute, and it is then used as is, without
    // "/.config" added.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') {
            base = home;
        } else {
            // With HOME unset or empty, the password entry of the real user ID supplies the home
            // folder from a fixed 16384-byte buffer; any failure, a too-small buffer included,
            // falls back to /tmp.
            struct passwd pw {};
            struct passwd* found = nullptr;
            std::vector<char> buffer(16384);
            if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr)
                base = found->pw_dir;
            else
                base = "/tmp";
        }
        // Trailing slashes are stripped before "/.config" is appended, so HOME="/home/u/" gives
        // "/home/u/.config".
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        base += "/.config";
    }
    // This second pass strips trailing slashes of XDG_CONFIG_HOME, so "/cfg//" gives
    // "/cfg/<program>".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/" + program;
}

std::string ProgramPaths::StateFolder(const std::string& programFolder, const std::string& program)
{
    struct stat st {};
    // An installed program folder is never written to, even by the one user
    // (or root) who could: the marker file tells an install from a build or
    // a copied folder.
    if (!programFolder.empty() && ::stat(programFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(programFolder.c_str(), W_OK | X_OK) == 0 &&
        ::stat((programFolder + "/" + kInstalledMarker).c_str(), &st) != 0)
        return programFolder;
    // An empty or unstatable program folder, one that is not a folder, one this process cannot
    // write and search, or one holding the marker all lead to the per-user configuration folder.
    return ConfigFolder(program);
}

std::string ProgramPaths::StateFolder(const std::string& program)
{
    return StateFolder(ProgramFolder(), program);
}

std::string ProgramPaths::StateFilePath(const std::string& programFolder, const std::string& program,
                                        const std::string& fileName)
{
    std::string folder = StateFolder(programFolder, program);
    // A slash is added only when missing, so a program folder of "/" gives "/fileName" and not
    // "//fileName".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + fileName;
}

std::string ProgramPaths::StateFilePath(const std::string& program, const std::string& fileName)
{
    return StateFilePath(ProgramFolder(), program, fileName);
}

}  // namespace platform
