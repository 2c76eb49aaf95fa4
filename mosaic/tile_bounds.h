// The part of a tile that lies inside the frame.
#pragma once

#include "module/host_interface.h"

#include <algorithm>
#include <cstdint>

namespace pixamo {

// Half-open pixel ranges [xBegin, xEnd) x [yBegin, yEnd). A tile reaching past
// the frame is cut to it; pixels outside are passed over, so visiting only
// this part gives the same result as visiting all s x s pixels, and keeps a
// huge pixel size from costing more than the frame itself.
struct TileBounds {
    int32_t xBegin, xEnd;
    int32_t yBegin, yEnd;
    bool empty() const { return xBegin >= xEnd || yBegin >= yEnd; }
};

inline TileBounds tileBounds(const FilterAccess *access, int32_t pixelSize, int32_t x0,
                             int32_t y0) {
    // A tile wholly inside the frame, as nearly every one is, needs no
    // clamping: the clamps below give it back as it is.
    if (x0 >= 0 && y0 >= 0 && pixelSize >= 0 && pixelSize <= int64_t{access->width} - x0 &&
        pixelSize <= int64_t{access->height} - y0)
        return {x0, x0 + pixelSize, y0, y0 + pixelSize};
    auto clamp = [](int64_t begin, int64_t end, int32_t limit, int32_t &outBegin,
                    int32_t &outEnd) {
        outBegin = static_cast<int32_t>(std::clamp<int64_t>(begin, 0, std::max(limit, 0)));
        outEnd = static_cast<int32_t>(std::clamp<int64_t>(end, outBegin, std::max(limit, 0)));
    };
    TileBounds bounds{};
    const int64_t size = std::max(pixelSize, 0);
    clamp(x0, int64_t{x0} + size, access->width, bounds.xBegin, bounds.xEnd);
    clamp(y0, int64_t{y0} + size, access->height, bounds.yBegin, bounds.yEnd);
    return bounds;
}

}  // namespace pixamo
