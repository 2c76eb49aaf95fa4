#include "frames/display_window.h"

#include <algorithm>
#include <cstdint>

namespace pixamo::frames {

Window dataWindow(const OIIO::ImageSpec &spec) { return {spec.x, spec.y, spec.width, spec.height}; }

Window displayWindow(const OIIO::ImageSpec &spec) {
    return {spec.full_x, spec.full_y, spec.full_width, spec.full_height};
}

std::string windowText(const Window &window) {
    const auto last = [](int start, int size) { return std::to_string(int64_t{start} + size - 1); };
    return "(" + std::to_string(window.x) + "," + std::to_string(window.y) + ")-(" + last(window.x, window.width) +
           "," + last(window.y, window.height) + ")";
}

std::vector<float> placedOn(const std::vector<float> &values, const Window &from, const Window &to) {
    if (from == to) return values;
    std::vector<float> placed(static_cast<std::size_t>(to.width) * static_cast<std::size_t>(to.height), 0.0f);
    // The rows and columns both windows hold, in display coordinates.
    const int64_t left = std::max<int64_t>(from.x, to.x);
    const int64_t right = std::min<int64_t>(int64_t{from.x} + from.width, int64_t{to.x} + to.width);
    const int64_t top = std::max<int64_t>(from.y, to.y);
    const int64_t bottom = std::min<int64_t>(int64_t{from.y} + from.height, int64_t{to.y} + to.height);
    if (left >= right) return placed;
    const auto count = static_cast<std::size_t>(right - left);
    for (int64_t y = top; y < bottom; ++y) {
        const auto source = static_cast<std::size_t>((y - from.y) * from.width + (left - from.x));
        const auto target = static_cast<std::size_t>((y - to.y) * to.width + (left - to.x));
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(source), count,
                    placed.begin() + static_cast<std::ptrdiff_t>(target));
    }
    return placed;
}

}  // namespace pixamo::frames
