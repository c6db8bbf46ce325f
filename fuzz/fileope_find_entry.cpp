// FileOpe::FindFirst / FindNext: the directory entries of FIND replies.
// Input: search attributes, then the line script (one FIND FIRST reply, then
// FIND NEXT replies).
#include "CardLink.h"

using namespace fuzzing;

namespace {

void CheckEntry(const platform::FindData& entry)
{
    FUZZ_CHECK(entry.cFileName.size() < platform::kMaxPath);
    FUZZ_CHECK(entry.cFileName.find('\0') == std::string::npos);
    FUZZ_CHECK(entry.dwFileAttributes <= 0xFF);
    FUZZ_CHECK(entry.nFileSizeHigh == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InputSplit in(data, size, 1);
    CardLink link(in.script, in.scriptSize);
    talvix::FileOpe& ope = link.ope();
    platform::FindData entry;
    int handle = -1;
    ope.FindFirst(in.head[0], "M:\\DCIM\\*.*", &entry, handle);
    FUZZ_CHECK(handle >= 0 && handle <= 255);
    if (handle == 0)
        return 0;
    CheckEntry(entry);
    // A device may go on answering forever; the input decides how long.
    for (int i = 0; i < 64; ++i) {
        bool found = false;
        if (!ope.FindNext(handle, &entry, found) || !found)
            break;
        CheckEntry(entry);
    }
    ope.FindClose(handle);
    return 0;
}
