// Size of the dominant-colour statistic's working tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pixamo {

// A tile never admits more pixels than it holds inside the frame, so tables
// of min(s, width) x min(s, height) slots give the same result as s x s
// ones, without overflowing for a huge s. 0 for an empty frame or s < 1.
inline size_t dominantTableSlots(int32_t pixelSize, int32_t width, int32_t height) {
    if (pixelSize < 1 || width < 1 || height < 1) return 0;
    return static_cast<size_t>(std::min(pixelSize, width)) *
           static_cast<size_t>(std::min(pixelSize, height));
}

}  // namespace pixamo
