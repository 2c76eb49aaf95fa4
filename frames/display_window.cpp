/*
 * Does arithmetic on windows given as a start and a size, and moves pixel values from one window
 * to another. Calculations use exclusive ends in 64 bits, because start plus size can exceed an
 * int; spanning() then brings the edges back into range. A window without width or height counts
 * as empty.
 */
#include "frames/display_window.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pixamo::frames {

Window dataWindow(const OIIO::ImageSpec &spec) { return {spec.x, spec.y, spec.width, spec.height}; }

Window displayWindow(const OIIO::ImageSpec &spec) {
    return {spec.full_x, spec.full_y, spec.full_width, spec.full_height};
}

std::string windowText(const Window &window) {
    // The text shows the last pixel inside, so a window at 0,0 of 1920 by 1080 reads
    // (0,0)-(1919,1079).
    const auto last = [](int start, int size) { return std::to_string(int64_t{start} + size - 1); };
    return "(" + std::to_string(window.x) + "," + std::to_string(window.y) + ")-(" + last(window.x, window.width) +
           "," + last(window.y, window.height) + ")";
}

namespace {

bool empty(const Window &window) { return window.width <= 0 || window.height <= 0; }

int64_t end(int start, int size) { return int64_t{start} + size; }

// The window from (left, top) up to, not including, (right, bottom), each
// kept within the range of coordinates.
Window spanning(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const auto clamped = [](int64_t at) {
        return std::clamp<int64_t>(at, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    };
    left = clamped(left), top = clamped(top);
    // Keeps the size from going negative: a window from 0 to 10 grown by -6 has edges 6 and 4, and
    // ends up at 6 with width 0.
    right = std::max(left, clamped(right)), bottom = std::max(top, clamped(bottom));
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

}  // namespace

Window enclosing(const Window &a, const Window &b) {
    // An empty window adds nothing; otherwise its start could still stretch the result.
    if (empty(b)) return a;
    if (empty(a)) return b;
    return spanning(std::min(a.x, b.x), std::min(a.y, b.y), std::max(end(a.x, a.width), end(b.x, b.width)),
                    std::max(end(a.y, a.height), end(b.y, b.height)));
}

Window overlap(const Window &a, const Window &b) {
    const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int64_t right = std::min(end(a.x, a.width), end(b.x, b.width));
    const int64_t bottom = std::min(end(a.y, a.height), end(b.y, b.height));
    // Windows that merely touch share nothing: 0 to 10 and 10 to 20 give left 10 and right 10.
    if (left >= right || top >= bottom) return {a.x, a.y, 0, 0};
    return spanning(left, top, right, bottom);
}

Window grownBy(const Window &window, int by) {
    return spanning(int64_t{window.x} - by, int64_t{window.y} - by, end(window.x, window.width) + by,
                    end(window.y, window.height) + by);
}

// Expects one value per pixel of from, row by row. Pixels of to that lie outside from become zero.
template <typename Value>
std::vector<Value> placedOn(const std::vector<Value> &values, const Window &from, const Window &to) {
    if (from == to) return values;
    std::vector<Value> placed(static_cast<std::size_t>(to.width) * static_cast<std::size_t>(to.height), Value{0});
    // The rows and columns both windows hold, in display coordinates.
    const Window shared = overlap(from, to);
    const auto count = static_cast<std::size_t>(shared.width);
    for (int64_t y = shared.y; y < end(shared.y, shared.height); ++y) {
        // With from at 0,0 and to at 2,1, both 4 wide, the first shared pixel is 2,1: source 1 * 4
        // + 2 = 6, target 0.
        const auto source = static_cast<std::size_t>((y - from.y) * from.width + (shared.x - from.x));
        const auto target = static_cast<std::size_t>((y - to.y) * to.width + (shared.x - to.x));
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(source), count,
                    placed.begin() + static_cast<std::ptrdiff_t>(target));
    }
    return placed;
}

// The template's body is in this source file, so another value type needs its own instantiation
// here to link.
template std::vector<float> placedOn(const std::vector<float> &, const Window &, const Window &);
template std::vector<uint8_t> placedOn(const std::vector<uint8_t> &, const Window &, const Window &);

}  // namespace pixamo::frames
