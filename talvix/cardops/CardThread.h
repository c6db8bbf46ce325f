#pragma once
#include <atomic>
#include <functional>

#include "platform/Worker.h"

namespace talvix {

// The one card worker thread and its completion flag `ThreadDone`.
//
// Start() clears the flag and runs the body as a job of a platform::Worker,
// which sets the flag as the body's last act, on every path. WaitDone()
// waits through the worker, that is through the calling thread's pump hook
// (platform/Pump.h): on the GUI thread the Qt event loop keeps running,
// elsewhere the caller sleeps in poll(); it wakes as soon as the body ends
// and never spins. A new Start() first waits for a body still running, so
// two card operations never share the link. Bodies of each priority run on
// a worker of that priority, started with its first body.
class CardThread {
public:
    CardThread() = default;
    ~CardThread();
    CardThread(const CardThread&) = delete;
    CardThread& operator=(const CardThread&) = delete;

    using Priority = platform::Worker::Priority;

    // Starts `body`; false when no thread could be had (the flag is then set).
    bool Start(std::function<void()> body, Priority priority = Priority::Normal);

    // Waits until the body has set ThreadDone.
    void WaitDone();

    // True while a started body has not yet set ThreadDone.
    bool Running() const { return active_ != nullptr && !ThreadDone.load(std::memory_order_acquire); }

    // The completion flag; the body finishes all its writes before it sets it.
    std::atomic<bool> ThreadDone{true};

private:
    platform::Worker normal_{platform::Worker::Priority::Normal};
    platform::Worker belowNormal_{platform::Worker::Priority::BelowNormal};
    platform::Worker* active_ = nullptr;  // the worker of the last body started
};

}  // namespace talvix
