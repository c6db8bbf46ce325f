#pragma once
#include <string>

#include "orvane/title/CPNReg.h"
#include "talvix/settings/CProfile.h"

namespace orvane {

// The user's album list as the launcher keeps it in its settings file
// (section "Gallo": "Album" = count, then "Number<i>", "Dir<i>",
// "FileName<i>" and "Title<i>"), moved to and from the organiser's album
// registry list around a run of the organiser.
class AlbumSettings {
public:
    AlbumSettings(talvix::CProfile& profile, CPNReg& registry) : profile_(profile), registry_(registry) {}

    // Replaces the registry's album list with the one in the settings. False
    // when the list is missing or broken (a key missing, an album number of
    // 100 or more); the list then holds the albums read before the fault and
    // must not be written to the registry.
    bool Read();

    // Writes the registry's album list into the settings file in one
    // rewrite. A text the file cannot hold (a line break) is left out on its
    // own. False when the file could not be written.
    bool Save();

    // The file the album texts are read from: the user's own settings file,
    // or while there is none yet, the copy that came with the program.
    std::string ReadPath() const;

private:
    talvix::CProfile& profile_;
    CPNReg& registry_;
};

}  // namespace orvane
