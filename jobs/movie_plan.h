// What an apply command line with a movie input asks for, checked before
// the plug-in is loaded and before any frame is written.
#pragma once

#include "frames/movie_writer.h"
#include "jobs/apply_plan.h"
#include "jobs/movie_mask.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pixamo::jobs {

struct MoviePlan {
    std::string input;
    int width = 0, height = 0;
    int64_t frameCount = 0;
    frames::MovieOutput output;
    bool skipExisting = false;
    bool keepPartial = false;
    std::string partialPath;  // where --keep-partial keeps an interrupted movie
    MovieMaskSource mask;
    std::vector<int32_t> frames;  // the frames filtered and written, ascending
};

// Throws UsageError for a command line to refuse, NoFramesError when
// --frames names no frame of the movie, frames::MovieError or
// frames::ImageError for an input or mask that cannot be used.
MoviePlan planMovie(const ApplyOptions &options);

// "censored.mp4" -> "censored.partial.mp4".
std::string partialPathFor(const std::string &output);

}  // namespace pixamo::jobs
