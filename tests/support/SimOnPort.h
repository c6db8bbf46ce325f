#pragma once
#include "tools/selksim/testing/SelkSimProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace suite_test {

// The device emulator as the programs under test find it: selksim on a
// pseudo-terminal, named in a registry file as the device on port 1 (device
// 1 the current one). Used like a pointer to the running emulator.
class SimOnPort {
public:
    // Starts selksim with `args` (at the line rate only with `pacing`) and
    // names its line in `registry`. False, with error() saying why, when it
    // did not come up.
    bool Start(const std::string& registry, const std::vector<std::string>& args, bool pacing = false);
    // Stops the emulator and lets it go (nothing when none runs).
    void reset();

    selksim::SelkSimProcess* operator->() const { return sim_.get(); }
    selksim::SelkSimProcess& operator*() const { return *sim_; }
    explicit operator bool() const { return sim_ != nullptr; }
    const std::string& error() const { return error_; }

    // The environment for a program run against `registry`: this one's, with
    // MARLO_REGISTRY naming it and the C.UTF-8 locale in place of its own.
    static std::vector<std::string> Environment(const std::string& registry);

private:
    std::unique_ptr<selksim::SelkSimProcess> sim_;
    std::string error_;
};

}  // namespace suite_test
