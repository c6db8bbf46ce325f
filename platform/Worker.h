#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/UniqueFd.h"

namespace platform {

// One thread that runs jobs one at a time, in the order they were posted,
// each with an optional done notice. Every thread the programs start runs on
// one of these.
//
// The thread starts with the first job and lives until Stop() or the
// destructor. After a job has run, its done notice is handed to `deliver`,
// the owner's way of running it on its own thread (platform/qt/UiWorker
// runs it on the UI thread); without `deliver` the notice runs on the
// worker thread right after the job. Then the worker signals its done
// descriptor, which Wait() sleeps on through the calling thread's pump hook
// (platform/Pump.h): on the UI thread the event loop keeps running.
//
// Stop() (and the destructor) drops the jobs not yet started (neither they
// nor their notices run), waits for the job in progress and ends the
// thread. A notice delivered after Stop() is dropped too, so it never
// reaches an owner that is gone; stop the worker on the thread the notices
// are delivered to. Stop() is not for the worker's own jobs to call.
class Worker {
public:
    enum class Priority { Normal, BelowNormal };
    using Job = std::function<void()>;
    using Deliver = std::function<void(Job notice)>;

    explicit Worker(Priority priority = Priority::Normal, Deliver deliver = {});
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues `job` and its `done` notice. False when nothing was queued: the
    // worker is stopped, `job` is empty, or no thread could be had.
    bool Post(Job job, Job done = {});

    // Drops the jobs not yet started; returns how many.
    size_t Cancel();

    // Returns once every job posted so far has run (at once when called on
    // the worker thread itself, which would otherwise wait for ever).
    void Wait();

    // True when no job is queued or running.
    bool Idle() const;

    // True on the worker's own thread.
    bool OnWorkerThread() const;

    // Drops the queued jobs, waits for the running one and ends the thread;
    // later posts are refused.
    void Stop();

    // Runs every job posted so far, then ends the thread; later posts are
    // refused. Unlike Wait() it blocks plainly, without the pump hook: for
    // work split over threads inside one computation, which must not run
    // events in between.
    void Finish();

private:
    struct Item {
        Job job;
        Job done;
    };
    void Run();
    void Notify(Job done);
    void Signal();

    const Priority priority_;
    const Deliver deliver_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Item> queue_;
    bool running_ = false;  // a job (or its notice) is in progress
    bool stopped_ = false;
    bool finishing_ = false;  // Finish(): the thread ends once the queue is empty
    // Read by the notices delivered elsewhere: false once stopped.
    std::shared_ptr<std::atomic<bool>> live_;
    UniqueFd doneFd_;
    std::atomic<std::thread::id> threadId_{};
    std::thread thread_;
};

}  // namespace platform
