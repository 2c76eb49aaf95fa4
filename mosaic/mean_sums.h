// The running sums of the mean statistic, and the mean they give.
#pragma once

#include "mosaic/sampling_rule.h"

#include <cstdint>

namespace pixamo {

// Single-precision sums, each admitted pixel added in visiting order.
struct MeanSums {
    int64_t count = 0;
    float red = 0.0f, green = 0.0f, blue = 0.0f;

    void add(const ColourRows &rows, int32_t x) {
        ++count;
        red += rows.red[x];
        green += rows.green[x];
        blue += rows.blue[x];
    }

    // Each sum divided by the count in single precision. Only for count > 0.
    void meanInto(float colour[3]) const {
        const float divisor = static_cast<float>(count);
        colour[0] = red / divisor;
        colour[1] = green / divisor;
        colour[2] = blue / divisor;
    }
};

}  // namespace pixamo
