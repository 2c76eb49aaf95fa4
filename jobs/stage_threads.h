// The threads of a run's stages, held back until every one of them is
// running. The system may refuse a thread (a limit on processes or on
// memory); the run then ends with an error before any stage has begun,
// instead of leaving the threads already started running over a run that
// is gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pixamo::jobs {

class StageThreads {
public:
    // planned: how many threads the run means to start, for the message.
    explicit StageThreads(std::size_t planned);
    StageThreads(const StageThreads &) = delete;
    StageThreads &operator=(const StageThreads &) = delete;
    // Lets go of any thread still held back, without its work, and joins.
    ~StageThreads();

    // Starts a thread that does work once go() is called. When the system
    // refuses it, the threads started before are let go without their work
    // and joined, and std::runtime_error says how many were started.
    void start(std::function<void()> work);
    // Every thread started begins its work.
    void go();
    void join();

private:
    // Waits for go() or for the threads to be let go; true for go().
    bool released();
    void letGo(bool work);

    const std::size_t planned_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    bool decided_ = false, work_ = false;
};

}  // namespace pixamo::jobs
