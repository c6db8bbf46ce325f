#include "talvix/cardops/CardThread.h"

namespace talvix {

CardThread::~CardThread()
{
    WaitDone();
}

bool CardThread::Start(std::function<void()> body, Priority priority)
{
    WaitDone();
    platform::Worker& worker = priority == Priority::BelowNormal ? belowNormal_ : normal_;
    ThreadDone.store(false, std::memory_order_release);
    const bool posted = worker.Post([this, body = std::move(body)] {
        body();
        ThreadDone.store(true, std::memory_order_release);
    });
    if (!posted) {
        // No thread could be had: nothing ran, the operation ends here.
        ThreadDone.store(true, std::memory_order_release);
        return false;
    }
    active_ = &worker;
    return true;
}

void CardThread::WaitDone()
{
    // The wait may run events that start the next body (a nested wait):
    // then that one is waited for too.
    while (active_ != nullptr) {
        platform::Worker* const worker = active_;
        worker->Wait();
        if (active_ == worker && ThreadDone.load(std::memory_order_acquire))
            active_ = nullptr;
    }
}

}  // namespace talvix
