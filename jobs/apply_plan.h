// What an apply command line asks for: the frames, their files and what
// every frame shares, checked before the plug-in is loaded.
#pragma once

#include "jobs/frame_job.h"
#include "jobs/mask_options.h"
#include "jobs/settings_flags.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::jobs {

struct ApplyOptions {
    std::string input, output;
    std::vector<std::string> moreOutputs;  // -o given again: a movie's still sequence beside its movie
    SettingFlags settings;
    std::optional<std::string> saveScene;
    MaskOptions masks;
    std::optional<std::string> frames;
    std::optional<std::string> chunk;   // "K/N" or "slurm/N" of the frames
    std::optional<std::string> report;  // per-frame JSON lines, appended
    bool skipExisting = false;
    std::optional<std::string> threads;
    std::string progress = "auto";
    std::optional<std::string> format;
    std::optional<std::string> layers;  // main, all or a list
    // Movies
    std::optional<std::string> codec, quality, maskFirst;
    bool keepPartial = false;
};

// The command line is sound but names no frame that exists.
struct NoFramesError : std::runtime_error {
    using runtime_error::runtime_error;
};

struct MoviePlan;

struct ApplyPlan {
    bool sequence = false;
    std::size_t chunkFrames = 0;   // with --chunk: the frames of the chunk, run or skipped
    std::shared_ptr<const MoviePlan> movie;  // for a movie input; then jobs is empty
    std::vector<FrameJob> jobs;    // the frames to run, ascending
    std::vector<int32_t> skipped;  // frames whose output exists (--skip-existing)
    FrameRecipe recipe;
    int threads = 1;
};

// Throws UsageError for a command line to refuse, NoFramesError when a
// pattern or range matches no existing input frame.
ApplyPlan planApply(const ApplyOptions &options);

// "half", "float", "uint8" or "uint16"; throws UsageError.
OIIO::TypeDesc parseFormat(const std::string &text);

}  // namespace pixamo::jobs
