// FileOpe::Open: the error byte and the file handle of the reply.
#include "CardLink.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InputSplit in(data, size, 1);
    CardLink link(in.script, in.scriptSize);
    uint8_t error = 0x5A;
    const uint8_t mode = (in.head[0] & 1) ? talvix::kOpenWrite : talvix::kOpenRead;
    const uint32_t handle = link.ope().Open("M:\\DCIM\\A.JPG", mode, error);
    if (handle == 0)
        FUZZ_CHECK(error != 0x5A);  // a failure always says why
    return 0;
}
