// A frame held as float planes, one value per pixel, row after row.
#pragma once

#include "module/host_interface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixamo::host {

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

    bool operator==(const FramePlanes &) const = default;
};

}  // namespace pixamo::host
