// One frame through the filter: read the image and its mask, hand the planes
// to the plug-in, store what it wrote and write the result.
#pragma once

#include "frames/colour_layers.h"
#include "host/loaded_filter.h"
#include "jobs/run_notes.h"
#include "masks/mask_source.h"

#include <OpenImageIO/typedesc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace pixamo::jobs {

// The message names the file or value at fault.
struct FrameError : std::runtime_error {
    using runtime_error::runtime_error;
};

// What every frame of a run shares.
struct FrameRecipe {
    std::string maskChannel = "mask";  // used when there is no mask image
    bool maskFromImage = false;
    masks::MaskFrom maskFrom;
    std::optional<OIIO::TypeDesc> format;  // of the output; else the input's types
    frames::LayerChoice layers;            // the colour layers filtered
    std::shared_ptr<RunNotes> notes;       // lines said once a run; none: silent
};

struct FrameJob {
    std::optional<int32_t> frame;  // none for a single image
    std::string input, output;
    std::string mask;  // the mask image, when the recipe takes one
};

// What a frame's pass did, for the run's report.
struct FrameFigures {
    uint64_t markedPixels = 0;   // mask value not 0
    uint64_t changedPixels = 0;  // colour or alpha not the input's, bit for bit
};

// Throws FrameError; the output is then left as it was.
FrameFigures runFrame(const FrameJob &job, const FrameRecipe &recipe, host::FilterHandle &filter);

}  // namespace pixamo::jobs
