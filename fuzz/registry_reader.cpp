// The REGEDIT4 store (platform/Registry): reading every key and value the
// file seems to hold, then one change, after which every other value must
// read as before.
#include <map>
#include <optional>
#include <utility>

#include "FuzzCheck.h"
#include "TempFolder.h"
#include "TextLines.h"
#include "platform/AsciiText.h"
#include "platform/Registry.h"

using namespace fuzzing;

namespace {

// The one value the test writes lives here, and snapshots leave this key out, so that write cannot
// show up as a change to a value the file itself held.
const char* const kProbeKey = "HKEY_LOCAL_MACHINE\\Software\\FuzzProbe";

using Snapshot = std::map<std::pair<std::string, std::string>, std::optional<platform::RegValue>>;

// Two reads agree when both are empty, or both hold a value of equal type and data; a value
// present before and missing after fails.
bool SameValue(const std::optional<platform::RegValue>& a, const std::optional<platform::RegValue>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->type == b->type && a->data == b->data);
}

// Leading and trailing backslashes are dropped and case is ignored, so a section named with a
// backslash at each end and in lower case still counts as the probe key.
bool IsProbeKey(const std::string& key)
{
    std::string k = key;
    while (!k.empty() && k.front() == '\\')
        k.erase(0, 1);
    while (!k.empty() && k.back() == '\\')
        k.pop_back();
    return platform::EqualsNoCase(k, kProbeKey);
}

Snapshot Read(const platform::Registry& reg, const std::vector<std::string>& keys)
{
    Snapshot values;
    for (const std::string& key : keys) {
        (void)reg.KeyExists(key);
        (void)reg.SubKeys(key);
        std::vector<std::string> names = reg.ValueNames(key);
        // Only the first 16 value names of a key are read, bounding one run's work; the other
        // queries run for the checks inside them, and their results are dropped.
        if (names.size() > 16)
            names.resize(16);
        for (const std::string& name : names) {
            // GetValue's result is stored even when empty, so a listed name that reads as nothing
            // must still read as nothing after the write.
            values[{key, name}] = reg.GetValue(key, name);
            (void)reg.GetDword(key, name);
            (void)reg.GetString(key, name);
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TempFolder& folder = TempFolder::Instance();
    folder.Clear();
    const std::string path = folder.Put("machine.reg", data, size);
    platform::Registry reg(path);

    std::vector<std::string> keys;
    std::string name;
    for (const std::string& line : Lines({reinterpret_cast<const char*>(data), size}, 4096)) {
        // Keys come from the section headers of the raw input, at most 16 of them, found before
        // the registry is touched.
        if (SectionName(line, name) && keys.size() < 16) {
            // A leading '-' (a section that deletes its key in REGEDIT4) is dropped, so the key is
            // still read and must stay as it read.
            if (!name.empty() && name.front() == '-')
                name.erase(0, 1);
            if (!IsProbeKey(name))
                keys.push_back(name);
        }
    }
    const Snapshot before = Read(reg, keys);

    // If SetDword fails, nothing is checked; on success the value must read back, and every key
    // and name read before must still be there with the same value, while names that appear only
    // afterwards are not checked.
    if (reg.SetDword(kProbeKey, "Probe", 0x12345678)) {
        FUZZ_CHECK(reg.GetDword(kProbeKey, "Probe") == std::optional<uint32_t>(0x12345678));
        const Snapshot after = Read(reg, keys);
        for (const auto& [where, value] : before) {
            const auto it = after.find(where);
            FUZZ_CHECK(it != after.end());
            FUZZ_CHECK(SameValue(value, it->second));
        }
    }
    return 0;
}
