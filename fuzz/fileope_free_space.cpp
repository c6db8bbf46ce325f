// FileOpe::GetFreeSpace: the four numbers of the free-space record.
#include "CardLink.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CardLink link(data, size);
    // Filled with ones so that a failure which leaves the record untouched breaks the all-zero
    // check below.
    uint32_t record[4] = {1, 1, 1, 1};
    const bool ok = link.ope().GetFreeSpace(record).ok();
    if (!ok) {
        for (uint32_t v : record)
            FUZZ_CHECK(v == 0);
    } else {
        FUZZ_CHECK(link.io().replyPayloadLength() >= 16);
    }
    (void)talvix::FileOpe::FreeBytes(record);
    return 0;
}
