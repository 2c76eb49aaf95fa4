/*
 * Plans a job from the request, then prints its script or submits it. Both ways share the same
 * plan, so a dry run shows the script that submitting would use.
 */
#include "cli/commands.h"

#include "cli/plugin_path.h"
#include "cli/progress.h"
#include "jobs/slurm_submit.h"
#include "jobs/usage_error.h"

#include <cstdio>
#include <filesystem>

namespace pixamo::cli {

namespace {

std::string taskCount(const jobs::SlurmJob &job) {
    return std::to_string(job.frames) + " frames in " + std::to_string(job.tasks) + " task" +
           (job.tasks == 1 ? "" : "s") + " of at most " + std::to_string(job.chunkSize);
}

}  // namespace

int runSubmitSlurm(const jobs::SlurmRequest &request, bool wait, bool dryRun) {
    try {
        // Called for its exception alone: a bad mode is refused before a job is planned.
        parseProgressMode(request.apply.progress);
    } catch (const std::invalid_argument &error) {
        throw jobs::UsageError(error.what());
    }
    const jobs::SlurmJob job =
        jobs::planSlurmJob(request, runningCommandPath(), std::filesystem::current_path().string());
    if (dryRun) {
        std::fputs(job.script.c_str(), stdout);
        return exitSuccess;
    }
    std::string id;
    const int status = jobs::submitSlurmJob(job, wait, [&](const std::string &submitted) {
        id = submitted;
        std::printf("%s\n", id.c_str());
        // Output to a pipe is buffered, so without the flush a reader might not get the id until
        // the process ends.
        std::fflush(stdout);
        reportError("submitted job " + id + ": " + taskCount(job) + "; script, logs and reports in " +
                    job.logFolder + (wait ? "; waiting for it to end" : ""));
    });
    // Dereferences the frame range, so a request with wait set must have one.
    if (wait)
        reportError("job " + id + " ended, worst task status " + std::to_string(status) +
                    "; summary: pixamo report merge " + job.reports + " --frames " + *request.apply.frames);
    return status;
}

}  // namespace pixamo::cli
