// The queues between the stages of a movie run: a bounded first-in
// first-out queue, and one that gives items back in the order of their
// numbers whatever order they arrive in. Either can be aborted, which
// wakes every waiting thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace pixamo::jobs {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits for room; false once the queue is closed or aborted.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return items_.size() < capacity_ || closed_ || aborted_; });
        if (closed_ || aborted_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // Waits for an item; nullopt once the queue is closed and empty, or aborted.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !items_.empty() || closed_ || aborted_; });
        if (aborted_ || items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return item;
    }
    // No more items come; those queued are still taken.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    void abort() {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }

private:
    std::size_t capacity_;
    std::deque<T> items_;
    bool closed_ = false, aborted_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Items numbered 0, 1, 2, ... arrive from several producers and leave in
// that order. A producer waits while its item is too far ahead of the next
// one to leave, so at most capacity items are held.
template <typename T>
class OrderedQueue {
public:
    OrderedQueue(std::size_t capacity, int producers) : capacity_(capacity), producers_(producers) {}

    bool push(int64_t number, T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return number < next_ + static_cast<int64_t>(capacity_) || aborted_; });
        if (aborted_) return false;
        items_.emplace(number, std::move(item));
        changed_.notify_all();
        return true;
    }
    // The next item in order; nullopt when every producer is done and it
    // never came, or after an abort.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return items_.count(next_) || producers_ == 0 || aborted_; });
        const auto found = items_.find(next_);
        if (aborted_ || found == items_.end()) return std::nullopt;
        T item = std::move(found->second);
        items_.erase(found);
        ++next_;
        changed_.notify_all();
        return item;
    }
    // Each producer says so once when it has pushed its last item.
    void producerDone() {
        std::lock_guard lock(mutex_);
        --producers_;
        changed_.notify_all();
    }
    void abort() {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }

private:
    std::size_t capacity_;
    int producers_;
    int64_t next_ = 0;
    std::map<int64_t, T> items_;
    bool aborted_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace pixamo::jobs
