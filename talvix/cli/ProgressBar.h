#pragma once
#include "talvix/cardops/CopyProgressSink.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace talvix {

// A one-line progress bar on a terminal: file name (escaped as SafeText
// does), bar, percentage and the time left as estimated from the time taken
// so far.
//
// With NameFiles, each file is also named on a line of its own as its copy
// or write starts ("tvcard: get M:\DCIM\P1.JPG"), with or without the bar.
class ProgressBar : public CopyProgressSink {
public:
    explicit ProgressBar(std::FILE* out);
    // Whether the bar is drawn (it is by default).
    void ShowBar(bool show) { showBar_ = show; }
    // Names each file after `verb` as it starts.
    void NameFiles(const std::string& verb) { verb_ = verb; }
    // Whether there is anything to show: the bar or the names.
    bool Active() const { return showBar_ || !verb_.empty(); }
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
    // Names a file that was not named last.
    void Name(const std::string& cardPath);

    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
    bool showBar_ = true;
    std::string verb_;
    std::string named_;
    bool namedAny_ = false;
};

}  // namespace talvix
