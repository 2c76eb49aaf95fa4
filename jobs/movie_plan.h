// What an apply command line with a movie input asks for, checked before
// the plug-in is loaded and before any frame is written.
#pragma once

#include "frames/movie_writer.h"
#include "jobs/apply_plan.h"
#include "jobs/frame_pattern.h"
#include "jobs/movie_mask.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::jobs {

struct MoviePlan {
    std::string input;
    int width = 0, height = 0;
    int64_t frameCount = 0;
    frames::MovieOutput output;           // a movie output; its path is empty without one
    std::optional<FramePattern> stills;   // a still sequence output, numbered by frame, alone or beside the movie
    std::optional<OIIO::TypeDesc> stillFormat;  // --format; else 8 or 16 bits as the movie's depth
    bool skipExisting = false;
    bool keepPartial = false;
    std::string partialPath;  // where --keep-partial keeps an interrupted movie, unless the name is taken by then
    MovieMaskRecipe mask;
    std::vector<int32_t> frames;  // the frames filtered and written, ascending
    std::vector<int32_t> skipped; // stills that exist already (--skip-existing)
};

// Throws UsageError for a command line to refuse, NoFramesError when
// --frames names no frame of the movie, frames::MovieError or
// frames::ImageError for an input or mask that cannot be used.
MoviePlan planMovie(const ApplyOptions &options);

// "censored.mp4" -> "censored.partial.mp4"; copy 2 and on, for when that
// name is taken: "censored.partial-2.mp4".
std::string partialPathFor(const std::string &output, int copy = 1);

}  // namespace pixamo::jobs
