#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

#include <limits>

namespace pixamo {

int32_t meanTile(FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
                 TileResult *result) noexcept {
    int64_t count = 0;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    const auto admit = [&](const ColourRows &rows, int32_t x) {
        ++count;
        red += rows.red[x];
        green += rows.green[x];
        blue += rows.blue[x];
    };
    const TileSample sample = sampleTile(instance, access, x0, y0, result, admit);
    if (count == 0) return 0;

    const float divisor = static_cast<float>(count);
    result->colour[0] = red / divisor;
    result->colour[1] = green / divisor;
    result->colour[2] = blue / divisor;
    applyAlphaOutcome(instance, sample, result);
    // A tile of more than 2^31 admitted pixels still reports a positive count.
    return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace pixamo
