// One frame through the filter: read the image and its mask, hand the planes
// to the plug-in, store what it wrote and write the result.
#pragma once

#include "frames/colour_layers.h"
#include "frames/image_file.h"
#include "host/loaded_filter.h"
#include "jobs/run_notes.h"
#include "masks/mask_marks.h"
#include "masks/mask_recipe.h"
#include "masks/mask_source.h"

#include <OpenImageIO/typedesc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::jobs {

// The message names the file or value at fault.
struct FrameError : std::runtime_error {
    using runtime_error::runtime_error;
};

struct FrameJob {
    std::optional<int32_t> frame;  // none for a single image
    std::string input, output;
    std::vector<std::string> masks;  // the mask images, one per file term of the mask recipe
};

// What every frame of a run shares.
struct FrameRecipe {
    masks::MaskRecipe mask;
    // (6) a frame is marked where any existing frame within hold frames of
    // it is; heldFrames are those frames, the run's own among them.
    int32_t hold = 0;
    std::vector<FrameJob> heldFrames;
    // (7) a frame whose final mask marks nothing fails.
    bool requireMask = false;
    std::optional<OIIO::TypeDesc> format;  // of the output; else the input's types
    frames::LayerChoice layers;            // the colour layers filtered
    std::shared_ptr<RunNotes> notes;       // lines said once a run; none: silent
    // Threads that share making each frame's planes and storing its output:
    // a run of few workers leaves cores for them.
    int rowThreads = 1;
};

class MaskHold;

// The frame's marks from its recipe, steps (1) to (5), its mask images read
// here, over the data windows of all its parts. Throws frames::ImageError.
masks::FrameMarks frameMask(const FrameJob &job, const FrameRecipe &recipe, const frames::ImageFile &input);

// What a frame's pass did, for the run's report.
struct FrameFigures {
    uint64_t markedPixels = 0;   // mask value not 0
    uint64_t changedPixels = 0;  // colour or alpha not the input's, bit for bit
};

// A frame between its stages: the image as read, with the frame's final
// mask and the colour layers the run filters in it.
struct LoadedFrame {
    frames::ImageFile image;
    masks::FrameMarks mask;
    std::vector<frames::ColourLayer> layers;
};

// A frame's work in three stages, so that a run can read one frame and
// write another while a third is filtered. Each throws FrameError; the
// output is then left as it was.
//
// Reads the image and its mask images and makes the frame's mask. With a
// hold, the mask comes from it, and the frame is released from it whatever
// happens.
LoadedFrame readFrame(const FrameJob &job, const FrameRecipe &recipe, MaskHold *hold = nullptr);
// The plug-in's pass over each chosen layer, stored into the image.
FrameFigures filterFrame(LoadedFrame &frame, const FrameJob &job, const FrameRecipe &recipe,
                         host::FilterHandle &filter);
// Writes the output whole or not at all.
void writeFrame(LoadedFrame &frame, const FrameJob &job, const FrameRecipe &recipe);

// The three stages one after another.
FrameFigures runFrame(const FrameJob &job, const FrameRecipe &recipe, host::FilterHandle &filter,
                      MaskHold *hold = nullptr);

}  // namespace pixamo::jobs
