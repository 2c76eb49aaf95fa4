// A frame sequence as one Slurm array job: the command line checked as
// apply would check it, the frames cut into chunks, and the job script
// whose task k runs chunk k.
#pragma once

#include "jobs/apply_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::jobs {

struct SlurmRequest {
    ApplyOptions apply;                   // as parsed, for the checks
    std::vector<std::string> applyWords;  // as typed, for the job script
    std::string pluginPath;
    std::string chunkSize;  // frames per task at most
    std::optional<std::string> partition, time, maxRunning, cpusPerTask;
};

struct SlurmJob {
    std::string name;        // from the output pattern
    std::string logFolder;   // "logs" beside the outputs, absolute
    std::string scriptPath;  // NAME.sbatch in the log folder
    std::string reports;     // the tasks' report files, as a shell pattern
    int64_t frames = 0, tasks = 0, chunkSize = 0;
    std::string script;
};

// Everything a task would refuse is refused here, before anything is
// written or submitted: throws UsageError. command is the pixamo every task
// runs; workingFolder is where relative names in the words are read from.
SlurmJob planSlurmJob(const SlurmRequest &request, const std::string &command, const std::string &workingFolder);

// The Slurm job name of an output pattern: its file name up to the frame
// number, in letters, digits, "_", "-" and "." only ("pixamo" when none).
std::string slurmJobName(const std::string &outputPattern);

}  // namespace pixamo::jobs
