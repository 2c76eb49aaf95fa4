#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

#include <cmath>

namespace pixamo {

namespace {

constexpr float redWeight = 0.2989f;
constexpr float greenWeight = 0.5866f;
constexpr float blueWeight = 0.1144f;

// The weights are single-precision values widened to double; the products
// and sums are double, in this order, and the result is rounded to float.
float luminance(float red, float green, float blue) {
    const double sum = (static_cast<double>(green) * static_cast<double>(greenWeight) +
                        static_cast<double>(red) * static_cast<double>(redWeight)) +
                       static_cast<double>(blue) * static_cast<double>(blueWeight);
    return static_cast<float>(sum);
}

}  // namespace

// The darkest admitted pixel wins; the first one in visiting order on ties,
// and a pixel whose luminance is not a number never. A tile whose admitted
// pixels all have NaN luminance takes the colour of the first of them, so
// that a tile with admitted pixels is always painted in one of their colours.
int32_t darkestTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                    int32_t y0, TileResult *result) noexcept {
    bool found = false;
    bool chosen = false;
    float lowest = 0.0f;
    float darkest[3] = {};
    const auto admit = [&](const ColourRows &rows, int32_t x) {
        const float red = rows.red[x];
        const float green = rows.green[x];
        const float blue = rows.blue[x];
        const float light = luminance(red, green, blue);
        // The first admitted pixel stands in until one with a luminance is met.
        if (found && (std::isnan(light) || (chosen && !(light < lowest)))) return;
        found = true;
        chosen = !std::isnan(light);
        lowest = light;
        darkest[0] = red, darkest[1] = green, darkest[2] = blue;
    };
    const TileSample sample = sampleTile(instance, access, x0, y0, result, admit);
    if (!found) return 0;
    std::copy(darkest, darkest + 3, result->colour);
    applyAlphaOutcome(instance, sample, result);
    return 1;
}

}  // namespace pixamo
