// Hands a planned array job to Slurm through sbatch and, if asked, waits
// for it: the exit status then comes from sbatch --wait itself, so that no
// accounting database is needed.
#pragma once

#include "jobs/slurm_job.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace pixamo::jobs {

// The message names the file or the program at fault.
struct SubmitError : std::runtime_error {
    using runtime_error::runtime_error;
};

// Writes the job's script into its log folder (made when missing) and
// submits it; onSubmitted gets the job ID: with wait as soon as sbatch
// tells it, otherwise once sbatch has ended with status 0. With wait,
// returns once every task has ended: the worst task's exit status.
// Otherwise 0. Throws SubmitError when sbatch cannot be found or run, or
// refuses the job: its first line is no job ID, or it ends with another
// status than 0 without wait. The message quotes that line; sbatch's own
// message is on standard error.
int submitSlurmJob(const SlurmJob &job, bool wait, const std::function<void(const std::string &)> &onSubmitted);

}  // namespace pixamo::jobs
