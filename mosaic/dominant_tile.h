// The dominant-colour statistic as the frame pass runs it.
#pragma once

#include "mosaic/colour_index.h"
#include "mosaic/tile_statistics.h"

namespace pixamo {

// dominantTile with each key's slot found through the frame's index instead
// of by searching the slots, and the same result. Keys counted one by one or
// run by run fill the same slots in the same order; a whole tile that starts
// as noise is counted by its keys' first sights, and its tables may then
// hold other keys and counts. The index serves every tile of a frame, and
// its positions start cleared. Counts of slots the tile did not use are left
// as earlier tiles set them.
int32_t indexedDominantTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                            int32_t y0, TileResult *result, ColourIndex &index) noexcept;

}  // namespace pixamo
