#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "imaging/FileStamp.h"
#include "platform/Worker.h"

namespace imaging {

// The bookkeeping both picture caches share, and their worker.
//
// It holds pictures by path, each with the stamp its file had (a picture is
// handed out again only while the file keeps that stamp), and drops the
// least recently used beyond the capacity or, with a byte measure, beyond
// the byte budget (the one just stored always stays). It keeps the paths
// asked for ahead of time, the path being made at this moment (a Get of it
// waits instead of making it twice) and the pictures let go of, which the
// worker frees so that a caller never pays for it.
//
// The worker is one platform::Worker. Whenever there may be work, Wake()
// schedules a run that frees what was let go and then calls the owner's
// `step` until it finds nothing to do, the cache is paused, or stopped.
//
// Everything here, and the owner's own worker state, is guarded by mutex().
// The owner calls Stop() first thing in its destructor, so that no step runs
// on members that are gone.
template <class Value>
class PictureCacheCore {
public:
    using Lock = std::unique_lock<std::mutex>;
    // Does one piece of the worker's work with the lock held, which it may
    // let go of meanwhile; returns false, without having let go of the lock,
    // when it found nothing to do.
    using Step = std::function<bool(Lock& lock)>;
    // Makes the picture of a path (decodes or opens it); runs unlocked.
    using Make = std::function<Value(const std::string& path)>;
    // The bytes a held picture takes, for the byte budget.
    using Bytes = std::function<size_t(const Value&)>;

    struct Entry {
        std::string path;
        FileStamp stamp;
        Value value;
        uint64_t lastUse = 0;
    };

    PictureCacheCore(size_t capacity, Step step, size_t byteBudget = std::numeric_limits<size_t>::max(),
                     Bytes bytes = {})
        : capacity_(std::max<size_t>(capacity, 1)), byteBudget_(byteBudget), bytes_(std::move(bytes)),
          step_(std::move(step))
    {}
    ~PictureCacheCore() { Stop(); }
    PictureCacheCore(const PictureCacheCore&) = delete;
    PictureCacheCore& operator=(const PictureCacheCore&) = delete;

    std::mutex& mutex() { return mutex_; }

    // Ends the worker: the queue and what was let go are dropped, a step in
    // progress finishes, and none starts after.
    void Stop()
    {
        std::vector<Value> released;
        std::deque<std::string> queue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            released.swap(released_);
            queue.swap(queue_);
        }
        changed_.notify_all();
        worker_.Stop();
    }

    // Tells the worker there may be work (and wakes those who wait for a change).
    void Wake()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ScheduleLocked();
        }
        changed_.notify_all();
    }

    // The picture of `path`: the copy held while its file keeps its stamp,
    // else made now (after waiting for the worker if it is making this very
    // one) and stored. With `unqueue`, a request for it not yet started goes.
    Value Get(const std::string& path, const Make& make, bool unqueue)
    {
        const FileStamp stamp = FileStamp::Of(path);
        {
            Lock lock(mutex_);
            changed_.wait(lock, [&] { return making_ != path; });
            if (Entry* e = FindLocked(path); e != nullptr && e->stamp == stamp) {
                e->lastUse = ++useCounter_;
                return e->value;
            }
            if (unqueue)
                queue_.erase(std::remove(queue_.begin(), queue_.end(), path), queue_.end());
            ++made_;
        }
        Value value = make(path);
        std::lock_guard<std::mutex> lock(mutex_);
        StoreLocked(path, stamp, value);
        return value;
    }

    // For a step: the held picture of `path` if current, else made (marked
    // as being made meanwhile) and stored.
    Value MakeQueuedLocked(Lock& lock, const std::string& path, const Make& make)
    {
        making_ = path;
        lock.unlock();
        const FileStamp stamp = FileStamp::Of(path);
        lock.lock();
        Value value;
        if (Entry* e = FindLocked(path); e != nullptr && e->stamp == stamp) {
            value = e->value;
        } else {
            ++made_;
            lock.unlock();
            value = make(path);
            lock.lock();
            StoreLocked(path, stamp, value);
        }
        making_.clear();
        changed_.notify_all();
        return value;
    }

    // The paths to make ahead of time, in order; requests not yet started go.
    void SetQueueLocked(const std::vector<std::string>& paths) { queue_.assign(paths.begin(), paths.end()); }

    // For a step: the next path asked for ahead of time; false when none.
    bool PopQueuedLocked(std::string& path)
    {
        if (queue_.empty())
            return false;
        path = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

    // Drops the held pictures for which `keep` says no; the worker frees them.
    template <class Keep>
    void KeepOnlyLocked(Keep keep)
    {
        for (auto e = entries_.begin(); e != entries_.end();) {
            if (keep(*e)) {
                ++e;
                continue;
            }
            released_.push_back(std::move(e->value));
            e = entries_.erase(e);
        }
    }

    // Lets go of a picture no longer held; the worker frees it.
    void ReleaseLocked(Value value) { released_.push_back(std::move(value)); }

    // While paused the worker starts no further work.
    void Pause()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++paused_;
    }
    void Resume()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --paused_;
        }
        Wake();
    }

    // Waits until the worker has nothing left to do, or is paused.
    void WaitIdle()
    {
        Lock lock(mutex_);
        changed_.wait(lock, [&] { return !scheduled_; });
    }

    bool Holds(const std::string& path)
    {
        const FileStamp stamp = FileStamp::Of(path);
        std::lock_guard<std::mutex> lock(mutex_);
        const Entry* e = FindLocked(path);
        return e != nullptr && e->stamp == stamp;
    }

    // Pictures made so far, by Get and by the worker.
    uint64_t MadeCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return made_;
    }

private:
    Entry* FindLocked(const std::string& path)
    {
        for (Entry& e : entries_) {
            if (e.path == path)
                return &e;
        }
        return nullptr;
    }

    void StoreLocked(const std::string& path, const FileStamp& stamp, Value value)
    {
        Entry* e = FindLocked(path);
        if (e == nullptr) {
            if (entries_.size() >= capacity_) {
                auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                               [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
                entries_.erase(oldest);
            }
            entries_.push_back(Entry{path, {}, Value(), 0});
            e = &entries_.back();
        }
        e->stamp = stamp;
        e->value = std::move(value);
        e->lastUse = ++useCounter_;
        if (!bytes_)
            return;
        // Within the byte budget: drop the least recently used others.
        for (;;) {
            size_t total = 0;
            for (const Entry& x : entries_)
                total += bytes_(x.value);
            if (total <= byteBudget_ || entries_.size() <= 1)
                break;
            auto oldest = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->path != path && (oldest == entries_.end() || it->lastUse < oldest->lastUse))
                    oldest = it;
            }
            if (oldest == entries_.end())
                break;
            entries_.erase(oldest);
        }
    }

    void ScheduleLocked()
    {
        if (scheduled_ || stopped_)
            return;
        scheduled_ = worker_.Post([this] { Drain(); });
    }

    void Drain()
    {
        Lock lock(mutex_);
        while (!stopped_ && paused_ == 0) {
            if (!released_.empty()) {
                std::vector<Value> release;
                release.swap(released_);
                lock.unlock();
                release.clear();
                lock.lock();
            } else if (!step_(lock)) {
                break;
            }
            changed_.notify_all();
        }
        scheduled_ = false;
        lock.unlock();
        changed_.notify_all();
    }

    const size_t capacity_;
    const size_t byteBudget_;
    const Bytes bytes_;
    const Step step_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::deque<std::string> queue_;
    std::string making_;  // the path the worker is making, empty when none
    std::vector<Value> released_;
    uint64_t useCounter_ = 0;
    uint64_t made_ = 0;
    int paused_ = 0;
    bool scheduled_ = false;  // a run is queued or in progress
    bool stopped_ = false;
    platform::Worker worker_;  // last: stopped before the rest goes
};

}  // namespace imaging
