// Per-frame reports (--report) joined into one summary, as after a farm run
// whose tasks each wrote a report of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::jobs {

// The message names the file and line at fault.
struct ReportError : std::runtime_error {
    using runtime_error::runtime_error;
};

struct ReportedFrame {
    std::optional<int32_t> frame;  // none for a single image
    std::string output;
    std::string message;  // for a failure
};

struct ReportSummary {
    // A frame is what its latest line says (by the time it finished, then
    // in reading order): done once a retry wrote it, whatever failed before;
    // failed, with that line's message, when its output went and the frame
    // failed since. Both ordered by frame, then output.
    std::vector<ReportedFrame> done, failed;
    std::vector<int32_t> missing;  // of the expected frames, those no line names
    double seconds = 0.0;          // the frames' own times added up, retries included
    int lines = 0;
};

// Reads every line of every report, in order. Throws ReportError for a file
// that cannot be read or a line that is not a frame report.
ReportSummary summariseReports(const std::vector<std::string> &paths,
                               const std::optional<std::vector<int32_t>> &expected);

// The summary as the command prints it: counts, each failure with its
// message, the missing frames.
std::vector<std::string> summaryLines(const ReportSummary &summary, bool missingKnown);

}  // namespace pixamo::jobs
