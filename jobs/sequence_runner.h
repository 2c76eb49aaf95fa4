// Runs frame jobs on a pool of workers, each with its own filter instance
// cloned from the configured one: the frame pass of one instance is never
// entered twice at once.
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
    int notStarted = 0;               // after a stop request
};

// Jobs are started in order; a stop request (InterruptWatch) lets the jobs
// in flight finish and starts no more. Every failure is reported through
// the observer as it happens.
RunReport runJobs(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe,
                  const host::FilterHandle &configured, int threads, RunObserver &observer);

// "frame 12: MESSAGE", or the message alone for a single image.
std::string failureLine(const FrameJob &job, const std::string &message);

}  // namespace pixamo::jobs
