/*
 * Counts, converts and merges planes of marks, relying on each mark being 0 or 1 so that a plain
 * sum is a count.
 */
#include "masks/mask_marks.h"

#include <algorithm>
#include <cstddef>

namespace pixamo::masks {

int64_t MaskMarks::markedCount() const {
    int64_t count = 0;
    for (uint8_t mark : marks) count += mark;
    return count;
}

std::vector<float> MaskMarks::values() const {
    std::vector<float> values(marks.size());
    std::transform(marks.begin(), marks.end(), values.begin(), [](uint8_t mark) { return mark ? 1.0f : 0.0f; });
    return values;
}

void MaskMarks::unite(const MaskMarks &other) {
    // Pixels pair up by index alone, so both planes need the same width.
    const std::size_t count = std::min(marks.size(), other.marks.size());
    for (std::size_t i = 0; i < count; ++i) marks[i] |= other.marks[i];
}

}  // namespace pixamo::masks
