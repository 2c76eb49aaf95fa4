/*
 * Carries out the apply command and turns its outcome into an exit status. runApply checks the
 * options, makes the plan, sets up the filter and hands both to applyMovie or applyPlan, which run
 * the frames under an InterruptWatch. Either way an interruption gives 128 plus the signal number,
 * failed frames give exitFailure, and a run with nothing left to do counts as success.
 */
#include "cli/commands.h"

#include "cli/progress.h"
#include "host/filter_setup.h"
#include "host/scene_file.h"
#include "jobs/frame_report.h"
#include "jobs/interrupt.h"
#include "jobs/movie_run.h"
#include "jobs/run_summary.h"
#include "jobs/sequence_runner.h"
#include "jobs/usage_error.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace pixamo::cli {

namespace {

using jobs::countOf;

// Interruption is looked at first, so an interrupted run keeps its signal status even when frames
// failed as well: SIGINT is 2, which gives 130.
int reportRun(const jobs::ApplyPlan &plan, const jobs::RunReport &report, Progress &progress, double seconds) {
    progress.finish();
    const std::size_t total = plan.jobs.size();
    if (jobs::InterruptWatch::requested()) {
        reportError("interrupted: " + std::to_string(report.written) + " of " +
                    countOf(total, "frame") + " written, " + std::to_string(report.failed.size()) +
                    " failed" + (report.failed.empty() ? "" : " (" + jobs::failedFrameList(report.failed) + ")") +
                    ", " + std::to_string(report.notStarted) +
                    " not started; run again with --skip-existing to finish");
        return 128 + jobs::InterruptWatch::signalNumber();
    }
    if (!report.failed.empty()) {
        // A single image gets no summary line here; the exit status still tells of its failure.
        if (plan.sequence)
            reportError(jobs::failedFramesLine(report, total));
        return exitFailure;
    }
    if (plan.sequence && progress.mode() != ProgressMode::none) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", seconds);
        std::string line = countOf(report.written, "frame") + " written in " + time;
        if (!plan.skipped.empty()) line += ", " + std::to_string(plan.skipped.size()) + " skipped";
        progress.note(line);
    }
    return exitSuccess;
}

std::string nothingToDo(const jobs::ApplyPlan &plan, const jobs::ApplyOptions &options) {
    // A chunk is empty when there are more chunks than frames: 3 frames cut in 5 leave at least
    // two without any. That is worded apart from outputs that exist already.
    if (options.chunk && plan.chunkFrames == 0) return "chunk " + *options.chunk + " holds no frame";
    return "every output exists already (" + countOf(plan.skipped.size(), "frame") + " skipped)";
}

int applyMovie(const jobs::ApplyPlan &plan, const jobs::ApplyOptions &options, host::ConfiguredFilter &filter) {
    const jobs::MoviePlan &movie = *plan.movie;
    const ProgressMode mode = parseProgressMode(options.progress);
    std::error_code error;
    // With an error_code, exists() answers false on a failed lookup instead of throwing, so the
    // run goes on.
    if (movie.skipExisting && std::filesystem::exists(movie.output.path, error)) {
        if (mode != ProgressMode::none) Progress(mode, 0).note(movie.output.path + " exists already (skipped)");
        return exitSuccess;
    }
    if (movie.frames.empty()) {
        if (mode != ProgressMode::none)
            Progress(mode, 0).note("every output exists already (" + countOf(movie.skipped.size(), "frame") +
                                   " skipped)");
        return exitSuccess;
    }
    Progress progress(mode, static_cast<int>(movie.frames.size()));
    jobs::InterruptWatch watch;
    const auto start = std::chrono::steady_clock::now();
    jobs::MovieReport report;
    try {
        // A FrameError ends the movie here with its own message; other exceptions pass on to the
        // caller.
        report = jobs::runMovie(movie, filter.instance(), plan.threads, progress);
    } catch (const jobs::FrameError &failure) {
        progress.finish();
        reportError(failure.what());
        return exitFailure;
    }
    progress.finish();
    const std::string written = std::to_string(report.written) + " of " + countOf(movie.frames.size(), "frame");
    const bool movieOutput = !movie.output.path.empty();
    // Stills already written remain usable, so a later run can skip them and finish. A movie
    // output cannot be continued that way, hence the separate message below.
    if (report.interrupted && !movieOutput) {
        reportError("interrupted: " + written + " written; run again with --skip-existing to finish");
        return 128 + jobs::InterruptWatch::signalNumber();
    }
    if (report.interrupted) {
        // An empty keptAs means no partial movie was kept. A name other than partialPath is
        // explained by that path being taken already.
        reportError("interrupted: " + written + " written; " +
                    (report.keptAs.empty()
                         ? movie.output.path + " is left as it was (--keep-partial keeps the partial movie)"
                         : "the partial movie is " + report.keptAs +
                               (report.keptAs == movie.partialPath ? ""
                                                                   : " (" + movie.partialPath + " exists already)")));
        return 128 + jobs::InterruptWatch::signalNumber();
    }
    if (!report.failed.empty()) {
        jobs::RunReport failures;
        failures.failed = report.failed;
        reportError(jobs::failedFramesLine(failures, movie.frames.size()));
        return exitFailure;
    }
    if (mode != ProgressMode::none) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char rate[64];
        // 240 frames in 12 seconds read as 20.0 fps; a measured time of zero gives 0.0 rather than
        // a division by zero.
        std::snprintf(rate, sizeof rate, " in %.1f s (%.1f fps)", seconds,
                      seconds > 0 ? static_cast<double>(report.written) / seconds : 0.0);
        progress.note(countOf(static_cast<std::size_t>(report.written), "frame") + " written to " +
                      (!movie.stills  ? movie.output.path
                       : movieOutput ? movie.output.path + " and " + movie.stills->text()
                                     : movie.stills->text()) +
                      rate +
                      (movie.skipped.empty() ? "" : ", " + std::to_string(movie.skipped.size()) + " skipped"));
    }
    return exitSuccess;
}

int applyPlan(const jobs::ApplyPlan &plan, const jobs::ApplyOptions &options, host::ConfiguredFilter &filter) {
    const ProgressMode mode = plan.sequence ? parseProgressMode(options.progress) : ProgressMode::none;
    Progress progress(plan.jobs.empty() ? ProgressMode::none : mode, static_cast<int>(plan.jobs.size()));
    // Declared after progress, which it refers to, so it is destroyed first.
    std::optional<jobs::FrameReport> frameReport;
    if (options.report) frameReport.emplace(*options.report, progress);
    if (plan.jobs.empty()) {
        if (mode != ProgressMode::none) progress.note(nothingToDo(plan, options));
        return exitSuccess;
    }
    jobs::InterruptWatch watch;
    const auto start = std::chrono::steady_clock::now();
    // The plan is const, so the notes go into a copy. Their callback holds progress by reference
    // and must not be called after this function returns.
    jobs::FrameRecipe recipe = plan.recipe;
    recipe.notes = std::make_shared<jobs::RunNotes>([&progress](const std::string &line) { progress.note(line); });
    // The cast gives both branches the common type RunObserver; FrameReport and Progress have none
    // the conditional could find by itself.
    const jobs::RunReport report = jobs::runJobs(plan.jobs, recipe, filter.instance(), plan.threads,
                                                 frameReport ? static_cast<jobs::RunObserver &>(*frameReport)
                                                             : progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int status = reportRun(plan, report, progress, seconds);
    // A report that could not be written turns success into failure, but a status already set,
    // such as 130, stays.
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
        // Parsed for the check alone: a bad mode becomes a UsageError, and so exit status 2,
        // before any planning is done.
        parseProgressMode(options.progress);
    } catch (const std::invalid_argument &error) {
        throw jobs::UsageError(error.what());
    }
    jobs::ApplyPlan plan;
    try {
        plan = jobs::planApply(options);
    } catch (const jobs::NoFramesError &error) {
        // Finding no frames is a failure of the run, not a refused command line, so it does not
        // become a UsageError.
        reportError(error.what());
        return exitFailure;
    }
    host::ConfiguredFilter filter(pluginPath, jobs::settingsScene(options.settings));
    // Written before the first frame runs, so the scene is saved even when frames fail later or
    // every output exists.
    if (options.saveScene) host::writeSceneFile(*options.saveScene, filter.savedScene());
    return plan.movie ? applyMovie(plan, options, filter) : applyPlan(plan, options, filter);
}

}  // namespace pixamo::cli
