#include "jobs/sequence_runner.h"

#include "host/large_blocks.h"
#include "jobs/frame_queues.h"
#include "jobs/interrupt.h"
#include "jobs/mask_hold.h"
#include "jobs/stage_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

namespace pixamo::jobs {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A frame on its way from its reader to its writer. Without a frame and
// without a failure it was dropped after a stop request: it counts as not
// started.
struct FrameInFlight {
    std::size_t index = 0;  // in the run's jobs
    std::optional<LoadedFrame> frame;
    FrameFigures figures;
    std::string failure;
    bool written = false;
    double seconds = 0.0;  // spent in its stages, not waiting between them
};

// A failure in a stage ends the frame's work; its message names the file
// at fault.
template <typename Stage>
void runStage(FrameInFlight &item, const FrameJob &job, Stage stage) {
    const Clock::time_point start = Clock::now();
    try {
        stage();
    } catch (const FrameError &error) {
        item.failure = error.what();
    } catch (const std::exception &error) {
        item.failure = job.input + ": " + error.what();
    }
    if (!item.failure.empty()) item.frame.reset();
    item.seconds += secondsSince(start);
}

// Readers, filter workers and writers, each stage on threads of its own,
// with ordered queues between them: frames are taken from the queues in
// the run's order and reported in it. While a worker filters frame n, a
// reader reads n + 1 and a writer writes n - 1.
class Pipeline {
public:
    Pipeline(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe, RunObserver &observer, int readers,
             int workers, int writers)
        : jobs_(jobs), recipe_(recipe), observer_(observer),
          hold_(recipe.hold > 0 ? std::make_unique<MaskHold>(jobs, recipe) : nullptr), filtering_(workers),
          depth_(static_cast<std::size_t>(readers + workers + writers)), slots_(static_cast<std::ptrdiff_t>(depth_)),
          read_(depth_, readers), filtered_(depth_, workers) {}

    RunReport run(std::vector<host::FilterHandle> &filters, int readers, int writers);

private:
    void read();
    void filter(host::FilterHandle &filter);
    void write();
    void report(FrameInFlight item);
    void tell(const FrameInFlight &item);
    // Runs one thread's stage; what escapes it gives the run up.
    template <typename Stage>
    void guarded(Stage stage) {
        try {
            stage();
        } catch (...) {
            giveUp(std::current_exception());
        }
    }
    // Wakes every thread of the run to end without another frame, and
    // keeps the first failure for run() to throw.
    void giveUp(std::exception_ptr failure);

    const std::vector<FrameJob> &jobs_;
    const FrameRecipe &recipe_;
    RunObserver &observer_;
    std::unique_ptr<MaskHold> hold_;  // with --hold: the masks shared between frames
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopping_{false};  // the run is being given up: read no more
    std::atomic<int> filtering_;  // workers not done yet
    // A frame takes a slot before it is read and gives it back once it is
    // written or has failed: memory holds at most one frame for each thread
    // of the run however the stages' times differ, and the queues never
    // hold more.
    const std::size_t depth_;
    std::counting_semaphore<> slots_;
    OrderedQueue<FrameInFlight> read_, filtered_;

    std::mutex reportMutex_;  // guards what follows
    std::size_t turn_ = 0;    // the next frame to report
    std::map<std::size_t, FrameInFlight> finished_;  // written or failed before their turn
    RunReport report_;

    std::mutex failureMutex_;  // guards what follows
    std::exception_ptr failure_;
};

void Pipeline::read() {
    // A stop request starts no new frame.
    while (true) {
        slots_.acquire();
        const std::size_t index = stopping_ || InterruptWatch::requested() ? jobs_.size() : next_.fetch_add(1);
        if (index >= jobs_.size()) {
            slots_.release();  // for a reader still waiting for one
            break;
        }
        FrameInFlight item{index, {}, {}, {}, false, 0.0};
        runStage(item, jobs_[index], [&] { item.frame = readFrame(jobs_[index], recipe_, hold_.get()); });
        if (!read_.push(static_cast<int64_t>(index), std::move(item))) break;
    }
    read_.producerDone();
}

void Pipeline::filter(host::FilterHandle &filter) {
    while (std::optional<FrameInFlight> item = read_.pop()) {
        // After a stop request a frame read already is not filtered: it
        // would not be written.
        if (InterruptWatch::requested()) item->frame.reset();
        if (item->frame)
            runStage(*item, jobs_[item->index],
                     [&] { item->figures = filterFrame(*item->frame, jobs_[item->index], recipe_, filter); });
        if (!filtered_.push(static_cast<int64_t>(item->index), std::move(*item))) break;
    }
    // The last pass is over and every frame is read: the frame-sized blocks
    // kept for the next pass would only wait for the exit beside the
    // writers' own buffers.
    if (filtering_.fetch_sub(1) == 1) host::releaseKeptBlocks();
    filtered_.producerDone();
}

void Pipeline::write() {
    while (std::optional<FrameInFlight> item = filtered_.pop()) {
        // The frames being written when a stop request comes are finished;
        // no other is begun, so that the outputs written are the frames
        // reported until then.
        if (InterruptWatch::requested()) item->frame.reset();
        if (item->frame) {
            const FrameJob &job = jobs_[item->index];
            runStage(*item, job, [&] {
                writeFrame(*item->frame, job, recipe_);
                item->written = true;
            });
        }
        item->frame.reset();
        slots_.release();
        report(std::move(*item));
    }
}

// A frame is told in its turn, by whichever writer finishes the frame that
// is due: the frames after it wait here, without their images.
void Pipeline::report(FrameInFlight item) {
    std::lock_guard lock(reportMutex_);
    finished_.emplace(item.index, std::move(item));
    for (auto due = finished_.find(turn_); due != finished_.end(); due = finished_.find(++turn_)) {
        tell(due->second);
        finished_.erase(due);
    }
}

void Pipeline::tell(const FrameInFlight &item) {
    const FrameJob &job = jobs_[item.index];
    if (!item.failure.empty()) {
        observer_.frameFailed(failureLine(job, item.failure));
        observer_.frameFinished({job, {}, item.seconds, item.failure});
        report_.failed.push_back({job, item.failure});
    } else if (item.written) {
        ++report_.written;
        observer_.frameDone(job.output);
        observer_.frameFinished({job, item.figures, item.seconds, std::nullopt});
    }
}

void Pipeline::giveUp(std::exception_ptr failure) {
    {
        std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = std::move(failure);
    }
    stopping_ = true;
    read_.abort();
    filtered_.abort();
    slots_.release();  // for a reader waiting for one, which then reads no frame
}

RunReport Pipeline::run(std::vector<host::FilterHandle> &filters, int readers, int writers) {
    StageThreads threads(static_cast<std::size_t>(readers + writers - 1) + filters.size());
    for (int i = 0; i < readers; ++i) threads.start([this] { guarded([this] { read(); }); });
    for (host::FilterHandle &filter : filters)
        threads.start([this, &filter] { guarded([this, &filter] { this->filter(filter); }); });
    for (int i = 1; i < writers; ++i) threads.start([this] { guarded([this] { write(); }); });
    threads.go();
    // One writer is the calling thread, the process's main thread in the
    // command and the Python module: the kernel hands a signal sent to the
    // process to that thread first, so a stop asked for from the observer
    // (a Python progress callback, say) is seen before the next frame is
    // written.
    guarded([this] { write(); });
    threads.join();
    if (failure_) std::rethrow_exception(failure_);
    report_.notStarted =
        static_cast<int>(jobs_.size()) - report_.written - static_cast<int>(report_.failed.size());
    return std::move(report_);
}

}  // namespace

std::string failureLine(const FrameJob &job, const std::string &message) {
    return job.frame ? "frame " + std::to_string(*job.frame) + ": " + message : message;
}

RunReport runJobs(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe,
                  const host::FilterHandle &configured, int threads, RunObserver &observer) {
    const int workers = static_cast<int>(
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                std::max<std::size_t>(jobs.size(), 1)));
    // Instances are made here, on one thread, before any pass starts.
    std::vector<host::FilterHandle> filters;
    filters.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) filters.push_back(configured.clone());
    // With one worker the stages overlap: reading and writing, each about
    // as long as the pass, no longer add to it. With many, the processor is
    // the limit and the workers' frames overlap anyway: a reader and a
    // writer for every two workers keep OpenEXR's own threads as busy as
    // the workers alone did, with few frames more in memory.
    const int readers = (workers + 1) / 2, writers = readers;
    // With cores to spare, each frame's passes over memory are shared out;
    // with a worker a core they would only take cores from the others.
    FrameRecipe shared = recipe;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    shared.rowThreads = std::clamp(cores / workers, 1, 4);
    Pipeline pipeline(jobs, shared, observer, readers, workers, writers);
    return pipeline.run(filters, readers, writers);
}

}  // namespace pixamo::jobs
