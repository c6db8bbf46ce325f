/*
 * Runs posted jobs in order on one thread started by the first Post. Post appends under the mutex
 * and wakes Run through the condition variable; Run takes one item at a time, runs its job and
 * hands its notice to Notify with the lock released, then clears running_ and bumps the eventfd
 * that Wait polls. Stop and Finish both end Run's loop, Stop by emptying the queue, Finish by
 * letting it drain. live_ is the flag shared with delivered notices, which makes those arriving
 * after Stop do nothing.
 */
#include "platform/Worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/Pump.h"

namespace platform {

namespace {

// One step below normal, for the calling thread only.
void LowerThisThread()
{
    // Given a thread id, the priority calls act on that thread only.
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // getpriority can return -1 as a real value, so errno is cleared and checked instead.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + 1);
}

}  // namespace

// When eventfd fails doneFd_ stays invalid and Wait falls back to 10 ms sleeps.
Worker::Worker(Priority priority, Deliver deliver)
    : priority_(priority), deliver_(std::move(deliver)), live_(std::make_shared<std::atomic<bool>>(true)),
      doneFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

Worker::~Worker()
{
    Stop();
}

bool Worker::Post(Job job, Job done)
{
    if (!job)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || finishing_)
        return false;
    // When thread creation throws, the job is refused and nothing is queued.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    queue_.push_back(Item{std::move(job), std::move(done)});
    queued_.notify_one();
    return true;
}

size_t Worker::Cancel()
{
    // Swapped out under the lock and destroyed after it, so the jobs' captured state is released
    // without the mutex held.
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(queue_);
    }
    // Wake a waiter: the work it waits for may be all gone now.
    Signal();
    return dropped.size();
}

void Worker::Wait()
{
    if (OnWorkerThread())
        return;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty() && !running_)
                return;
        }
        // A job that ends after the check above has signalled by then, so
        // the wait returns at once; the counter is cleared before the next
        // check.
        if (doneFd_.valid()) {
            WaitForFd(doneFd_.get(), POLLIN, 1000);
            uint64_t count = 0;
            // Reading resets the eventfd counter to zero; the descriptor is nonblocking, so an
            // empty counter returns at once.
            [[maybe_unused]] ssize_t n = read(doneFd_.get(), &count, sizeof count);
        } else {
            PumpSleep(10);
        }
    }
}

bool Worker::Idle() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && !running_;
}

bool Worker::OnWorkerThread() const
{
    return std::this_thread::get_id() == threadId_.load(std::memory_order_acquire);
}

void Worker::Stop()
{
    live_->store(false, std::memory_order_release);
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
    }
    queued_.notify_all();
    // The jobs dropped go here, on the stopping thread, with what they hold.
    dropped.clear();
    // Not joined from the worker thread itself, which would wait on itself for ever.
    if (thread_.joinable() && !OnWorkerThread())
        thread_.join();
}

void Worker::Finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    queued_.notify_all();
    if (thread_.joinable() && !OnWorkerThread())
        thread_.join();
}

void Worker::Run()
{
    threadId_.store(std::this_thread::get_id(), std::memory_order_release);
    if (priority_ == Priority::BelowNormal)
        LowerThisThread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopped_ || finishing_ || !queue_.empty(); });
        // After Stop the loop ends at once; after Finish only once the queue is empty.
        if (stopped_ || queue_.empty())
            break;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        item.job();
        // The job is released before its notice, so what it captured goes on the worker thread.
        item.job = nullptr;
        // running_ stays true through Notify, so Wait and Idle count the notice as in progress.
        Notify(std::move(item.done));
        lock.lock();
        running_ = false;
        lock.unlock();
        Signal();
        lock.lock();
    }
    running_ = false;
    lock.unlock();
    Signal();
}

void Worker::Notify(Job done)
{
    if (!done)
        return;
    if (!deliver_) {
        done();
        return;
    }
    // Only a weak reference travels with the notice: once the Worker is gone the lock fails, once
    // stopped the flag is false, and done is skipped.
    std::weak_ptr<std::atomic<bool>> live = live_;
    deliver_([live, done = std::move(done)] {
        const std::shared_ptr<std::atomic<bool>> alive = live.lock();
        if (alive && alive->load(std::memory_order_acquire))
            done();
    });
}

void Worker::Signal()
{
    if (!doneFd_.valid())
        return;
    const uint64_t one = 1;
    // Each write adds one to the counter, waking a poll in Wait.
    [[maybe_unused]] ssize_t n = write(doneFd_.get(), &one, sizeof one);
}

}  // namespace platform
