// Masks held over neighbouring frames: frame f is marked where any existing
// frame from f - hold to f + hold is. Each frame's own mask is made once,
// by whichever worker needs it first, kept while a frame still to run needs
// it and freed after; a frame comes out the same whichever worker ran it.
#pragma once

#include "frames/image_file.h"
#include "jobs/frame_job.h"
#include "masks/mask_source.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pixamo::jobs {

class MaskHold {
public:
    // jobs are the frames the run will run; recipe.heldFrames every existing
    // frame that any of them takes marks from.
    MaskHold(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe);
    MaskHold(const MaskHold &) = delete;
    MaskHold &operator=(const MaskHold &) = delete;

    // The job's mask, united over its window of frames by display
    // coordinates, so that frames cropped to different data windows keep
    // their marks in place; input is the job's own image, read already.
    // Thread-safe. Throws FrameError or frames::ImageError for a frame of
    // the window whose mask cannot be made.
    masks::FrameMarks heldMask(const FrameJob &job, const frames::ImageFile &input);

    // The job is done with its window (written or failed).
    void release(const FrameJob &job);

private:
    struct Entry {
        const FrameJob *job = nullptr;
        std::mutex making;
        bool made = false;
        std::shared_ptr<const masks::FrameMarks> plane;
        std::string error;  // when the mask could not be made
        int users = 0;      // jobs still to release it; guarded by usersMutex_
    };

    std::shared_ptr<const masks::FrameMarks> maskOf(Entry &entry, const frames::ImageFile *input);
    std::vector<Entry *> window(int32_t frame);

    const FrameRecipe &recipe_;
    std::map<int32_t, Entry> entries_;
    std::mutex usersMutex_;
};

}  // namespace pixamo::jobs
