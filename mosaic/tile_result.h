// What a tile statistic reports to the painter, and the mosaic types.
#pragma once

#include <cstdint>

enum MosaicType : int32_t {
    mosaicAverage = 0,
    mosaicArea = 1,
    mosaicColor = 2,
    mosaicAverage2 = 3,
    mosaicArea2 = 4,
    mosaicColor2 = 5,
};

struct TileResult {
    float colour[3];     // red, green, blue
    int32_t paintAlpha;  // 1: the painter also writes alphaValue
    float alphaValue;
};
