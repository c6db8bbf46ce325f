#pragma once
#include <cstdint>

namespace talvix {

// What one file-transfer operation came to, in one value.
//
// `status` is 0 when the command was carried out; otherwise the status word
// of the failed command: its code in the second byte and kind 1 in the low
// byte (command code * 256 + 1, e.g. 0x3F01 for a failed READ), the same
// word the card operations report. `replyLost` tells that no usable reply
// came (lost, cut, late or damaged) rather than that the card refused: the
// command may or may not have been carried out. `deviceError` is the
// device's error value when it answered with a refusal that carries one
// (0: none).
struct XferOutcome {
    uint32_t status = 0;
    bool replyLost = false;
    uint8_t deviceError = 0;

    bool ok() const { return status == 0; }
    explicit operator bool() const { return ok(); }

    // The status word of a failed command `command`.
    static constexpr uint32_t FailureOf(uint8_t command) { return (uint32_t(command) << 8) | 1u; }
    static XferOutcome Done() { return {}; }
    static XferOutcome Failed(uint8_t command, bool lost = false, uint8_t error = 0)
    {
        XferOutcome r;
        r.status = FailureOf(command);
        r.replyLost = lost;
        r.deviceError = error;
        return r;
    }
};

}  // namespace talvix
