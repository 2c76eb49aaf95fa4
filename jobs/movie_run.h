// A movie through the filter: one thread decodes the input and its mask,
// workers filter frames at once, each through its own instance, and the
// calling thread encodes them in order, with the copied streams' packets
// between them. Bounded queues join the stages, so a run holds a few
// frames at a time, however long the movie.
#pragma once

#include "host/loaded_filter.h"
#include "jobs/movie_plan.h"
#include "jobs/run_observer.h"
#include "jobs/sequence_runner.h"

#include <cstdint>
#include <string>

namespace pixamo::jobs {

struct MovieReport {
    int64_t written = 0;    // frames encoded
    bool interrupted = false;
    std::string keptAs;     // the partial movie's path, when kept
    std::vector<FailedFrame> failed;  // frames of a still sequence alone that failed
};

// A stop request (InterruptWatch) ends the reading; the frames read are
// still filtered and encoded and the movie is finished, then kept beside
// the output with plan.keepPartial, removed otherwise: only a complete
// movie reaches the output path. Throws FrameError with the line to show
// when the movie cannot be made; nothing is left behind then. A still
// sequence alone is written past a failed frame, which the report lists.
MovieReport runMovie(const MoviePlan &plan, const host::FilterHandle &configured, int workers,
                     RunObserver &observer);

}  // namespace pixamo::jobs
