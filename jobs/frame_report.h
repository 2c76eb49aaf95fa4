// The per-frame report of a run (--report): one JSON object a line, appended
// as each frame finishes, so that a farm task's report survives the task
// being stopped half-way and several runs may append to the same file.
#pragma once

#include "jobs/run_observer.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace pixamo::jobs {

// The message names the report file.
struct FrameReportError : std::runtime_error {
    using runtime_error::runtime_error;
};

// {"frame":12,"input":...,"output":...,"marked_pixels":..,"changed_pixels":..,
//  "seconds":..,"status":"done"|"failed","message":...,"finished":...}; the
// frame is null for a single image, the pixel counts for a failure, and the
// message is there for a failure only. finished is the UTC time, such as
// "2026-01-31T23:59:59.125Z", so that the latest line about a frame is known
// whichever report it is in.
std::string frameReportLine(const FrameOutcome &outcome, std::chrono::system_clock::time_point finished);

// Passes every call on to the next observer, after writing the frame's line.
class FrameReport : public RunObserver {
public:
    // Creates the file or appends to it; throws FrameReportError.
    FrameReport(const std::string &path, RunObserver &next);
    ~FrameReport();
    FrameReport(const FrameReport &) = delete;
    FrameReport &operator=(const FrameReport &) = delete;

    void frameDone(const std::string &what) override { next_.frameDone(what); }
    void frameFailed(const std::string &message) override { next_.frameFailed(message); }
    // Never throws: a line that cannot be written is kept as writeError().
    void frameFinished(const FrameOutcome &outcome) override;

    // "FILE: cannot write: REASON" for the first line lost, if any.
    std::optional<std::string> writeError() const;

private:
    std::string path_;
    RunObserver &next_;
    int descriptor_ = -1;
    mutable std::mutex mutex_;
    std::optional<std::string> writeError_;
};

}  // namespace pixamo::jobs
