// The dominant-colour statistic as the frame pass runs it.
#pragma once

#include "mosaic/colour_index.h"
#include "mosaic/tile_statistics.h"

namespace pixamo {

// dominantTile with each key's slot found through the frame's index instead
// of by searching the slots: the same slots, counts and result. The counts
// and the index must be clear on entry, and are left clear.
int32_t indexedDominantTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                            int32_t y0, TileResult *result, ColourIndex &index) noexcept;

}  // namespace pixamo
