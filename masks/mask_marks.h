// A frame's marks, one byte per pixel (1 marked, 0 not), row after row:
// what the mask sources combine into and the filter's buffer 0 is made of.
#pragma once

#include <cstdint>
#include <vector>

namespace pixamo::masks {

struct MaskMarks {
    int width = 0, height = 0;
    std::vector<uint8_t> marks;

    MaskMarks() = default;
    MaskMarks(int width, int height) : width(width), height(height),
        marks(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    int64_t markedCount() const;
    // Buffer 0: 1.0 where marked, 0.0 elsewhere.
    std::vector<float> values() const;
    // Marks what is marked in either.
    void unite(const MaskMarks &other);
};

}  // namespace pixamo::masks
