#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

namespace pixamo {

namespace {

// One loop per combination of clipping and alpha, so that the inner loop
// holds nothing but the host's calls. The host's operations and the result
// are read once: neither changes while the tile is painted.
template <bool clipToMask, bool withAlpha>
void paintPixels(const FilterInstance *instance, const FilterAccess *access,
                 const TileBounds &bounds, const TileResult *result) {
    const auto writeColour = access->writeColour;
    const auto writeAlpha = access->writeAlpha;
    const float *colour = result->colour;
    const float alpha = result->alphaValue;
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y) {
        const float *maskRow = instance->maskRows[y];
        for (int32_t x = bounds.xBegin; x < bounds.xEnd; ++x) {
            if (clipToMask && !isMarked(maskRow[x])) continue;
            writeColour(x, y, colour);
            if (withAlpha) writeAlpha(x, y, alpha);
        }
    }
}

}  // namespace

void paintTile(FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
               const TileResult *result) noexcept {
    if (instance->pixelSize < 1) return;
    const TileBounds bounds = tileBounds(access, instance->pixelSize, x0, y0);
    const bool clipToMask = instance->clip == 1;
    const bool withAlpha = result->paintAlpha != 0;
    if (clipToMask)
        withAlpha ? paintPixels<true, true>(instance, access, bounds, result)
                  : paintPixels<true, false>(instance, access, bounds, result);
    else
        withAlpha ? paintPixels<false, true>(instance, access, bounds, result)
                  : paintPixels<false, false>(instance, access, bounds, result);
}

}  // namespace pixamo
