#include "masks/grow_mask.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pixamo::masks {

namespace {

// Floor division, for separations that may be negative.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Per pixel, the distance to the nearest marked pixel of its column, capped:
// a capped distance already exceeds the radius, so the cap changes nothing
// that is compared with it, and keeps every square in range.
std::vector<int32_t> columnDistances(const MaskMarks &plane, int32_t cap) {
    const auto width = static_cast<std::size_t>(plane.width);
    const auto height = static_cast<std::size_t>(plane.height);
    std::vector<int32_t> distance(width * height);
    for (std::size_t x = 0; x < width; ++x) distance[x] = plane.marks[x] ? 0 : cap;
    for (std::size_t y = 1; y < height; ++y) {
        const int32_t *above = &distance[(y - 1) * width];
        int32_t *row = &distance[y * width];
        const uint8_t *marks = &plane.marks[y * width];
        for (std::size_t x = 0; x < width; ++x) row[x] = marks[x] ? 0 : std::min(above[x] + 1, cap);
    }
    for (std::size_t y = height - 1; y-- > 0;) {
        const int32_t *below = &distance[(y + 1) * width];
        int32_t *row = &distance[y * width];
        for (std::size_t x = 0; x < width; ++x) row[x] = std::min(row[x], below[x] + 1);
    }
    return distance;
}

// Scratch space for one row's lower envelope.
struct Envelope {
    explicit Envelope(std::size_t width) : square(width), site(width), start(width) {}
    std::vector<int64_t> square;  // column distance squared, per x
    std::vector<int64_t> site, start;
};

// Marks the row's pixels whose squared distance to a marked pixel is at
// most limit: the minimum over i of (x - i)² + square(i), from the lower
// envelope of those parabolas.
void growRow(const int32_t *distance, uint8_t *marks, std::size_t width, int64_t limit, int32_t cap,
             Envelope &envelope) {
    // No marked pixel within reach of the row's columns: nothing to mark.
    if (std::all_of(distance, distance + width, [cap](int32_t d) { return d == cap; })) {
        std::fill(marks, marks + width, uint8_t{0});
        return;
    }
    std::vector<int64_t> &g = envelope.square;
    for (std::size_t x = 0; x < width; ++x) g[x] = int64_t{distance[x]} * distance[x];
    const auto f = [&g](int64_t x, int64_t i) { return (x - i) * (x - i) + g[static_cast<std::size_t>(i)]; };
    const auto separation = [&g](int64_t i, int64_t u) {
        return floorDiv(u * u - i * i + g[static_cast<std::size_t>(u)] - g[static_cast<std::size_t>(i)],
                        2 * (u - i));
    };
    const auto end = static_cast<int64_t>(width);
    int64_t *site = envelope.site.data(), *start = envelope.start.data();
    int64_t q = 0;
    site[0] = start[0] = 0;
    for (int64_t u = 1; u < end; ++u) {
        while (q >= 0 && f(start[q], site[q]) > f(start[q], u)) --q;
        if (q < 0) {
            q = 0;
            site[0] = u;
            start[0] = 0;
        } else {
            const int64_t w = 1 + separation(site[q], u);
            if (w < end) {
                site[++q] = u;
                start[q] = w;
            }
        }
    }
    for (int64_t x = end - 1; x >= 0; --x) {
        marks[x] = f(x, site[q]) <= limit ? 1 : 0;
        if (x == start[q]) --q;
    }
}

}  // namespace

void growMask(MaskMarks &plane, int32_t radius) {
    if (radius <= 0 || plane.marks.empty()) return;
    if (std::find(plane.marks.begin(), plane.marks.end(), 1) == plane.marks.end()) return;
    const auto width = static_cast<std::size_t>(plane.width);
    // No distance inside the plane reaches its width plus its height.
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(radius, int64_t{plane.width} + plane.height) + 1);
    const std::vector<int32_t> distance = columnDistances(plane, cap);
    const int64_t limit = int64_t{radius} * radius;
    Envelope envelope(width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(plane.height); ++y)
        growRow(&distance[y * width], &plane.marks[y * width], width, limit, cap, envelope);
}

}  // namespace pixamo::masks
