// The mask of every frame of a movie, from the command's mask recipe whose
// every source is a file: a matte movie read in step with the input, an
// image sequence numbered from 0 (or a chosen first number), or one still
// for every frame. The sources unite, the subtracted ones are taken away,
// then threshold, inversion and growth as for images; the hold unites the
// masks of neighbouring frames, and the required mask fails a frame that
// marks nothing.
#pragma once

#include "frames/movie_reader.h"
#include "jobs/frame_pattern.h"
#include "masks/mask_marks.h"
#include "masks/mask_recipe.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::jobs {

struct MovieMaskRecipe {
    masks::MaskRecipe mask;    // file terms only; from is luminance, alpha or red for a movie
    int32_t first = 0;         // every pattern's number for frame 0
    int32_t hold = 0;          // (6), over the movie's own frames
    bool requireMask = false;  // (7)
};

// Checks what can be checked before any frame is written: each matte
// movie's size and frame count, each still's size, that every pattern
// image the frames given (and their held neighbours) need exists. Throws
// frames::MovieError or frames::ImageError naming the mask, UsageError for
// a --mask-from a movie cannot give.
void checkMovieMask(const MovieMaskRecipe &recipe, int width, int height, int64_t frameCount,
                    const std::vector<int32_t> &frames);

class MovieMask {
public:
    // Opens the sources checkMovieMask accepted.
    MovieMask(const MovieMaskRecipe &recipe, int width, int height, int64_t frameCount);
    ~MovieMask();

    struct OwnMask;  // one frame's mask before the hold, made once

    // What the mask of a frame is made from: its own mask and, with a hold,
    // its neighbours'. Made into values later, on any thread.
    struct Pending {
        int64_t frame = 0;
        std::vector<std::shared_ptr<OwnMask>> window;  // empty for a frame not filtered
    };

    // The mask of frame number index; called for every frame in order. The
    // sources are read up to hold frames ahead, and only the masks of the
    // last 2 * hold + 1 frames are kept. Throws as the constructor does.
    Pending next(int64_t index, bool needed);
    // The values; scratch is the caller's, kept from frame to frame. Safe
    // on several threads at once. Throws std::runtime_error without the
    // frame's number for a mask that cannot be made or (--require-mask)
    // marks nothing.
    std::vector<float> values(Pending pending, host::FramePlanes &scratch) const;

private:
    struct Source;
    std::shared_ptr<OwnMask> ownMask(int64_t index);
    const masks::MaskMarks &marksOf(OwnMask &own, host::FramePlanes &scratch) const;

    MovieMaskRecipe recipe_;
    int width_, height_;
    int64_t frameCount_;
    std::vector<Source> sources_;  // in the order of recipe_.mask.fileTerms()
    std::deque<std::shared_ptr<OwnMask>> window_;  // frames windowStart_ on, read so far
    int64_t windowStart_ = 0;
    // Stills alone make one mask for every frame, made once; the hold of
    // equal masks is that mask.
    std::shared_ptr<OwnMask> constant_;
};

}  // namespace pixamo::jobs
