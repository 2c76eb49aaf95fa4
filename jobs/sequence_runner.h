// Runs frame jobs through three stages, reading, filtering and writing, so
// that one frame is read and another written while a third is filtered.
// The filter workers each have their own instance cloned from the
// configured one: the frame pass of one instance is never entered twice at
// once.
#pragma once

#include "jobs/frame_job.h"
#include "jobs/run_observer.h"

#include <string>
#include <vector>

namespace pixamo::jobs {

struct FailedFrame {
    FrameJob job;
    std::string message;
};

struct RunReport {
    int written = 0;
    std::vector<FailedFrame> failed;  // in job order
    int notStarted = 0;               // after a stop request: not begun, or dropped before their write
};

// threads is the number of frames filtered at once. Jobs are started in
// order, and each is told to the observer, written or failed, in that order
// too, as soon as it and every job before it are over. A stop request
// (InterruptWatch) lets the frames being written finish, drops those not
// written yet and starts no more.
RunReport runJobs(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe,
                  const host::FilterHandle &configured, int threads, RunObserver &observer);

// "frame 12: MESSAGE", or the message alone for a single image.
std::string failureLine(const FrameJob &job, const std::string &message);

}  // namespace pixamo::jobs
