// FileOpe::GetVolume and the label read out of its record.
#include "CardLink.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CardLink link(data, size);
    talvix::FileOpe& ope = link.ope();
    const bool ok = ope.GetVolume().ok();
    // Read even after a failed request, so the label limits below hold for any reply, and a
    // failure must give an empty label.
    const std::string label = ope.VolumeLabel();
    FUZZ_CHECK(label.size() <= talvix::FileOpe::kVolumeRecordSize - 6);
    FUZZ_CHECK(label.find('\0') == std::string::npos);
    if (!ok)
        FUZZ_CHECK(label.empty());
    return 0;
}
