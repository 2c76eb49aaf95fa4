// The tile walk for a pixel size of 1, where every pixel is a tile.
#pragma once

#include "instance/filter_instance.h"

namespace pixamo {

// Walks the tiles of one pixel and paints them, as the tile walk does after
// the copy-through: the same calls, in the same order, with the same
// values. Each tile is its own pixel, so it holds a marked pixel exactly
// when that pixel is marked, and the result of every statistic is that of
// one admitted pixel; runs of unmarked pixels are passed over eight at a
// time. A type that selects no statistic walks nothing.
void walkPixelTiles(const FilterInstance *instance, const FilterAccess *access) noexcept;

}  // namespace pixamo
