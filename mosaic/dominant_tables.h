// Size of the dominant-colour statistic's working tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pixamo {

// Colour keys have 8 bits per channel, so no tile shows more distinct keys.
inline constexpr size_t distinctColourKeys = size_t{1} << 24;

// Slots fill in first-met order, one per distinct key, and a tile never
// admits more pixels than it holds inside the frame. Tables of
// min(s, width) x min(s, height) slots, and never more than one slot per
// possible key, therefore give the same result as s x s ones, without
// overflowing, and without gigabytes for a huge s over a large frame.
// 0 for an empty frame or s < 1.
inline size_t dominantTableSlots(int32_t pixelSize, int32_t width, int32_t height) {
    if (pixelSize < 1 || width < 1 || height < 1) return 0;
    const size_t inFrame = static_cast<size_t>(std::min(pixelSize, width)) *
                           static_cast<size_t>(std::min(pixelSize, height));
    return std::min(inFrame, distinctColourKeys);
}

}  // namespace pixamo
