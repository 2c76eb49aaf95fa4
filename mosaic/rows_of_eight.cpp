#include "mosaic/rows_of_eight.h"

#include "mosaic/sampling_rule.h"

#include <bit>

namespace pixamo::sampling {

RowsOfEight rowsOfEightOneByOne(const float *const *maskRows, const float *const *alphaRows, int32_t xBegin,
                                int32_t yBegin, int32_t rows, float ceiling) {
    RowsOfEight group{0, 0};
    bool ones = true;
    for (int32_t r = 0; r < rows; ++r) {
        const float *mask = maskRows[yBegin + r] + xBegin, *alpha = alphaRows[yBegin + r] + xBegin;
        group.admitted |= admittedOfEight(mask, alpha, ceiling) << (8 * r);
        ones = ones && eightOnes(alpha);
        group.onesRows += ones ? 1 : 0;
    }
    return group;
}

#if PIXAMO_WIDE_VECTORS
// The tests of admittedOfEight and eightOnes on a whole row: the mask's bits
// other than the sign, the alpha not at or below the ceiling (true for NaN)
// and the alpha equal to 1. Whether a row's alphas are all 1 is a bit of
// its own, so that the rows need no branch, and the leading rows of ones
// are counted once, at the end.
[[gnu::target("avx2"), gnu::always_inline]] inline RowsOfEight wideRowsUpTo(const float *const *maskRows,
                                                                             const float *const *alphaRows,
                                                                             int32_t xBegin, int32_t yBegin,
                                                                             int32_t rows, float ceiling) {
    const __m256i valueBits = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256 ceilings = _mm256_set1_ps(ceiling), ones = _mm256_set1_ps(1.0f);
    uint64_t admitted = 0;
    uint32_t onesRows = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const float *mask = maskRows[yBegin + r] + xBegin, *alpha = alphaRows[yBegin + r] + xBegin;
        const __m256 alphas = _mm256_loadu_ps(alpha);
        const __m256i marks = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask)), valueBits);
        const __m256 unmarked = _mm256_castsi256_ps(_mm256_cmpeq_epi32(marks, _mm256_setzero_si256()));
        const __m256 above = _mm256_cmp_ps(alphas, ceilings, _CMP_NLE_US);
        admitted |= uint64_t{static_cast<uint32_t>(_mm256_movemask_ps(_mm256_andnot_ps(unmarked, above)))} << (8 * r);
        const bool rowOfOnes = _mm256_movemask_ps(_mm256_cmp_ps(alphas, ones, _CMP_EQ_OQ)) == 0xFF;
        onesRows |= uint32_t{rowOfOnes} << r;
    }
    return {admitted, std::countr_one(onesRows)};
}

// Eight rows, as every tile at the default size has, are told with the
// count a constant, so that the loop unrolls.
[[gnu::target("avx2")]] RowsOfEight wideRowsOfEight(const float *const *maskRows, const float *const *alphaRows,
                                                    int32_t xBegin, int32_t yBegin, int32_t rows, float ceiling) {
    if (rows == 8) return wideRowsUpTo(maskRows, alphaRows, xBegin, yBegin, 8, ceiling);
    return wideRowsUpTo(maskRows, alphaRows, xBegin, yBegin, rows, ceiling);
}
#endif

// Chosen once: the statistics ask for every tile.
RowsOfEightOf rowsOfEightFunction() {
    static const RowsOfEightOf chosen = []() -> RowsOfEightOf {
#if PIXAMO_WIDE_VECTORS
        if (processorHasWideVectors()) return wideRowsOfEight;
#endif
        return rowsOfEightOneByOne;
    }();
    return chosen;
}

}  // namespace pixamo::sampling
