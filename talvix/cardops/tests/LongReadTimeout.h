#pragma once
#include <atomic>
#include <string>

#include "talvix/cardops/CopyProgressSink.h"
#include "talvix/serial/CComm.h"

namespace cardtest {

// Raises the link's read timeout to a minute at the first progress report
// (on the card thread, after the switch into file transfer set its own), so
// that from then on only a stop can give up a late reply before it comes.
class LongReadTimeout : public talvix::CopyProgressSink {
public:
    explicit LongReadTimeout(talvix::CComm& port) : port_(port) {}
    void CopyProgress(const std::string&, int) override
    {
        if (!raised_)
            raised_ = port_.SetReadTimeout(60000);
    }
    bool raised() const { return raised_; }

private:
    talvix::CComm& port_;
    std::atomic<bool> raised_{false};
};

}  // namespace cardtest
