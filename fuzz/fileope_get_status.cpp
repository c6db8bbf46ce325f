// FileOpe::GetStatus and the READ block size taken from its status bytes.
#include <cstring>

#include "CardLink.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CardLink link(data, size);
    talvix::FileOpe& ope = link.ope();
    if (ope.GetStatus()) {
        FUZZ_CHECK(link.io().replyPayloadLength() >= 4);
        // On success the status holds the same four bytes as reply bytes 4 to 7.
        FUZZ_CHECK(std::memcmp(ope.status().data(), link.io().reply() + 4, 4) == 0);
    } else {
        for (uint8_t b : ope.status())
            FUZZ_CHECK(b == 0);
    }
    // Also run after a failure, when the byte is zero, so the size rule is checked for every
    // status byte.
    const int block = talvix::FileOpe::BlockSizeFromStatus(ope.status()[3]);
    FUZZ_CHECK(block >= 0 && block <= 4096);
    return 0;
}
