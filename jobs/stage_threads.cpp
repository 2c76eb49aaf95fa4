/*
 * Holds started threads at a gate made of one mutex, one condition variable and two flags, and
 * opens it once for all of them. Each thread waits in released() and then either runs its work or
 * ends without it.
 */
#include "jobs/stage_threads.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace pixamo::jobs {

StageThreads::StageThreads(std::size_t planned) : planned_(planned) { threads_.reserve(planned); }

StageThreads::~StageThreads() {
    letGo(false);
    join();
}

void StageThreads::start(std::function<void()> work) {
    try {
        threads_.emplace_back([this, work = std::move(work)] {
            if (released()) work();
        });
    } catch (const std::exception &refusal) {
        const std::size_t started = threads_.size();
        letGo(false);
        join();
        throw std::runtime_error("could not start the run's threads: " + std::to_string(started) + " of " +
                                 std::to_string(planned_) + " started (" + refusal.what() +
                                 "); try fewer threads");
    }
}

void StageThreads::go() { letGo(true); }

void StageThreads::join() {
    for (std::thread &thread : threads_)
        if (thread.joinable()) thread.join();
}

bool StageThreads::released() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return decided_; });
    return work_;
}

void StageThreads::letGo(bool work) {
    std::lock_guard lock(mutex_);
    // The first decision stands: after go(), the destructor's letGo(false) changes nothing, so
    // released work still runs to its end before the join.
    if (decided_) return;
    decided_ = true;
    work_ = work;
    changed_.notify_all();
}

}  // namespace pixamo::jobs
