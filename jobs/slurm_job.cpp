#include "jobs/slurm_job.h"

#include "host/filter_setup.h"
#include "host/plugin_library.h"
#include "jobs/frame_chunk.h"
#include "jobs/frame_range.h"
#include "jobs/shell_quote.h"
#include "jobs/usage_error.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace pixamo::jobs {

namespace {

int64_t positiveCount(const std::string &flag, const std::string &text) {
    const int32_t value = parseIntegerFlag(flag, text);
    if (value < 1) throw UsageError(flag + ": \"" + text + "\" must be at least 1");
    return value;
}

// The options the job script sets for each task itself.
void refuseTaskOptions(const ApplyOptions &apply) {
    if (!apply.frames) throw UsageError("--frames: submit slurm needs the list of frames to split into chunks");
    if (apply.threads)
        throw UsageError("--threads: each task runs as many threads as SLURM_CPUS_PER_TASK; give --cpus-per-task N");
    if (apply.chunk) throw UsageError("--chunk: the job script gives each task its chunk");
    if (apply.report) throw UsageError("--report: each task writes its report into the log folder");
}

// The apply command line as the job script hands it to each task: with
// its chunk, its report and --skip-existing. Chunk 0 of 1 is the whole
// list, so that the frames are checked as the tasks together find them.
ApplyOptions taskOptions(const SlurmRequest &request, const std::string &report) {
    ApplyOptions task = request.apply;
    task.chunk = "0/1";
    task.report = report;
    task.skipExisting = true;
    return task;
}

// Whatever would make every task fail: the flags, the scene, the plug-in,
// the frames and files. Returns the frame list.
std::vector<int32_t> checkApply(const SlurmRequest &request, const std::string &report) {
    checkSettingFlags(request.apply.settings);
    try {
        const host::ConfiguredFilter filter(request.pluginPath, settingsScene(request.apply.settings));
    } catch (const host::SceneError &error) {
        throw UsageError(error.what());
    } catch (const host::PluginError &error) {
        throw UsageError(error.what());
    }
    try {
        planApply(taskOptions(request, report));
    } catch (const NoFramesError &error) {
        throw UsageError(error.what());
    }
    return parseFrameRange(*request.apply.frames);
}

// sbatch reads a #SBATCH line itself, not through a shell: a value in
// double quotes may hold spaces, but no quote, backslash or control
// character. Slurm takes % in a file name for a placeholder (%A, %a); %% is
// a plain %. The placeholders follow the literal part as they are.
std::string quotedFileName(const std::string &literal, const std::string &placeholders) {
    std::string value;
    for (const char c : literal) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f)
            throw UsageError(literal + ": a #SBATCH line cannot hold this folder name "
                                       "(it has a quote, a backslash or a control character)");
        value += c == '%' ? "%%" : std::string(1, c);
    }
    return "\"" + value + placeholders + "\"";
}

// Partition names and times are plain words of a few kinds of characters.
std::string plainWord(const std::string &flag, const std::string &text, const std::string &allowed) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string::npos;
    });
    if (!plain) throw UsageError(flag + ": \"" + text + "\" is not a Slurm " + flag.substr(2));
    return text;
}

std::string logFolderOf(const std::string &output, const std::string &workingFolder) {
    const fs::path path = fs::path(output).is_absolute() ? fs::path(output) : fs::path(workingFolder) / output;
    return (path.lexically_normal().parent_path() / "logs").string();
}

// Task K appends to NAME.K.jsonl in the log folder.
std::string reportPrefix(const SlurmJob &job) { return job.logFolder + "/" + job.name + "."; }
constexpr char reportSuffix[] = ".jsonl";

std::string header(const SlurmRequest &request, const SlurmJob &job) {
    std::string text = "#SBATCH --job-name=" + job.name + "\n";
    text += "#SBATCH --array=0-" + std::to_string(job.tasks - 1);
    if (request.maxRunning) text += "%" + std::to_string(positiveCount("--max-running", *request.maxRunning));
    text += "\n#SBATCH --cpus-per-task=" +
            std::to_string(request.cpusPerTask ? positiveCount("--cpus-per-task", *request.cpusPerTask) : 1) +
            "\n";
    text += "#SBATCH --output=" + quotedFileName(job.logFolder + "/" + job.name, "_%A_%a.log") + "\n";
    text += "#SBATCH --open-mode=append\n#SBATCH --requeue\n";
    if (request.partition) text += "#SBATCH --partition=" + plainWord("--partition", *request.partition, "_-.,") + "\n";
    if (request.time) text += "#SBATCH --time=" + plainWord("--time", *request.time, ":-") + "\n";
    return text;
}

// One line: task k runs chunk k and exits with apply's status.
std::string body(const SlurmRequest &request, const SlurmJob &job, const std::string &command,
                 const std::string &workingFolder) {
    std::vector<std::string> words = {command, "apply"};
    words.insert(words.end(), request.applyWords.begin(), request.applyWords.end());
    words.insert(words.end(), {"--chunk", "slurm/" + std::to_string(job.tasks)});
    if (!request.apply.skipExisting) words.push_back("--skip-existing");
    return "cd -- " + shellQuoted(workingFolder) + " && exec " + shellCommand(words) +
           " --threads \"${SLURM_CPUS_PER_TASK:-1}\" --report " + shellQuoted(reportPrefix(job)) +
           "\"${SLURM_ARRAY_TASK_ID}\"" + shellQuoted(reportSuffix) + "\n";
}

}  // namespace

std::string slurmJobName(const std::string &outputPattern) {
    const std::string file = fs::path(outputPattern).filename().string();
    std::string name;
    for (const char c : file.substr(0, file.find_first_of("#%"))) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        name += plain ? c : '_';
    }
    while (!name.empty() && (name.back() == '.' || name.back() == '_')) name.pop_back();
    return name.empty() ? "pixamo" : name;
}

SlurmJob planSlurmJob(const SlurmRequest &request, const std::string &command, const std::string &workingFolder) {
    refuseTaskOptions(request.apply);
    SlurmJob job;
    job.chunkSize = positiveCount("--chunk-size", request.chunkSize);
    job.name = slurmJobName(request.apply.output);
    job.logFolder = logFolderOf(request.apply.output, workingFolder);
    const std::vector<int32_t> frames = checkApply(request, reportPrefix(job) + "0" + reportSuffix);
    job.frames = static_cast<int64_t>(frames.size());
    job.tasks = chunkCountFor(frames.size(), job.chunkSize);
    job.scriptPath = job.logFolder + "/" + job.name + ".sbatch";
    job.reports = shellQuoted(reportPrefix(job)) + "*" + reportSuffix;
    job.script = "#!/bin/bash\n"
                 "# Made by pixamo submit slurm: " + std::to_string(job.frames) + " frames in " +
                 std::to_string(job.tasks) + " chunks of at most " + std::to_string(job.chunkSize) +
                 "; task k runs chunk k of the list.\n"
                 "# Run it again with sbatch to redo only the frames whose output is missing.\n" +
                 header(request, job) + body(request, job, command, workingFolder);
    return job;
}

}  // namespace pixamo::jobs
