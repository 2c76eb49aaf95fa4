/*
 * Turns several reports into one printed summary and an exit status. A given frame range is parsed
 * before the reports are summarised, so a malformed one is refused as a usage error first.
 */
#include "cli/commands.h"

#include "jobs/frame_range.h"
#include "jobs/report_summary.h"
#include "jobs/usage_error.h"

#include <cstdio>

namespace pixamo::cli {

int runReportMerge(const std::vector<std::string> &reports, const std::optional<std::string> &frames) {
    std::optional<std::vector<int32_t>> expected;
    if (frames) {
        try {
            expected = jobs::parseFrameRange(*frames);
        } catch (const jobs::FrameRangeError &error) {
            throw jobs::UsageError(error.what());
        }
    }
    const jobs::ReportSummary summary = jobs::summariseReports(reports, expected);
    for (const std::string &line : jobs::summaryLines(summary, expected.has_value()))
        std::printf("%s\n", line.c_str());
    // One failed or missing frame is enough for a failure status.
    return summary.failed.empty() && summary.missing.empty() ? exitSuccess : exitFailure;
}

}  // namespace pixamo::cli
