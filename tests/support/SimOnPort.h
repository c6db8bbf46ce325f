#pragma once
#include "tools/selksim/testing/SelkSimProcess.h"

#include <spawn.h>
#include <sys/types.h>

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

    // Starts the program `argv` (argv[0] a path, or a name looked up in PATH)
    // against `registry`, its files set up by `actions`, in this process's
    // environment with MARLO_REGISTRY naming the registry and the C.UTF-8
    // locale in place of its own. Its pid, or -1 when it did not start.
    static pid_t Launch(const std::string& registry, std::vector<std::string> argv,
                        const posix_spawn_file_actions_t& actions);

private:
    std::unique_ptr<selksim::SelkSimProcess> sim_;
    std::string error_;
};

}  // namespace suite_test
