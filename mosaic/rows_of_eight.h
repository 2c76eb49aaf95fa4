// The threshold rule's admission of a tile eight pixels wide, eight of its
// rows at a time.
#pragma once

#include "mosaic/wide_vectors.h"

#include <cstdint>

namespace pixamo::sampling {

// Of up to eight rows of eight pixels: the pixels the threshold rule admits,
// bit 8r + i standing for pixel i of row r, and how many of the rows from
// the first have alphas all 1.
struct RowsOfEight {
    uint64_t admitted;
    int32_t onesRows;
};

// The rows [yBegin, yBegin + rows), rows from 1 to 8, of the columns
// [xBegin, xBegin + 8), as admittedOfEight and eightOnes tell each row:
// where the processor has AVX2, a row to an instruction.
using RowsOfEightOf = RowsOfEight (*)(const float *const *maskRows, const float *const *alphaRows, int32_t xBegin,
                                      int32_t yBegin, int32_t rows, float ceiling);
RowsOfEightOf rowsOfEightFunction();

// The forms it chooses from, each on its own.
RowsOfEight rowsOfEightOneByOne(const float *const *maskRows, const float *const *alphaRows, int32_t xBegin,
                                int32_t yBegin, int32_t rows, float ceiling);
#if PIXAMO_WIDE_VECTORS
// Only where processorHasWideVectors().
RowsOfEight wideRowsOfEight(const float *const *maskRows, const float *const *alphaRows, int32_t xBegin,
                            int32_t yBegin, int32_t rows, float ceiling);
#endif

}  // namespace pixamo::sampling
