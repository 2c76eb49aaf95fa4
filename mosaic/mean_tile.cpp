/*
 * Averages the colours of the pixels that sampling admits from one tile and returns their count,
 * which the frame pass paints on when positive.
 */
#include "mosaic/mean_sums.h"
#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

#include <limits>

namespace pixamo {

int32_t meanTile(FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
                 TileResult *result) noexcept {
    MeanSums sums;
    const auto admit = [&](const ColourRows &rows, int32_t x) { sums.add(rows, x); };
    const TileSample sample = sampleTile(instance, access, x0, y0, result, admit);
    // With no pixel admitted the mean would be 0/0, a NaN colour; reporting 0 leaves the tile as
    // copied through.
    if (sums.count == 0) return 0;

    sums.meanInto(result->colour);
    applyAlphaOutcome(instance, sample, result);
    // A tile of more than 2^31 admitted pixels still reports a positive count.
    return static_cast<int32_t>(std::min<int64_t>(sums.count, std::numeric_limits<int32_t>::max()));
}

}  // namespace pixamo
