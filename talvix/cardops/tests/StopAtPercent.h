#pragma once
#include <atomic>
#include <string>

#include "talvix/cardops/CopyProgressSink.h"

namespace cardtest {

// Raises a stop flag (a copy's cancel flag) once a copy's progress reaches
// the given percentage, as a user pressing Stop there would.
class StopAtPercent : public talvix::CopyProgressSink {
public:
    StopAtPercent(std::atomic<bool>& flag, int percent) : flag_(flag), percent_(percent) {}
    void CopyProgress(const std::string&, int percent) override
    {
        if (percent >= percent_)
            flag_ = true;
    }

private:
    std::atomic<bool>& flag_;
    int percent_;
};

}  // namespace cardtest
