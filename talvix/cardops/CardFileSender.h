#pragma once
#include "talvix/cardops/CardResult.h"

#include <string>
#include <vector>

namespace talvix {

// Hands PC files to the card of the current device, each under a card name
// of its own (a picture prepared for the device): the link from the
// registry (CardLink), a listing, then every file written as any file is
// written to the card (CardWriter: a temporary name, the size check, the
// rules after a lost reply, each file read back and compared), replacing a
// card file of its name and stamped with the time of sending.
class CardFileSender {
public:
    struct Item {
        std::string pcPath;
        std::string cardPath;  // relative, CP932: "\NAME.EXT" for the root
    };

    // `registryPath` empty: the usual registry file.
    explicit CardFileSender(std::string registryPath = {});

    // Writes the items in turn, stopping at the first that fails. ST_OK only
    // when every file is on the card with exactly its bytes; ST_NODEVICE
    // when the port or device cannot be had, ST_NOSUPPORT when the device
    // has no file-transfer mode, else what the card or the write said.
    CardResult Send(const std::vector<Item>& items);

private:
    std::string registryPath_;
};

}  // namespace talvix
