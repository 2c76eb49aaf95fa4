// The one rule by which every tile statistic decides which pixels of its
// tile are admitted, and the alpha a painted tile receives.
#pragma once

#include "instance/filter_instance.h"
#include "mosaic/tile_bounds.h"
#include "mosaic/tile_result.h"

namespace pixamo {

// Running values of one tile visit, single precision as the pass requires.
struct TileSample {
    float alphaSum = 0.0f;
    float maxAlpha = 0.0f;
};

inline bool isMarked(float mask) { return mask != 0.0f; }

// Visits the tile at (x0, y0) row by row and calls admit(x, y) for each
// admitted pixel in visiting order. Clears result->paintAlpha first.
//
// Every pixel inside the frame adds its alpha to the sum. Unmarked pixels are
// passed over. Type 0 (coverage) admits every marked pixel and tracks the
// largest alpha; every other type (threshold) admits a marked pixel only
// when its alpha is strictly greater than the threshold.
template <typename Admit>
TileSample sampleTile(const FilterInstance *instance, const FilterAccess *access, int32_t x0,
                      int32_t y0, TileResult *result, Admit &&admit) {
    result->paintAlpha = 0;
    TileSample sample;
    if (instance->pixelSize < 1) return sample;

    const double threshold = instance->alphaThreshold;
    const bool coverage = instance->type == mosaicAverage;
    const TileBounds bounds = tileBounds(access, instance->pixelSize, x0, y0);
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y) {
        const float *alphaRow = instance->alphaRows[y];
        const float *maskRow = instance->maskRows[y];
        for (int32_t x = bounds.xBegin; x < bounds.xEnd; ++x) {
            const float alpha = alphaRow[x];
            sample.alphaSum += alpha;
            if (!isMarked(maskRow[x])) continue;
            if (coverage) {
                if (alpha > sample.maxAlpha) sample.maxAlpha = alpha;
            } else if (static_cast<double>(alpha) <= threshold) {
                continue;
            }
            admit(x, y);
        }
    }
    return sample;
}

// Sets the alpha fields of a tile reported for painting. The threshold rule
// divides by the full tile area, also for a tile cut by the frame's edge;
// the quotient is taken in double so that a huge pixel size cannot overflow.
inline void applyAlphaOutcome(const FilterInstance *instance, const TileSample &sample,
                              TileResult *result) {
    if (instance->type != mosaicAverage) {
        const double size = instance->pixelSize;
        result->paintAlpha = 1;
        result->alphaValue = static_cast<float>(static_cast<double>(sample.alphaSum) / (size * size));
    } else if (static_cast<double>(sample.maxAlpha) > instance->alphaThreshold) {
        result->paintAlpha = 1;
        result->alphaValue = 1.0f;
    }
}

}  // namespace pixamo
