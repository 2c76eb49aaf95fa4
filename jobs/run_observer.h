// What a run tells about its frames as they finish, from any worker.
#pragma once

#include "jobs/frame_job.h"

#include <optional>
#include <string>

namespace pixamo::jobs {

// A frame once it is over, written or failed.
struct FrameOutcome {
    const FrameJob &job;
    FrameFigures figures;                // all 0 for a failed frame
    double seconds = 0.0;                // wall-clock time of its job
    std::optional<std::string> failure;  // what went wrong, without the frame's number
};

class RunObserver {
public:
    // Thread-safe in every implementation. what names the frame, e.g. its
    // output file; a failure line names the frame and what went wrong.
    virtual void frameDone(const std::string &what) = 0;
    virtual void frameFailed(const std::string &message) = 0;
    // After frameDone or frameFailed, with everything known about the frame.
    virtual void frameFinished(const FrameOutcome &) {}

protected:
    ~RunObserver() = default;
};

}  // namespace pixamo::jobs
