/*
 * Moves the album list between the settings profile and the CPNReg registry. Read checks the
 * count, clears the registry, and fills it one entry at a time, taking each text from the profile
 * or else from the file ReadPath picks. Save turns the whole list into one batch of changes and
 * writes it with a single profile call.
 */
#include "orvane/title/AlbumSettings.h"

#include <algorithm>
#include <vector>

#include "platform/IniFile.h"
#include "talvix/settings/FileName.h"

namespace orvane {

namespace {
// Read and Save share this section name; each key is a fixed word followed by the album's index,
// for example Dir0.
const char* const kAlbumSection = "Gallo";
}

bool AlbumSettings::Read()
{
    int count = 0;
    // A missing or negative count rejects the list before the registry is cleared.
    if (!profile_.ReadInt(kAlbumSection, "Album", count) || count < 0)
        return false;
    registry_.ClearAlbums();
    // The registry holds at most 100 albums; further entries are not read.
    count = std::min(count, CPNReg::kMaxAlbums);
    // The three texts may be empty (an album without a cover): an empty value
    // is kept as empty, only a missing key breaks the list.
    const platform::IniFile ini(ReadPath());
    for (int i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        int number = 0;
        tagXX album;
        if (!profile_.ReadInt(kAlbumSection, "Number" + index, number))
            return false;
        // Only the low byte is kept. For example, 356 becomes 100, and the next check then rejects
        // it.
        album.albumNumber = static_cast<uint8_t>(number & 0xFF);
        if (album.albumNumber >= CPNReg::kMaxAlbums)
            return false;
        // A text comes from the profile first and, only when the profile lacks the key, from the
        // settings file that ReadPath chose.
        const auto readText = [&](const std::string& key, std::string& text) {
            return profile_.ReadString(kAlbumSection, key, text) || ini.ReadString(kAlbumSection, key, text);
        };
        if (!readText("Dir" + index, album.coverDir) || !readText("FileName" + index, album.coverFileName) ||
            !readText("Title" + index, album.coverTitle))
            return false;
        registry_.AddAlbum(album);
    }
    return true;
}

bool AlbumSettings::Save()
{
    std::vector<platform::IniChange> changes;
    const auto add = [&changes](const std::string& key, const std::string& value) {
        platform::IniChange change = platform::IniChange::Write(kAlbumSection, key, value);
        // A change the file cannot store is dropped on its own, and the other keys are still
        // written.
        if (platform::IniFile::Storable(change))
            changes.push_back(std::move(change));
    };
    add("Album", std::to_string(registry_.albumCount()));
    for (int i = 0; i < registry_.albumCount(); ++i) {
        const tagXX& a = registry_.albums()[size_t(i)];
        const std::string index = std::to_string(i);
        add("Number" + index, std::to_string(a.albumNumber));
        add("Dir" + index, a.coverDir);
        add("FileName" + index, a.coverFileName);
        add("Title" + index, a.coverTitle);
    }
    // Every change for the count and all albums goes to the profile in this single WriteMany call.
    return profile_.WriteMany(changes);
}

std::string AlbumSettings::ReadPath() const
{
    const std::string& own = profile_.settingsPath();
    if (talvix::FileName::FileExists(own))
        return own;
    // The shipped copy has the same file name in the program folder. When it is the same path as
    // the user's file, or does not exist either, the user's path is returned.
    const std::string shipped = profile_.programFolder() + "/" + talvix::FileName::GetFileName(own);
    return shipped != own && talvix::FileName::FileExists(shipped) ? shipped : own;
}

}  // namespace orvane
