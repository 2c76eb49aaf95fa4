#include "python/file_apply.h"

#include "host/filter_setup.h"
#include "host/scene_file.h"
#include "jobs/apply_plan.h"
#include "jobs/frame_pattern.h"
#include "jobs/frame_report.h"
#include "jobs/interrupt.h"
#include "jobs/movie_plan.h"
#include "jobs/movie_run.h"
#include "jobs/run_summary.h"
#include "jobs/sequence_runner.h"
#include "python/apply_keywords.h"
#include "python/errors.h"
#include "python/filter_settings.h"
#include "python/plugin_location.h"
#include "python/python_observer.h"

#include <pybind11/stl.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>

namespace py = pybind11;

namespace pixamo::python {

namespace {

// SIGINT and SIGTERM as the command takes them while any run is on, from
// whichever thread: the first stops the runs after the frames in flight;
// a second removes the temporary files and ends the process.
class RunInterrupts {
public:
    RunInterrupts() {
        std::lock_guard lock(mutex);
        if (runs++ == 0) watch.emplace();
    }
    ~RunInterrupts() {
        std::lock_guard lock(mutex);
        if (--runs == 0) watch.reset();
    }
    RunInterrupts(const RunInterrupts &) = delete;
    RunInterrupts &operator=(const RunInterrupts &) = delete;

    // Whether the handlers are still in place for another run.
    static bool watching() {
        std::lock_guard lock(mutex);
        return runs > 0;
    }

private:
    static inline std::mutex mutex;
    static inline int runs = 0;
    static inline std::optional<jobs::InterruptWatch> watch;
};

struct FileRun {
    KeywordOptions options;
    std::string pluginPath;
    py::object progress = py::none();
};

FileRun fileRun(const py::object &input, const py::object &output, const py::kwargs &keywords,
                const char *function) {
    FileRun run;
    run.options.input = pathText(input, "input");
    // A list or tuple, as -o given twice: a movie and its still sequence.
    if (py::isinstance<py::list>(output) || py::isinstance<py::tuple>(output)) {
        const py::sequence outputs = py::reinterpret_borrow<py::sequence>(output);
        if (outputs.size() == 0) throw py::value_error("output: an empty list; give a path");
        run.options.output = pathText(outputs[0], "output");
        for (std::size_t i = 1; i < outputs.size(); ++i)
            run.options.moreOutputs.push_back(pathText(outputs[i], "output"));
    } else {
        run.options.output = pathText(output, "output");
    }
    py::dict options;
    py::object plugin = py::none();
    for (const auto &[key, value] : keywords) {
        const std::string name = py::str(key).cast<std::string>();
        if (name == "progress")
            run.progress = py::reinterpret_borrow<py::object>(value);
        else if (name == "plugin")
            plugin = py::reinterpret_borrow<py::object>(value);
        else
            options[key] = value;
    }
    if (!run.progress.is_none() && !PyCallable_Check(run.progress.ptr()))
        throw py::type_error("progress: expected a callable progress(done, total, output), not " +
                             py::str(py::type::handle_of(run.progress).attr("__name__")).cast<std::string>());
    fillApplyOptions(run.options, options, function);
    run.pluginPath = plugin.is_none() ? defaultPluginPath() : pathText(plugin, "plugin");
    return run;
}

using jobs::countOf;

// SIGINT becomes KeyboardInterrupt saying how far the run got. Another
// signal goes, once the handlers are back, to the interpreter's own (by
// default SIGTERM ends the process, as it ends the command); where it is
// ignored, FrameError says how far the run got.
[[noreturn]] void raiseInterrupted(int signal, const jobs::RunReport &report, std::size_t total,
                                   const std::vector<std::string> &failures) {
    const std::string message = "interrupted: " + std::to_string(report.written) + " of " +
                                countOf(total, "frame") + " written, " + std::to_string(report.failed.size()) +
                                " failed, " + std::to_string(report.notStarted) + " not started";
    if (signal == SIGINT) {
        PyErr_SetString(PyExc_KeyboardInterrupt, message.c_str());
        throw py::error_already_set();
    }
    if (!RunInterrupts::watching()) {
        std::raise(signal);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    raiseFrameError(message, failures, report.written);
}

py::dict sequenceReport(const jobs::ApplyPlan &plan) {
    py::list written;
    for (const jobs::FrameJob &job : plan.jobs) written.append(job.frame.value_or(0));
    py::dict report;
    report["written"] = written;
    report["skipped"] = py::cast(plan.skipped);
    return report;
}

// Before the plan, so that a pattern given for one image is named as such
// rather than looked for; a malformed pattern is left to the plan to refuse.
void refuseOtherKind(const std::string &input, bool sequence) {
    bool pattern = false;
    try {
        pattern = jobs::FramePattern::parse(input).has_value();
    } catch (const jobs::FramePatternError &) {
        return;
    }
    if (pattern && !sequence)
        throw py::value_error(input + ": a frame pattern; use apply_sequence for sequences");
    if (!pattern && sequence)
        throw py::value_error(input +
                              ": not a frame pattern (#### or %04d); use apply_file for one image or movie");
}

// The run's own error (frames that failed, an interrupt) is raised from
// what the progress callback raised, so that neither hides the other; the
// callback's error alone when the run has none.
template <class RaiseRunError>
void raiseErrors(PythonObserver &observer, RaiseRunError raiseRunError) {
    try {
        raiseRunError();
    } catch (py::error_already_set &error) {
        observer.chainCallbackError(error);
        throw;
    }
    observer.raiseCallbackError();
}

[[noreturn]] void raiseMovieInterrupted(const jobs::MoviePlan &movie, const jobs::MovieReport &report) {
    const std::string message =
        "interrupted: " + std::to_string(report.written) + " of " + countOf(movie.frames.size(), "frame") +
        " written; " +
        (report.keptAs.empty()
             ? movie.output.path + " is left as it was (keep_partial keeps the partial movie)"
             : "the partial movie is " + report.keptAs);
    PyErr_SetObject(PyExc_KeyboardInterrupt, fileSystemText(message).ptr());
    throw py::error_already_set();
}

// A movie as the command runs it: decoded, filtered on the workers and
// encoded in order; only a complete movie reaches the output path.
void applyMovie(const jobs::ApplyPlan &plan, const FileRun &run, host::ConfiguredFilter &filter) {
    const jobs::MoviePlan &movie = *plan.movie;
    std::error_code error;
    if (movie.skipExisting && std::filesystem::exists(movie.output.path, error)) return;
    PythonObserver observer(run.progress, static_cast<int>(movie.frames.size()));
    jobs::MovieReport report;
    {
        const RunInterrupts interrupts;
        py::gil_scoped_release unlocked;
        report = jobs::runMovie(movie, filter.instance(), plan.threads, observer);
    }
    raiseErrors(observer, [&] {
        if (report.interrupted) raiseMovieInterrupted(movie, report);
        if (report.failed.empty()) return;
        jobs::RunReport failures;
        failures.failed = report.failed;
        raiseFrameError(jobs::failedFramesLine(failures, movie.frames.size()), observer.failures(), report.written);
    });
}

}  // namespace

py::object applyFiles(const py::object &input, const py::object &output, const py::kwargs &keywords,
                      bool sequence) {
    const FileRun run = fileRun(input, output, keywords, sequence ? "apply_sequence" : "apply_file");
    jobs::checkSettingFlags(run.options.settings);
    refuseOtherKind(run.options.input, sequence);
    const jobs::ApplyPlan plan = jobs::planApply(run.options);
    host::ConfiguredFilter filter(run.pluginPath, filterScene(run.options));
    if (run.options.saveScene) host::writeSceneFile(*run.options.saveScene, filter.savedScene());
    if (plan.movie) {
        applyMovie(plan, run, filter);
        return py::none();
    }

    PythonObserver observer(run.progress, static_cast<int>(plan.jobs.size()));
    std::optional<jobs::FrameReport> frameReport;
    if (run.options.report) frameReport.emplace(*run.options.report, observer);
    jobs::RunReport report;
    int signal = 0;
    if (!plan.jobs.empty()) {
        const RunInterrupts interrupts;
        py::gil_scoped_release unlocked;
        jobs::FrameRecipe recipe = plan.recipe;
        recipe.notes = observer.noteKeeper();
        report = jobs::runJobs(plan.jobs, recipe, filter.instance(), plan.threads,
                               frameReport ? static_cast<jobs::RunObserver &>(*frameReport) : observer);
        signal = jobs::InterruptWatch::signalNumber();
    }
    raiseErrors(observer, [&] {
        warnNotes(observer.notes());
        const std::vector<std::string> failures = observer.failures();
        if (signal != 0) raiseInterrupted(signal, report, plan.jobs.size(), failures);
        if (!report.failed.empty()) {
            if (!plan.sequence) raiseFrameError(report.failed.front().message, failures, 0);
            raiseFrameError(jobs::failedFramesLine(report, plan.jobs.size()), failures, report.written);
        }
        if (const std::optional<std::string> lost = frameReport ? frameReport->writeError() : std::nullopt)
            raiseFrameError(*lost, failures, report.written);
    });
    if (!sequence) return py::none();
    return sequenceReport(plan);
}

}  // namespace pixamo::python
