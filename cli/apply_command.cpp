#include "cli/commands.h"

#include "cli/heap_tuning.h"
#include "cli/progress.h"
#include "host/filter_setup.h"
#include "host/scene_file.h"
#include "jobs/frame_report.h"
#include "jobs/interrupt.h"
#include "jobs/sequence_runner.h"
#include "jobs/usage_error.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace pixamo::cli {

namespace {

std::string frameList(const std::vector<jobs::FailedFrame> &failed) {
    std::string list;
    for (const jobs::FailedFrame &failure : failed)
        list += (list.empty() ? "" : ", ") +
                (failure.job.frame ? std::to_string(*failure.job.frame) : failure.job.input);
    return list;
}

std::string plural(std::size_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

int reportRun(const jobs::ApplyPlan &plan, const jobs::RunReport &report, Progress &progress, double seconds) {
    progress.finish();
    const std::size_t total = plan.jobs.size();
    if (jobs::InterruptWatch::requested()) {
        reportError("interrupted: " + std::to_string(report.written) + " of " +
                    plural(total, "frame") + " written, " + std::to_string(report.failed.size()) +
                    " failed" + (report.failed.empty() ? "" : " (" + frameList(report.failed) + ")") +
                    ", " + std::to_string(report.notStarted) +
                    " not started; run again with --skip-existing to finish");
        return 128 + jobs::InterruptWatch::signalNumber();
    }
    if (!report.failed.empty()) {
        if (plan.sequence)
            reportError(std::to_string(report.failed.size()) + " of " + plural(total, "frame") +
                        " failed: " + frameList(report.failed));
        return exitFailure;
    }
    if (plan.sequence && progress.mode() != ProgressMode::none) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", seconds);
        std::string line = plural(report.written, "frame") + " written in " + time;
        if (!plan.skipped.empty()) line += ", " + std::to_string(plan.skipped.size()) + " skipped";
        progress.note(line);
    }
    return exitSuccess;
}

std::string nothingToDo(const jobs::ApplyPlan &plan, const jobs::ApplyOptions &options) {
    if (options.chunk && plan.chunkFrames == 0) return "chunk " + *options.chunk + " holds no frame";
    return "every output exists already (" + plural(plan.skipped.size(), "frame") + " skipped)";
}

int applyPlan(const jobs::ApplyPlan &plan, const jobs::ApplyOptions &options, const std::string &pluginPath) {
    host::ConfiguredFilter filter(pluginPath, jobs::settingsScene(options.settings));
    if (options.saveScene) host::writeSceneFile(*options.saveScene, filter.savedScene());

    const ProgressMode mode = plan.sequence ? parseProgressMode(options.progress) : ProgressMode::none;
    Progress progress(plan.jobs.empty() ? ProgressMode::none : mode, static_cast<int>(plan.jobs.size()));
    std::optional<jobs::FrameReport> frameReport;
    if (options.report) frameReport.emplace(*options.report, progress);
    if (plan.jobs.empty()) {
        if (mode != ProgressMode::none) progress.note(nothingToDo(plan, options));
        return exitSuccess;
    }
    jobs::InterruptWatch watch;
    keepFreedFrameMemory();
    const auto start = std::chrono::steady_clock::now();
    const jobs::RunReport report = jobs::runJobs(plan.jobs, plan.recipe, filter.instance(), plan.threads,
                                                 frameReport ? static_cast<jobs::RunObserver &>(*frameReport)
                                                             : progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int status = reportRun(plan, report, progress, seconds);
    if (const std::optional<std::string> lost = frameReport ? frameReport->writeError() : std::nullopt) {
        reportError(*lost);
        return status == exitSuccess ? exitFailure : status;
    }
    return status;
}

}  // namespace

void reportError(const std::string &message) {
    std::fprintf(stderr, "pixamo: %s\n", message.c_str());
}

int runApply(const jobs::ApplyOptions &options, const std::string &pluginPath) {
    jobs::checkSettingFlags(options.settings);
    try {
        parseProgressMode(options.progress);
    } catch (const std::invalid_argument &error) {
        throw jobs::UsageError(error.what());
    }
    jobs::ApplyPlan plan;
    try {
        plan = jobs::planApply(options);
    } catch (const jobs::NoFramesError &error) {
        reportError(error.what());
        return exitFailure;
    }
    return applyPlan(plan, options, pluginPath);
}

}  // namespace pixamo::cli
