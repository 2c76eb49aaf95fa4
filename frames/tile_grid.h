// The tile grid of a frame whose data window does not start on it. The
// plug-in tiles from its frame's (0,0); the grid belongs to the display
// window's origin. So the frame handed over is padded up and left to the
// nearest grid line with pixels that are unmarked, colour 0 and alpha 0:
// they add nothing to any tile's sums, and they are not written back.
#pragma once

#include "frames/display_window.h"

#include <cstdint>
#include <optional>

namespace pixamo::frames {

struct GridPadding {
    int32_t left = 0, top = 0;

    bool none() const { return left == 0 && top == 0; }
};

// The padding that puts the grid of pixelSize from the display window's
// origin on the padded frame's (0,0); none for a pixel size below 2, which
// has no grid to keep. Nothing when the padded frame would not fit in 32-bit
// sizes.
std::optional<GridPadding> gridPadding(const Window &data, const Window &display, int32_t pixelSize);

}  // namespace pixamo::frames
