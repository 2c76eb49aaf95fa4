#include "mosaic/pixel_tiles.h"

#include "mosaic/colour_key.h"
#include "mosaic/darkest_pixel.h"
#include "mosaic/mean_sums.h"
#include "mosaic/sampling_rule.h"

namespace pixamo {

namespace {

// What each statistic reports for a tile whose one admitted pixel is at x of
// the rows, by the statistic's own arithmetic.
struct MeanOfOne {
    static void colourInto(const ColourRows &rows, int32_t x, float colour[3]) {
        MeanSums sums;
        sums.add(rows, x);
        sums.meanInto(colour);
    }
};

// One key, counted once: it is the tile's most frequent.
struct DominantOfOne {
    static void colourInto(const ColourRows &rows, int32_t x, float colour[3]) {
        keyColour(colourKey(rows.red[x], rows.green[x], rows.blue[x]), colour);
    }
};

struct DarkestOfOne {
    static void colourInto(const ColourRows &rows, int32_t x, float colour[3]) {
        DarkestPixel darkest;
        darkest.admit(rows, x);
        darkest.colourInto(colour);
    }
};

// The first marked column of the row at or after x, or the width: whole
// runs of eight unmarked values are passed over in one look.
int32_t nextMarked(const float *maskRow, int32_t x, int32_t width) {
    while (x + 8 <= width && !sampling::anyOfEightMarked(maskRow + x)) x += 8;
    while (x < width && !isMarked(maskRow[x])) ++x;
    return x;
}

// The sampling rule and alpha outcome of sampleTile and applyAlphaOutcome
// over a tile of one marked pixel: its alpha is the tile's sum and, under
// the coverage rule, its largest alpha when above 0.
template <bool coverage, typename OnePixel>
void walkPixels(const FilterInstance *instance, const FilterAccess *access) {
    const auto writeColour = access->writeColour;
    const auto writeAlpha = access->writeAlpha;
    const float ceiling = sampling::thresholdCeiling(instance->alphaThreshold);
    const int32_t width = access->width;
    TileResult result{};
    for (int32_t y = 0; y < access->height; ++y) {
        const float *maskRow = instance->maskRows[y];
        const float *alphaRow = instance->alphaRows[y];
        const ColourRows rows{instance->redRows[y], instance->greenRows[y], instance->blueRows[y]};
        for (int32_t x = nextMarked(maskRow, 0, width); x < width; x = nextMarked(maskRow, x + 1, width)) {
            const float alpha = alphaRow[x];
            TileSample sample;
            sample.alphaSum += alpha;
            if constexpr (coverage) {
                if (alpha > sample.maxAlpha) sample.maxAlpha = alpha;
            } else if (!sampling::passesThreshold(alpha, ceiling)) {
                continue;
            }
            result.paintAlpha = 0;
            OnePixel::colourInto(rows, x, result.colour);
            applyAlphaOutcome(instance, sample, &result);
            writeColour(x, y, result.colour);
            if (result.paintAlpha != 0) writeAlpha(x, y, result.alphaValue);
        }
    }
}

}  // namespace

void walkPixelTiles(const FilterInstance *instance, const FilterAccess *access) noexcept {
    switch (instance->type) {
    case mosaicAverage: walkPixels<true, MeanOfOne>(instance, access); break;
    case mosaicAverage2: walkPixels<false, MeanOfOne>(instance, access); break;
    case mosaicArea:
    case mosaicArea2: walkPixels<false, DominantOfOne>(instance, access); break;
    case mosaicColor:
    case mosaicColor2: walkPixels<false, DarkestOfOne>(instance, access); break;
    default: break;
    }
}

}  // namespace pixamo
