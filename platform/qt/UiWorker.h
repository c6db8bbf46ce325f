#pragma once
#include "platform/Worker.h"
#include "platform/qt/UiInvoker.h"

namespace platform {

// A Worker whose done notices run on the UI thread, the thread that creates
// it; they run while that thread processes events (its event loop or a
// QtPump wait). Destroying it stops the worker first: the jobs not started
// and the notices not yet run are dropped, so none of them reaches an owner
// that is gone.
class UiWorker {
public:
    explicit UiWorker(Worker::Priority priority = Worker::Priority::Normal);
    ~UiWorker();
    UiWorker(const UiWorker&) = delete;
    UiWorker& operator=(const UiWorker&) = delete;

    Worker& worker() { return worker_; }

private:
    UiInvoker invoker_;
    Worker worker_;  // after the invoker: stopped before it goes
};

}  // namespace platform
