// Asking the processor for a tile's rows before the pass reads them.
#pragma once

#include "instance/filter_instance.h"
#include "mosaic/tile_bounds.h"

#include <cstdint>

namespace pixamo {

// Floats to a cache line.
inline constexpr int32_t lineFloats = 16;

// Asks for every cache line of the tile's mask rows, and with colour of its
// red, green, blue and alpha rows too, into the processor's second-level
// cache. A row of tiles is counted from the cache behind the copy-through,
// but a tile walks down its rows, a line or a few from each, which the
// processor's own prefetch does not foresee; asked for one tile ahead, the
// lines arrive while the tile before is counted. Only a hint: nothing read
// changes. Always inlined: GCC takes a function of nothing but prefetches
// for one without effect, and drops its calls.
[[gnu::always_inline]] inline void prefetchTile(const FilterInstance *instance, const TileBounds &bounds,
                                                bool withColour) {
    const float *const *const tables[] = {instance->maskRows, instance->alphaRows, instance->redRows,
                                          instance->greenRows, instance->blueRows};
    const int32_t lastX = bounds.xEnd - 1;
    for (const float *const *rows : tables) {
        for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y) {
            const float *row = rows[y];
            for (int32_t x = bounds.xBegin; x < lastX; x += lineFloats) __builtin_prefetch(row + x, 0, 2);
            __builtin_prefetch(row + lastX, 0, 2);
        }
        if (!withColour) return;
    }
}

}  // namespace pixamo
