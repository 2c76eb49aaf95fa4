#include "jobs/sequence_runner.h"

#include "jobs/interrupt.h"
#include "jobs/mask_hold.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace pixamo::jobs {

namespace {

struct SharedRun {
    SharedRun(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe, RunObserver &observer)
        : jobs(jobs), recipe(recipe), observer(observer) {
        if (recipe.hold > 0) hold = std::make_unique<MaskHold>(jobs, recipe);
    }

    const std::vector<FrameJob> &jobs;
    const FrameRecipe &recipe;
    RunObserver &observer;
    std::unique_ptr<MaskHold> hold;  // with --hold: the masks shared between frames
    std::atomic<std::size_t> next{0};
    std::atomic<int> written{0};
    std::mutex failedMutex;
    std::vector<std::pair<std::size_t, FailedFrame>> failed;
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void fail(SharedRun &run, std::size_t index, const std::string &message, Clock::time_point start) {
    const FrameJob &job = run.jobs[index];
    run.observer.frameFailed(failureLine(job, message));
    run.observer.frameFinished({job, {}, secondsSince(start), message});
    std::lock_guard lock(run.failedMutex);
    run.failed.push_back({index, {job, message}});
}

void work(SharedRun &run, host::FilterHandle &filter) {
    while (!InterruptWatch::requested()) {
        const std::size_t index = run.next.fetch_add(1);
        if (index >= run.jobs.size()) return;
        const FrameJob &job = run.jobs[index];
        const Clock::time_point start = Clock::now();
        try {
            const FrameFigures figures = runFrame(job, run.recipe, filter, run.hold.get());
            run.written.fetch_add(1);
            run.observer.frameDone(job.output);
            run.observer.frameFinished({job, figures, secondsSince(start), std::nullopt});
        } catch (const FrameError &error) {
            fail(run, index, error.what(), start);
        } catch (const std::exception &error) {
            fail(run, index, job.input + ": " + error.what(), start);
        }
    }
}

}  // namespace

std::string failureLine(const FrameJob &job, const std::string &message) {
    return job.frame ? "frame " + std::to_string(*job.frame) + ": " + message : message;
}

RunReport runJobs(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe,
                  const host::FilterHandle &configured, int threads, RunObserver &observer) {
    SharedRun run(jobs, recipe, observer);
    const auto workers = static_cast<std::size_t>(
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                std::max<std::size_t>(jobs.size(), 1)));
    // Instances are made here, on one thread, before any pass starts.
    std::vector<host::FilterHandle> filters;
    filters.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) filters.push_back(configured.clone());

    if (workers == 1) {
        work(run, filters.front());
    } else {
        std::vector<std::thread> pool;
        for (host::FilterHandle &filter : filters) pool.emplace_back([&run, &filter] { work(run, filter); });
        for (std::thread &thread : pool) thread.join();
    }

    RunReport report;
    report.written = run.written.load();
    std::sort(run.failed.begin(), run.failed.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[index, failure] : run.failed) report.failed.push_back(std::move(failure));
    report.notStarted = static_cast<int>(jobs.size()) - report.written -
                        static_cast<int>(report.failed.size());
    return report;
}

}  // namespace pixamo::jobs
