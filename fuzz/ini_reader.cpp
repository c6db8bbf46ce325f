// The settings-file reader (platform/IniFile): every section and key the
// file seems to hold, values cut to a small buffer, then one change, after
// which every other value must read as before.
#include <map>
#include <utility>

#include "FuzzCheck.h"
#include "TempFolder.h"
#include "TextLines.h"
#include "platform/AsciiText.h"
#include "platform/IniFile.h"

using namespace fuzzing;

namespace {

// The probe write goes to this section, so pairs under it are left out of the before-and-after
// comparison.
const char* const kProbeSection = "FuzzProbe";

using Snapshot = std::map<std::pair<std::string, std::string>, std::pair<bool, std::string>>;

// Reads each pair in full and again into a buffer of smallBuffer bytes, and returns the full
// values. Example: with a buffer of 5 and a value of abcdefg, the cut read may give at most abcd.
Snapshot Read(const platform::IniFile& ini, const std::vector<std::pair<std::string, std::string>>& pairs,
              size_t smallBuffer)
{
    Snapshot values;
    for (const auto& [section, key] : pairs) {
        std::string value;
        const bool found = ini.ReadString(section, key, value);
        FUZZ_CHECK(value.size() < platform::IniFile::kBufferSize);
        std::string cut;
        const bool foundCut = ini.ReadString(section, key, cut, smallBuffer);
        FUZZ_CHECK(foundCut == found);
        FUZZ_CHECK(cut.size() < smallBuffer || (smallBuffer == 0 && cut.empty()));
        FUZZ_CHECK(value.compare(0, cut.size(), cut) == 0);
        values[{section, key}] = {found, value};
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the small buffer size, from 0 to 11; the rest is the file.
    const size_t smallBuffer = data[0] % 12;
    const TempFolder& folder = TempFolder::Instance();
    // Cleared so that no file left by an earlier input is read, including any the writer made.
    folder.Clear();
    const std::string path = folder.Put("settings.ini", data + 1, size - 1);
    platform::IniFile ini(path);

    std::vector<std::pair<std::string, std::string>> pairs;
    std::string section, name;
    // A rough scan gives up to 32 candidate pairs, each the text before the first '='; the reader
    // decides which of them exist.
    for (const std::string& line : Lines({reinterpret_cast<const char*>(data + 1), size - 1}, 4096)) {
        if (SectionName(line, name)) {
            section = name;
        } else if (const size_t eq = line.find('='); eq != std::string::npos && pairs.size() < 32) {
            // Compared trimmed and without case, so any spelling of the probe section is skipped.
            if (!platform::EqualsNoCase(platform::TrimBlanks(section), kProbeSection))
                pairs.emplace_back(section, line.substr(0, eq));
        }
    }
    // Listing every section's keys is run only for crashes.
    for (const std::string& s : ini.Sections())
        (void)ini.Keys(s);
    const Snapshot before = Read(ini, pairs, smallBuffer);

    if (ini.WriteString(kProbeSection, "Probe", "value 7")) {
        std::string probe;
        FUZZ_CHECK(ini.ReadString(kProbeSection, "Probe", probe) && probe == "value 7");
        const Snapshot after = Read(ini, pairs, smallBuffer);
        // The probe write must leave every other pair unchanged, found or not.
        FUZZ_CHECK(after == before);
    }
    return 0;
}
