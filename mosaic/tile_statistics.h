// The three tile statistics and the painter. Each statistic fills the pass's
// TileResult for the tile at (x0, y0).
#pragma once

#include "instance/filter_instance.h"
#include "mosaic/tile_result.h"

namespace pixamo {

// Types 0 and 3: the mean colour. Returns the number of admitted pixels.
int32_t meanTile(FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
                 TileResult *result) noexcept;

// Types 1 and 4: the most frequent 8-bit colour. Returns 1 to paint, else 0.
// Searches the slots for each key; the frame pass finds them through an
// index instead (indexedDominantTile).
int32_t dominantTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                     int32_t y0, TileResult *result) noexcept;

// Types 2 and 5: the colour of the darkest pixel. Returns 1 to paint, else 0.
int32_t darkestTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                    int32_t y0, TileResult *result) noexcept;

// Writes the result's colour, and its alpha when paintAlpha is set, over the
// tile's pixels inside the frame (only the marked ones when clip is 1).
void paintTile(FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
               const TileResult *result) noexcept;

}  // namespace pixamo
