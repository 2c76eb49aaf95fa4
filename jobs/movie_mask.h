// The mask of every frame of a movie: a matte movie read in step with the
// input, an image sequence numbered from 0 (or a chosen first number), or
// one still for every frame. Every mask source of the command meets the
// movie run here.
#pragma once

#include "frames/movie_reader.h"
#include "jobs/frame_pattern.h"
#include "masks/mask_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::jobs {

struct MovieMaskSource {
    std::string path;         // a movie, a frame pattern or a still
    int32_t first = 0;        // the pattern's number for frame 0
    masks::MaskFrom from;     // for a movie: luminance, alpha or red
    // Steps (1), (4) and (5) of masks/mask_recipe.h, as for images.
    std::optional<float> threshold;
    bool invert = false;
    int32_t grow = 0;
};

// Checks what can be checked before any frame is written: the matte
// movie's size and frame count, the still's size, that every pattern frame
// for the frames given exists. Throws frames::MovieError or
// frames::ImageError naming the mask, UsageError for a --mask-from a movie
// cannot give.
void checkMovieMask(const MovieMaskSource &source, int width, int height, int64_t frameCount,
                    const std::vector<int32_t> &frames);

class MovieMask {
public:
    // Opens the source checkMovieMask accepted.
    MovieMask(const MovieMaskSource &source, int width, int height);
    ~MovieMask();

    // What the mask of a frame is made from, taken in frame order (a matte
    // movie is decoded in step) and made into values later, on any thread.
    struct Pending {
        frames::FramePtr matte;     // a matte movie's frame
        std::string path;           // a pattern's image
        std::vector<float> values;  // a still's
    };

    // The mask source of frame number index; called for every frame in
    // order. Frames not needed cost only their decoding. Throws as the
    // constructor does.
    Pending next(int64_t index, bool needed);
    // The values; scratch is the caller's, kept from frame to frame. Safe
    // on several threads at once.
    std::vector<float> values(Pending pending, host::FramePlanes &scratch) const;

private:
    std::vector<float> matteOf(const AVFrame &frame, host::FramePlanes &planes) const;

    MovieMaskSource source_;
    int width_, height_;
    std::unique_ptr<frames::MovieReader> movie_;
    frames::MovieColour matteColour_;
    std::optional<FramePattern> pattern_;
    std::vector<float> still_;
};

}  // namespace pixamo::jobs
