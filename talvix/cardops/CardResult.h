#pragma once
#include "talvix/cardops/CardStatus.h"

#include <cstdint>
#include <string>
#include <utility>

namespace talvix {

// What an operation came to, in one value: the status word, the path it is
// about and the system's error behind it. `path` is the PC path (UTF-8) of
// ST_PCFILE / ST_PCFOLDER, the relative card path (CP932) of ST_FOLDERLIMIT /
// ST_VERIFY, or the device path of a port that could not be opened
// (ST_NODEVICE); `err` is the errno of the failed PC or port call (0: none).
struct CardResult {
    CardResult() = default;
    explicit CardResult(uint32_t status_, std::string path_ = {}, int err_ = 0)
        : status(status_), path(std::move(path_)), err(err_)
    {
    }

    uint32_t status = ST_OK;
    std::string path;
    int err = 0;

    bool ok() const { return status == ST_OK; }
};

}  // namespace talvix
