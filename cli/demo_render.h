// The demo's example "render": a few shapes on a gradient, the face among
// them marked in a "mask" channel, as a renderer would deliver it.
#pragma once

#include "frames/image_file.h"

namespace pixamo::cli {

inline constexpr int demoWidth = 320;
inline constexpr int demoHeight = 200;

// Half-float R, G, B, A and "mask"; path is left for the caller.
frames::ImageFile demoRender();

}  // namespace pixamo::cli
