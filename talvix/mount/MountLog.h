#pragma once
#include <string>

namespace talvix {

// Where the mount reports errors and activity: standard error while it runs
// in the foreground, the system log (journal) once it is in the background.
// Activity lines (each card command) only when verbose.
class MountLog {
public:
    MountLog() = default;
    ~MountLog();
    MountLog(const MountLog&) = delete;
    MountLog& operator=(const MountLog&) = delete;

    // From now on lines go to the system log.
    void ToSystemLog();
    void SetVerbose(bool verbose) { verbose_ = verbose; }
    bool verbose() const { return verbose_; }

    void Error(const std::string& text);
    void Note(const std::string& text);
    // Only when verbose.
    void Activity(const std::string& text);

private:
    void Line(int priority, const std::string& text);

    bool syslog_ = false;
    bool verbose_ = false;
};

}  // namespace talvix
