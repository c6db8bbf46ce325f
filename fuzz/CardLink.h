#pragma once
// The file-transfer link of one fuzz input: a CSelkIO on the scripted line,
// FileOpe over it, waits as in file-transfer mode.
#include <cstddef>
#include <cstdint>

#include "ScriptedLine.h"
#include "talvix/filexfer/FileOpe.h"

namespace fuzzing {

class OneDevice : public talvix::DeviceSelection {
public:
    int CurrentDeviceID() const override { return 1; }
    int DeviceCount() const override { return 1; }
    int TransferRate() const override { return 115200; }
};

// Takes `n` leading bytes of the input as the operation's own parameters
// (zeros where the input is shorter) and leaves the rest as the script.
struct InputSplit {
    InputSplit(const uint8_t* data, size_t size, size_t n)
    {
        for (size_t i = 0; i < n && i < sizeof head; ++i)
            head[i] = i < size ? data[i] : 0;
        script = data + (n < size ? n : size);
        scriptSize = n < size ? size - n : 0;
    }
    uint32_t U16(size_t at) const { return static_cast<uint32_t>(head[at] | head[at + 1] << 8); }
    uint8_t head[16] = {};
    const uint8_t* script;
    size_t scriptSize;
};

class CardLink {
public:
    CardLink(const uint8_t* script, size_t size) : scope_(script, size), ope_(selk_, devices_)
    {
        FUZZ_CHECK(selk_.OpenPath(ScriptedLine::Instance().path()));
        FUZZ_CHECK(selk_.Setup());
        selk_.SetReadTimeout(2000);
    }
    talvix::FileOpe& ope() { return ope_; }
    talvix::CFileIO& io() { return ope_.fileIO(); }
    talvix::CSelkIO& selk() { return selk_; }

private:
    ScriptScope scope_;
    OneDevice devices_;
    talvix::CSelkIO selk_;
    talvix::FileOpe ope_;
};

}  // namespace fuzzing
