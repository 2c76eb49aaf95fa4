// A frame held as float planes, one value per pixel, row after row.
#pragma once

#include "module/host_interface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixamo::host {

// Five planes held elsewhere, each row after row of width values: what a
// frame access reads. Green and blue may be red's own plane (a grey frame).
struct PlaneRows {
    int32_t width = 0;
    int32_t height = 0;
    const float *red = nullptr, *green = nullptr, *blue = nullptr, *alpha = nullptr, *mask = nullptr;

    std::size_t pixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    // The plane of a buffer code (BUFFER_RED ... BUFFER_MASK), or null.
    const float *plane(int32_t code) const;
};

struct FramePlanes {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> red, green, blue, alpha, mask;

    FramePlanes() = default;
    // Colour, alpha and mask start at 0.0.
    FramePlanes(int32_t width, int32_t height);

    std::size_t pixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    std::size_t index(int32_t x, int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }
    // The plane of a buffer code (BUFFER_RED ... BUFFER_MASK), or null.
    std::vector<float> *plane(int32_t code);
    const std::vector<float> *plane(int32_t code) const;
    // The planes as rows; they stay valid while no plane is resized.
    PlaneRows rows() const;

    bool operator==(const FramePlanes &) const = default;
};

}  // namespace pixamo::host
