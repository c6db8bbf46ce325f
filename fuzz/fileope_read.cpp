// FileOpe::Read: the byte count of a READ reply against what was asked for
// and what the reply holds. The target buffer is exactly offset + largest
// bytes, so a copy past it is caught.
// Input: offset (u16), largest (u16), then the line script.
#include <memory>

#include "CardLink.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InputSplit in(data, size, 4);
    const uint32_t offset = in.U16(0) & 0x0FFF;
    const uint32_t largest = in.U16(2);
    CardLink link(in.script, in.scriptSize);
    std::unique_ptr<uint8_t[]> image(new uint8_t[offset + largest]);
    uint32_t count = 0xDEADBEEF;
    const bool ok = link.ope().Read(7, image.get(), offset, largest, count).ok();
    if (ok) {
        FUZZ_CHECK(count <= largest);
        FUZZ_CHECK(count + 8 <= link.io().replyPayloadLength());
    }
    return 0;
}
