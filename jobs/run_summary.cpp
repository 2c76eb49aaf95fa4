/*
 * Words the counts and failures of a finished run.
 */
#include "jobs/run_summary.h"

namespace pixamo::jobs {

std::string countOf(std::size_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// A job without a frame number is listed by its input.
std::string failedFrameList(const std::vector<FailedFrame> &failed) {
    std::string list;
    for (const FailedFrame &failure : failed)
        list += (list.empty() ? "" : ", ") +
                (failure.job.frame ? std::to_string(*failure.job.frame) : failure.job.input);
    return list;
}

// The plural follows the total, not the failures: "1 of 3 frames failed: 12".
std::string failedFramesLine(const RunReport &report, std::size_t total) {
    return std::to_string(report.failed.size()) + " of " + countOf(total, "frame") +
           " failed: " + failedFrameList(report.failed);
}

}  // namespace pixamo::jobs
