#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

namespace pixamo {

void paintTile(FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
               const TileResult *result) noexcept {
    if (instance->pixelSize < 1) return;
    const bool clipToMask = instance->clip == 1;
    const TileBounds bounds = tileBounds(access, instance->pixelSize, x0, y0);
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y) {
        const float *maskRow = instance->maskRows[y];
        for (int32_t x = bounds.xBegin; x < bounds.xEnd; ++x) {
            if (clipToMask && !isMarked(maskRow[x])) continue;
            access->writeColour(x, y, result->colour);
            if (result->paintAlpha != 0) access->writeAlpha(x, y, result->alphaValue);
        }
    }
}

}  // namespace pixamo
