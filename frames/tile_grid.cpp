/*
 * Measures on each axis how far the data window starts past the display window's grid, and returns
 * that as padding.
 */
#include "frames/tile_grid.h"

#include <limits>

namespace pixamo::frames {

namespace {

// How far start lies past the grid line at or before it.
int64_t pastGridLine(int64_t start, int64_t origin, int64_t pixelSize) {
    const int64_t offset = (start - origin) % pixelSize;
    // The remainder keeps the dividend's sign: start -3, origin 0 and size 8 give -3, so 5 past
    // the line at -8.
    return offset < 0 ? offset + pixelSize : offset;
}

}  // namespace

std::optional<GridPadding> gridPadding(const Window &data, const Window &display, int32_t pixelSize) {
    if (pixelSize < 2) return GridPadding{};
    const int64_t left = pastGridLine(data.x, display.x, pixelSize);
    const int64_t top = pastGridLine(data.y, display.y, pixelSize);
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    // Both sums are 64-bit, so they cannot overflow before the comparison.
    if (left + data.width > largest || top + data.height > largest) return std::nullopt;
    return GridPadding{static_cast<int32_t>(left), static_cast<int32_t>(top)};
}

}  // namespace pixamo::frames
