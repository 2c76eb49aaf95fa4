#include "mosaic/darkest_pixel.h"
#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

namespace pixamo {

int32_t darkestTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                    int32_t y0, TileResult *result) noexcept {
    DarkestPixel darkest;
    const auto admit = [&](const ColourRows &rows, int32_t x) { darkest.admit(rows, x); };
    const TileSample sample = sampleTile(instance, access, x0, y0, result, admit);
    if (!darkest.found()) return 0;
    darkest.colourInto(result->colour);
    applyAlphaOutcome(instance, sample, result);
    return 1;
}

}  // namespace pixamo
