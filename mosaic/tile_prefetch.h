// Asking the processor for a tile's rows before the pass reads them.
#pragma once

#include "instance/filter_instance.h"
#include "mosaic/tile_bounds.h"

#include <algorithm>
#include <cstdint>

namespace pixamo {

// Floats to a cache line.
inline constexpr int32_t lineFloats = 16;

// The columns of a row in [xBegin, xEnd) whose lines are asked for: the
// first of each line's worth from xBegin on, and the last column, so that
// every line of the columns is one of theirs.
template <typename Ask>
[[gnu::always_inline]] inline void forEachColumnAsked(int32_t xBegin, int32_t xEnd, Ask &&ask) {
    const int32_t lastX = xEnd - 1;
    for (int32_t x = xBegin; x < lastX; x += lineFloats) ask(x);
    ask(lastX);
}

// Asks for every cache line of the columns' mask rows, and with colour of
// their red, green, blue and alpha rows too, into the processor's
// second-level cache. A row of tiles is counted from the cache behind the
// copy-through, but a tile walks down its rows, a line or a few from each,
// which the processor's own prefetch does not foresee; asked for ahead
// (columnsAhead), the lines arrive while the tile before is counted. Only a
// hint: nothing read changes. Always inlined, and so is the function that
// asks: GCC takes a function of nothing but prefetches for one without
// effect, and drops its calls. Columns of one line's worth, those of every
// tile narrower than a line, are asked for with their end a constant
// distance from their start, so that the loop over a row's lines folds
// away.
[[gnu::always_inline]] inline void prefetchColumns(const FilterInstance *instance, const TileBounds &bounds,
                                                   bool withColour) {
    const float *const *const tables[] = {instance->maskRows, instance->alphaRows, instance->redRows,
                                          instance->greenRows, instance->blueRows};
    const int32_t xBegin = bounds.xBegin;
    const auto askUpTo = [&](int32_t xEnd) __attribute__((always_inline)) {
        for (const float *const *rows : tables) {
            for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y) {
                const float *row = rows[y];
                forEachColumnAsked(xBegin, xEnd, [row](int32_t x) __attribute__((always_inline)) {
                    __builtin_prefetch(row + x, 0, 2);
                });
            }
            if (!withColour) return;
        }
    };
    if (bounds.xEnd - xBegin == lineFloats)
        askUpTo(xBegin + lineFloats);
    else
        askUpTo(bounds.xEnd);
}

// The columns of the tile's rows to ask for while the tile at x0 is
// counted, [xBegin, xEnd), empty when there are none: the next tile's, for
// tiles as wide as a cache line or wider. Narrower tiles share their lines
// with their neighbours, so one that ends in another line's worth of
// columns than the tile before it asks for the line's worth after the one
// it ends in, which the tiles after it then find asked for.
inline TileBounds columnsAhead(int32_t x0, int32_t pixelSize, int32_t width, int32_t yBegin, int32_t yEnd) {
    int64_t begin = int64_t{x0} + pixelSize, end = begin + pixelSize;
    if (pixelSize < lineFloats) {
        const int64_t lastLine = (begin - 1) / lineFloats;
        if (x0 != 0 && lastLine == (x0 - 1) / lineFloats) return {0, 0, yBegin, yEnd};
        begin = (lastLine + 1) * lineFloats, end = begin + lineFloats;
    }
    if (begin >= width) return {0, 0, yBegin, yEnd};
    return {static_cast<int32_t>(begin), static_cast<int32_t>(std::min<int64_t>(end, width)), yBegin, yEnd};
}

}  // namespace pixamo
