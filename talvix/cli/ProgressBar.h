#pragma once
#include "talvix/cardops/CopyProgressSink.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace talvix {

// A one-line progress bar on a terminal: file name, bar, percentage and the
// time left as estimated from the time taken so far.
class ProgressBar : public CopyProgressSink {
public:
    explicit ProgressBar(std::FILE* out);
    void CopyProgress(const std::string& cardPath, int percent) override;
    // A copy from the card says itself how long it still needs.
    void CopyProgressLeft(const std::string& cardPath, int percent, double secondsLeft) override;
    // Ends the line when something was shown.
    void Finish();

    // The text of one update (without the carriage return), for the tests.
    static std::string Line(const std::string& name, int percent, double elapsedSeconds);
    // The same with the time left given (negative: not known, "--:--";
    // an hour or more as H:MM:SS).
    static std::string LineLeft(const std::string& name, int percent, double secondsLeft);

private:
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
};

}  // namespace talvix
