/*
 * Settings are read from and written to an ini file in a per-user state location. The constructors
 * work out that location and, when it differs from the program folder, remember the copy shipped
 * there. Reads use the shipped copy as long as the user's own file does not exist. Each write
 * first seeds the user's file from the shipped copy through an atomic update, then writes the
 * change with IniFile, so a user's first change keeps every shipped value.
 */
#include "talvix/settings/CProfile.h"

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/ProgramPaths.h"

#include <charconv>
#include <sys/stat.h>

namespace talvix {

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

CProfile::CProfile() : CProfile("tv10.ini", "tv10") {}

CProfile::CProfile(const std::string& fileName, const std::string& program)
{
    programFolder_ = platform::ProgramPaths::ProgramFolder();
    settingsPath_ = platform::ProgramPaths::StateFilePath(programFolder_, program, fileName);
    // The shipped copy is only remembered when it is a different file, so a state path inside the
    // program folder is neither read as a fallback nor seeded from itself.
    const std::string shipped = programFolder_ + "/" + fileName;
    if (settingsPath_ != shipped)
        shippedPath_ = shipped;
}

CProfile::CProfile(std::string settingsPath, std::string programFolder, std::string shippedPath)
    : settingsPath_(std::move(settingsPath)), programFolder_(std::move(programFolder)),
      shippedPath_(std::move(shippedPath))
{}

CProfile CProfile::AtPath(std::string settingsPath, std::string programFolder, std::string shippedPath)
{
    return CProfile(std::move(settingsPath), std::move(programFolder), std::move(shippedPath));
}

std::string CProfile::ReadPath() const
{
    // The shipped copy is read only while the user's file is missing and the shipped one exists;
    // otherwise the user's path is read, even when absent.
    if (!shippedPath_.empty() && !Exists(settingsPath_) && Exists(shippedPath_))
        return shippedPath_;
    return settingsPath_;
}

bool CProfile::ReadString(const std::string& section, const std::string& key, std::string& text) const
{
    const bool found = platform::IniFile(ReadPath()).ReadString(section, key, text);
    if (!found)
        text.clear();
    // On a miss text is cleared, and a key that is present but empty also counts as not found.
    return found && !text.empty();
}

bool CProfile::ReadInt(const std::string& section, const std::string& key, int& value) const
{
    std::string text;
    if (!ReadString(section, key, text))
        return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // ReadString never returns an empty text as found, so reading the first character is in range;
    // "+5" reads as 5, while "+" and "+-5" are refused.
    if (*begin == '+') {
        ++begin;  // from_chars takes a minus sign only
        if (begin == end || *begin == '-')
            return false;
    }
    int parsed = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, parsed, 10);
    // ptr != end refuses trailing text such as "12a", and a leading space fails the parse too.
    if (ec != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

bool CProfile::SeedFromShipped()
{
    // No shipped copy, an existing user file, a missing or unreadable shipped file: nothing to
    // seed, and the write goes ahead.
    if (shippedPath_.empty() || Exists(settingsPath_) || !Exists(shippedPath_))
        return true;
    std::string shipped;
    if (platform::AtomicFile::Read(shippedPath_, shipped) != platform::AtomicFile::ReadResult::Ok)
        return true;
    return platform::AtomicFile::Update(
        settingsPath_, {},
        [&](std::string& current) {
            // Another writer created the file between the check and the update, so its content is
            // kept, not overwritten.
            if (!current.empty())
                return platform::AtomicFile::Edit::Keep;  // someone else was first
            current = shipped;
            return platform::AtomicFile::Edit::Write;
        },
        true);
}

bool CProfile::WriteString(const std::string& section, const std::string& key, const std::string& text)
{
    // The first change of a user's own file starts from the shipped copy.
    if (!SeedFromShipped())
        return false;
    return platform::IniFile(settingsPath_).WriteString(section, key, text);
}

bool CProfile::WriteMany(const std::vector<platform::IniChange>& changes)
{
    // Every change is checked before seeding, so a batch that will be refused leaves no seeded
    // file behind.
    for (const platform::IniChange& change : changes)
        if (!platform::IniFile::Storable(change))
            return false;
    if (!SeedFromShipped())
        return false;
    return platform::IniFile(settingsPath_).WriteMany(changes);
}

bool CProfile::WriteInt(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

}  // namespace talvix
