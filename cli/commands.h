// The command's subcommands. Each returns the process's exit status:
// 0 success, 1 a failure (for apply: any frame failed), 2 a command line to
// refuse, 128 + signal after an interrupt.
#pragma once

#include "jobs/apply_plan.h"
#include "jobs/slurm_job.h"

#include <optional>
#include <string>
#include <vector>

namespace pixamo::cli {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

int runApply(const jobs::ApplyOptions &options, const std::string &pluginPath);
int runOptions(const std::string &sceneFile, const std::string &pluginPath);
int runInfo(const std::string &pluginPath);
// An image's parts, windows, channels, layers and Cryptomatte layers.
int runFileInfo(const std::string &path);
int runDemo(const std::string &folder, const std::string &pluginPath);
// With wait, the worst task's status; else 0 once submitted.
int runSubmitSlurm(const jobs::SlurmRequest &request, bool wait, bool dryRun);
// 0 when every frame is done (and, with frames, none is missing), else 1.
int runReportMerge(const std::vector<std::string> &reports, const std::optional<std::string> &frames);

// "pixamo: MESSAGE" on standard error.
void reportError(const std::string &message);

}  // namespace pixamo::cli
