/*
 * Waits on a worker thread for a ChildProcess to end, then passes a completion callback to send_
 * and stays unfinished until that callback has run. State shared with the thread lives in Shared
 * behind a shared_ptr, so a late callback never touches a destroyed WaitEnd. Destruction sets
 * cancelled, writes to a pipe to break the wait, and stops the worker.
 */
#include "orvane/launch/WaitEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/UniqueFd.h"

namespace orvane {

// All flags are guarded by mutex. handled means the sent callback ran, cancelled that destruction
// began, and finished that Run is done or never started. The pipe carries the cancel into
// WaitForExit's poll.
struct WaitEnd::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool handled = false;
    bool cancelled = false;
    bool finished = false;
    platform::UniqueFd cancelRead;
    platform::UniqueFd cancelWrite;
};

WaitEnd::WaitEnd(ChildProcess process, Send send)
    : shared_(std::make_shared<Shared>()), process_(std::move(process)), send_(std::move(send))
{
    int fds[2];
    // The pipe is non-blocking so the destructor's one-byte write cannot hang; if the pipe cannot
    // be made, both descriptors stay unset.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        shared_->cancelRead.Reset(fds[0]);
        shared_->cancelWrite.Reset(fds[1]);
    }
    // Posted only after the pipe exists, because Run polls its read end at once.
    if (!worker_.Post([this] { Run(); })) {
        // No thread could be had: nothing will wait, and nothing is left to do.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->finished = true;
    }
}

WaitEnd::~WaitEnd()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Set before the pipe write, so Run sees it after waking and skips send_.
        shared_->cancelled = true;
    }
    // Wakes Run if it is already waiting for the callback.
    shared_->cv.notify_all();
    if (shared_->cancelWrite.valid()) {
        const char b = 1;
        (void)!::write(shared_->cancelWrite.get(), &b, 1);
    }
    worker_.Stop();
}

bool WaitEnd::Finished() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->finished;
}

void WaitEnd::Run()
{
    // Returns false when the cancel pipe fired, and then nothing is sent.
    const bool ended = process_.WaitForExit(shared_->cancelRead.get());
    bool cancelled;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        cancelled = shared_->cancelled;
    }
    if (ended && !cancelled && send_) {
        // `done` may outlive this object (a queued call dropped late), so it
        // holds the shared state, not the WaitEnd.
        std::weak_ptr<Shared> weak = shared_;
        send_([weak] {
            if (auto s = weak.lock()) {
                {
                    std::lock_guard<std::mutex> lock(s->mutex);
                    s->handled = true;
                }
                s->cv.notify_all();
            }
        });
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // Blocks until the callback has run or the owner is being destroyed, so Finished turns
        // true only after one of the two.
        shared_->cv.wait(lock, [this] { return shared_->handled || shared_->cancelled; });
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->finished = true;
}

}  // namespace orvane
