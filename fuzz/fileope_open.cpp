// FileOpe::Open: the error byte and the file handle of the reply.
#include "CardLink.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InputSplit in(data, size, 1);
    CardLink link(in.script, in.scriptSize);
    uint32_t handle = 0x5A5A;
    const uint8_t mode = (in.head[0] & 1) ? talvix::kOpenWrite : talvix::kOpenRead;
    const talvix::XferOutcome opened = link.ope().Open("M:\\DCIM\\A.JPG", mode, handle);
    // A handle only with success, and a failure names OPEN.
    FUZZ_CHECK(opened.ok() == (handle != 0));
    if (!opened.ok())
        FUZZ_CHECK(opened.status == talvix::XferOutcome::FailureOf(talvix::CMD_OPEN));
    return 0;
}
