/*
 * Runs the device emulator for a test and records its pseudo-terminal in the registry file as the
 * device on port 1. Launch spawns programs under test in an environment that points at that
 * registry. The registry is written only after Start succeeds.
 */
#include "tests/support/SimOnPort.h"

#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/SerialPortMap.h"

extern char** environ;

namespace suite_test {

bool SimOnPort::Start(const std::string& registry, const std::vector<std::string>& args, bool pacing)
{
    sim_ = std::make_unique<selksim::SelkSimProcess>(args, pacing);
    if (!sim_->Start()) {
        error_ = sim_->startError();
        return false;
    }
    // Cleared so an error from an earlier failed Start does not linger.
    error_.clear();
    talvix::SerialPortMap(registry).SetDevicePath(1, sim_->linkPath());
    talvix::CSelkReg reg(registry);
    reg.WriteValue("INIT", "COM", 1);
    reg.WriteValue("INIT", "CurID", 1);
    reg.WriteValue("INIT", "DEVICES", 1);
    reg.WriteValue("INIT", "ID0", 1);
    return true;
}

void SimOnPort::reset()
{
    sim_.reset();
}

pid_t SimOnPort::Launch(const std::string& registry, std::vector<std::string> argv,
                        const posix_spawn_file_actions_t& actions)
{
    if (argv.empty())
        return -1;
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = {"MARLO_REGISTRY=" + registry, "LANG=C.UTF-8"};
    // Copies the rest of the environment but drops every MARLO_REGISTRY, LANG and LC_ entry, so
    // the two set above are the only ones; an LC_ALL=de_DE.UTF-8 entry, for example, is left out.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        if (s.rfind("MARLO_REGISTRY=", 0) != 0 && s.rfind("LANG=", 0) != 0 && s.rfind("LC_", 0) != 0)
            env.push_back(s);
    }
    std::vector<char*> cenv;
    for (std::string& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    // cargv and cenv point into the strings of argv and env, which outlive the call. posix_spawnp
    // looks up a bare argv[0] in PATH, and any nonzero result gives -1.
    return posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0 ? pid : -1;
}

}  // namespace suite_test
