// One benchmark of the matrix: what runs, over which frame, with which
// settings, and the target its ratios are held to.
#pragma once

#include "bench/bench_frame.h"

#include <optional>
#include <string>
#include <vector>

namespace pixamo::bench {

enum class Subject {
    pass,          // processFrame, timed beside its interface floor
    openCv,        // OpenCV's pixelate recipe over the whole frame
    openCvMasked,  // the same, copied back outside the tiles that hold marked pixels
    vips,          // libvips's shrink and zoom over the whole frame
};

struct BenchCase {
    Subject subject;
    FrameCase frame;
    int32_t type;  // for the pass; 99 selects no statistic (copy-through alone)
    int32_t pixelSize;

    std::string name() const;
    // The most the pass may cost as a multiple of its floor, if a target applies.
    std::optional<double> floorTarget() const;
    // The most it may cost as a multiple of the masked OpenCV recipe.
    std::optional<double> openCvTarget() const;
};

// The cases held to targets, on 4K frames: a run of a few minutes.
std::vector<BenchCase> headlineCases();
// Every type, pixel size, frame size, mask and image.
std::vector<BenchCase> fullMatrix();

}  // namespace pixamo::bench
