// A bounded queue of jobs and the worker threads that do them, while the
// thread that puts them in goes on: Put waits while the queue is full. The
// first job that fails stops the rest: the jobs still queued are dropped,
// those in hand finish, and its reason is what Put and Finish give.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

template <typename Job>
class WorkQueue {
public:
    // Does a job on a worker thread; false with a reason when it failed.
    using Work = std::function<bool(Job& job, std::string* error)>;

    WorkQueue(int32_t threads, size_t capacity, Work work) : capacity_(capacity ? capacity : 1), work_(std::move(work))
    {
        for (int32_t i = 0; i < (threads > 0 ? threads : 1); ++i)
            workers_.emplace_back(&WorkQueue::Run, this);
    }
    // Stops: the jobs still queued are dropped; the ones in hand finish.
    ~WorkQueue()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        changed_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues the job, waiting while the queue is full; false once a job has
    // failed, with its reason.
    bool Put(Job&& job, std::string* error)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < capacity_ || !failure_.empty() || stopping_; });
        if (!failure_.empty() || stopping_) {
            *error = failure_;
            return false;
        }
        queue_.push_back(std::move(job));
        changed_.notify_all();
        return true;
    }
    // Waits until every job is done; false with the first failure's reason.
    bool Finish(std::string* error)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
        if (failure_.empty())
            return true;
        *error = failure_;
        return false;
    }
    // Drops the jobs still queued; the ones in hand finish.
    void Drop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        changed_.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty())
                return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            std::string error;
            bool done = work_(job, &error);
            job = Job();
            lock.lock();
            --busy_;
            if (!done && failure_.empty()) {
                failure_ = error;
                queue_.clear();
            }
            changed_.notify_all();
        }
    }

    const size_t capacity_;
    const Work work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    size_t busy_ = 0;
    bool stopping_ = false;
    std::string failure_;
    std::vector<std::thread> workers_;
};
