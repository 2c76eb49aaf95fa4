#include "frames/tile_grid.h"

#include <algorithm>
#include <limits>

namespace pixamo::frames {

namespace {

// How far start lies past the grid line at or before it.
int64_t pastGridLine(int64_t start, int64_t origin, int64_t pixelSize) {
    const int64_t offset = (start - origin) % pixelSize;
    return offset < 0 ? offset + pixelSize : offset;
}

constexpr int32_t planeCodes[] = {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA, BUFFER_MASK};

}  // namespace

std::optional<GridPadding> gridPadding(const Window &data, const Window &display, int32_t pixelSize) {
    if (pixelSize < 2) return GridPadding{};
    const int64_t left = pastGridLine(data.x, display.x, pixelSize);
    const int64_t top = pastGridLine(data.y, display.y, pixelSize);
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    if (left + data.width > largest || top + data.height > largest) return std::nullopt;
    return GridPadding{static_cast<int32_t>(left), static_cast<int32_t>(top)};
}

host::FramePlanes padded(const host::FramePlanes &planes, const GridPadding &padding) {
    if (padding.none()) return planes;
    host::FramePlanes out(planes.width + padding.left, planes.height + padding.top);
    for (const int32_t code : planeCodes) {
        const std::vector<float> &from = *planes.plane(code);
        std::vector<float> &to = *out.plane(code);
        for (int32_t y = 0; y < planes.height; ++y)
            std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(planes.index(0, y)), planes.width,
                        to.begin() + static_cast<std::ptrdiff_t>(out.index(padding.left, y + padding.top)));
    }
    return out;
}

host::FramePlanes cropped(const host::FramePlanes &planes, const GridPadding &padding, int32_t width,
                          int32_t height) {
    if (padding.none()) return planes;
    host::FramePlanes out(width, height);
    for (const int32_t code : planeCodes) {
        const std::vector<float> &from = *planes.plane(code);
        std::vector<float> &to = *out.plane(code);
        if (from.empty()) continue;
        for (int32_t y = 0; y < height; ++y)
            std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(planes.index(padding.left, y + padding.top)),
                        width, to.begin() + static_cast<std::ptrdiff_t>(out.index(0, y)));
    }
    return out;
}

}  // namespace pixamo::frames
