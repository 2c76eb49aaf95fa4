// The one rule by which every tile statistic decides which pixels of its
// tile are admitted, and the alpha a painted tile receives.
#pragma once

#include "instance/filter_instance.h"
#include "mosaic/rows_of_eight.h"
#include "mosaic/tile_bounds.h"
#include "mosaic/tile_result.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixamo {

// Running values of one tile visit, single precision as the pass requires.
struct TileSample {
    float alphaSum = 0.0f;
    float maxAlpha = 0.0f;
};

// The colour rows of the tile row being visited; admitted pixels are read
// from them at their column.
struct ColourRows {
    const float *red;
    const float *green;
    const float *blue;
};

// Not equal to 0.0: every value but +0.0 and -0.0, those that are not a
// number included. Tested on the bits, one integer test in place of a float
// comparison and its test for NaN.
inline bool isMarkedBits(uint32_t bits) { return (bits & 0x7FFFFFFFu) != 0; }
inline bool isMarked(float mask) { return isMarkedBits(std::bit_cast<uint32_t>(mask)); }

namespace sampling {

// The bits of the mask values [begin, end) of a row or-ed together, two
// values to a 64-bit word and eight to a step: a value is marked when its
// bits other than the sign are not all clear, so the or has such a bit set
// exactly when some value in the run is marked.
inline uint64_t markBits(const float *maskRow, int32_t begin, int32_t end) {
    const auto pairAt = [maskRow](int32_t x) {
        uint64_t pair;
        std::memcpy(&pair, maskRow + x, sizeof pair);
        return pair;
    };
    uint64_t bits = 0;
    int32_t x = begin;
    for (; x + 8 <= end; x += 8) bits |= pairAt(x) | pairAt(x + 2) | pairAt(x + 4) | pairAt(x + 6);
    for (; x < end; ++x) bits |= std::bit_cast<uint32_t>(maskRow[x]);
    return bits;
}

// Whether any of the eight mask values from `values` on is marked: where
// the processor has SSE2, four values to an instruction.
inline bool anyOfEightMarked(const float *values) {
#if defined(__SSE2__)
    const auto four = [values](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + at)); };
    const __m128i marks = _mm_and_si128(_mm_or_si128(four(0), four(4)), _mm_set1_epi32(0x7FFFFFFF));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(marks, _mm_setzero_si128())) != 0xFFFF;
#else
    constexpr uint64_t valueBits = 0x7FFFFFFF7FFFFFFFu;
    return (markBits(values, 0, 8) & valueBits) != 0;
#endif
}

// Eight values at a time, stopping at the first eight with a marked one, and
// the few values after the last eight one by one: left to itself, the
// compiler turns the loop of markBits into one that takes sixteen values a
// step and costs more to set up than a small tile's row takes to read.
inline bool anyMarked(const float *maskRow, int32_t begin, int32_t end) {
    int32_t x = begin;
    for (; x + 8 <= end; x += 8)
        if (anyOfEightMarked(maskRow + x)) return true;
    if (x == end) return false;
    // At most seven, a bound the compiler can see, so that it leaves the
    // loop plain.
    uint32_t rest = 0;
    for (const int32_t last = std::min(x + 7, end); x < last; ++x) rest |= std::bit_cast<uint32_t>(maskRow[x]);
    return isMarkedBits(rest);
}

// Whether any pixel of the tile inside the frame is marked. No pixel of a
// tile without one is admitted, and its sums are never used, so the frame
// pass asks this before it runs a statistic, and such tiles cost one look at
// the mask.
inline bool holdsMarkedPixel(const FilterInstance *instance, const TileBounds &bounds) {
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y)
        if (anyMarked(instance->maskRows[y], bounds.xBegin, bounds.xEnd)) return true;
    return false;
}

// The largest float at or below the threshold. For every float alpha,
// alpha <= it exactly when alpha widened to double is <= the threshold, so
// the visit compares in single precision with the same outcome.
inline float thresholdCeiling(double threshold) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isnan(threshold)) return std::numeric_limits<float>::quiet_NaN();
    if (threshold >= largest) return threshold == infinity ? infinity : std::numeric_limits<float>::max();
    if (threshold < -largest) return -infinity;
    const float nearest = static_cast<float>(threshold);
    return static_cast<double>(nearest) > threshold ? std::nextafter(nearest, -infinity) : nearest;
}

// Whether the threshold rule admits a marked pixel of this alpha: when the
// alpha is not at or below the threshold, so a NaN alpha is admitted.
inline bool passesThreshold(float alpha, float ceiling) { return !(alpha <= ceiling); }

// The most pixels of a row that a statistic prepares at once (below).
inline constexpr int32_t preparedRun = 64;
static_assert(preparedRun <= 64, "a run's admitted pixels are told as the bits of 64-bit words");

// A statistic that works out something of every pixel of a run before the
// visit admits any of them, prepare(rows, begin, end), so that the work is
// done for several pixels together.
template <typename Admit>
concept PreparesRuns = requires(Admit &admit, const ColourRows &rows, int32_t x) { admit.prepare(rows, x, x); };

// A statistic that may work out what it needs of every pixel of a tile
// before the threshold rule's visit, prepareTile(instance, bounds), true
// when it has; it is then handed each row's admitted pixels whole,
// admitTileRow(y, admitted), bit i standing for the pixel at xBegin + i,
// and never a run. A tile eight pixels wide hands over up to eight rows at
// once instead, admitRowsOfEight(y, rows, admitted), bit 8r + i standing
// for the pixel at xBegin + i of row y + r. Only tiles of at most
// preparedRun columns are prepared.
template <typename Admit>
concept PreparesTiles = requires(Admit &admit, const FilterInstance *instance, const TileBounds &bounds,
                                 int32_t y, uint64_t admitted) {
    { admit.prepareTile(instance, bounds) } -> std::same_as<bool>;
    admit.admitTileRow(y, admitted);
    admit.admitRowsOfEight(y, y, admitted);
};

// The bits of a run of `count` pixels, at most preparedRun, all admitted.
inline uint64_t wholeRun(int32_t count) { return count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

// A statistic that takes a prepared run's admitted pixels all at once,
// admitRun(rows, begin, end, admitted), bit i of admitted standing for the
// pixel at begin + i; in the same order as one by one.
template <typename Admit>
concept AdmitsRuns = requires(Admit &admit, const ColourRows &rows, int32_t x, uint64_t admitted) {
    admit.admitRun(rows, x, x, admitted);
};

// Whether the eight alphas from `alpha` on are all 1: where the processor
// has SSE2, four to an instruction.
inline bool eightOnes(const float *alpha) {
#if defined(__SSE2__)
    const __m128 ones = _mm_set1_ps(1.0f);
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(alpha), ones),
                                      _mm_cmpeq_ps(_mm_loadu_ps(alpha + 4), ones))) == 0xF;
#else
    return std::all_of(alpha, alpha + 8, [](float a) { return a == 1.0f; });
#endif
}

// sum + alpha[0] + ... + alpha[7], added one after the other in single
// precision. Where the processor has SSE2, two kinds of group common in
// renders skip the chain of additions, whose latency is most of what a
// group costs otherwise: eight zeros of either sign leave every sum but a
// zero as it is (a zero's sign would depend on theirs), and eight ones add
// 8 exactly to a whole sum from 0 to 2^24 - 8, as every partial sum is then
// a whole number that a float holds.
inline float addEightAlphas(float sum, const float *alpha) {
#if defined(__SSE2__)
    const auto eightZeros = [alpha] {
        const __m128 zeros = _mm_setzero_ps();
        return _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(alpha), zeros),
                                          _mm_cmpeq_ps(_mm_loadu_ps(alpha + 4), zeros))) == 0xF;
    };
    if (eightOnes(alpha)) {
        constexpr float lastWholeSum = 16777216.0f - 8.0f;
        if (sum >= 0.0f && sum <= lastWholeSum && static_cast<float>(static_cast<int32_t>(sum)) == sum)
            return sum + 8.0f;
    } else if (eightZeros()) {
        if (sum != 0.0f) return sum;
    }
#endif
    return sum + alpha[0] + alpha[1] + alpha[2] + alpha[3] + alpha[4] + alpha[5] + alpha[6] + alpha[7];
}

// The eight pixels from the rows' starts that the threshold rule admits:
// marked, with an alpha not at or below the ceiling; bit i stands for the
// pixel at i. Where the processor has SSE2 the tests take four pixels to an
// instruction; they are those of isMarked and passesThreshold.
inline uint64_t admittedOfEight(const float *maskRow, const float *alphaRow, float ceiling) {
#if defined(__SSE2__)
    const __m128i valueBits = _mm_set1_epi32(0x7FFFFFFF);
    const __m128 ceilings = _mm_set1_ps(ceiling);
    const auto four = [&](int32_t at) {
        const __m128i marks =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(maskRow + at)), valueBits);
        const __m128 unmarked = _mm_castsi128_ps(_mm_cmpeq_epi32(marks, _mm_setzero_si128()));
        const __m128 above = _mm_cmpnle_ps(_mm_loadu_ps(alphaRow + at), ceilings);  // true for NaN, as !(a <= c)
        return static_cast<uint64_t>(_mm_movemask_ps(_mm_andnot_ps(unmarked, above)));
    };
    return four(0) | four(4) << 4;
#else
    uint64_t admitted = 0;
    for (int32_t i = 0; i < 8; ++i)
        if (isMarked(maskRow[i]) && passesThreshold(alphaRow[i], ceiling)) admitted |= uint64_t{1} << i;
    return admitted;
#endif
}

// The pixels of [begin, end), at most 64, that the threshold rule admits,
// bit i standing for the pixel at begin + i. Every alpha of the run is added
// to alphaSum one after the other, as a pixel-by-pixel visit adds them, so
// that the rounding is the same (addEightAlphas). Eight pixels to a step,
// with no loop inside it: the rows of the smallest tiles are one step long,
// and a step costs little more than its eight additions.
inline uint64_t sumAndAdmitRun(const float *maskRow, const float *alphaRow, int32_t begin, int32_t end,
                               float ceiling, float &alphaSum) {
    uint64_t admitted = 0;
    float sum = alphaSum;
    int32_t x = begin;
    for (; x + 8 <= end; x += 8) {
        sum = addEightAlphas(sum, alphaRow + x);
        admitted |= admittedOfEight(maskRow + x, alphaRow + x, ceiling) << (x - begin);
    }
    for (; x < end; ++x) {
        sum += alphaRow[x];
        if (isMarked(maskRow[x]) && passesThreshold(alphaRow[x], ceiling)) admitted |= uint64_t{1} << (x - begin);
    }
    alphaSum = sum;
    return admitted;
}

// The rows of a tile its statistic has prepared, each row's admitted pixels
// handed over whole, or eight rows' together; returns the tile's alpha sum.
// Rows eight pixels wide, as at the default size, are told eight at a time
// (rowsOfEightFunction), and their alphas summed after: where the rows
// start with alphas all 1, as an opaque render's do, each of them adds 8 to
// a sum from 0, every partial sum a whole number, so the sum of those rows
// is their count times 8, and the rows after them are added one after the
// other as before.
template <typename Admit>
[[gnu::always_inline]] inline float admitPreparedRows(const FilterInstance *instance, const TileBounds &bounds,
                                                      float ceiling, Admit &admit) {
    const int32_t xBegin = bounds.xBegin;
    if (const int32_t width = bounds.xEnd - xBegin; width != 8) {
        float alphaSum = 0.0f;
        for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y)
            admit.admitTileRow(y, sumAndAdmitRun(instance->maskRows[y] + xBegin, instance->alphaRows[y] + xBegin, 0,
                                                 width, ceiling, alphaSum));
        return alphaSum;
    }
    const RowsOfEightOf rowsOfEight = rowsOfEightFunction();
    int32_t onesEnd = bounds.yBegin;  // of the leading rows whose alphas are all 1
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; y += 8) {
        const int32_t rows = std::min(bounds.yEnd - y, 8);
        const RowsOfEight group = rowsOfEight(instance->maskRows, instance->alphaRows, xBegin, y, rows, ceiling);
        admit.admitRowsOfEight(y, rows, group.admitted);
        if (onesEnd == y) onesEnd += group.onesRows;
    }
    float alphaSum = 8.0f * static_cast<float>(onesEnd - bounds.yBegin);
    for (int32_t y = onesEnd; y < bounds.yEnd; ++y)
        alphaSum = addEightAlphas(alphaSum, instance->alphaRows[y] + xBegin);
    return alphaSum;
}

// The visit itself, compiled once per rule so that the inner loop tests
// only the pixel. A statistic that prepares runs is handed each row in runs
// of at most preparedRun pixels, each run before its pixels are visited.
// Under the threshold rule, a statistic that takes a run's admitted pixels
// all at once gets them found together, and one that has prepared the
// whole tile gets each row's.
template <bool coverage, typename Admit>
TileSample visitTile(const FilterInstance *instance, const TileBounds &bounds, Admit &admit) {
    const float ceiling = thresholdCeiling(instance->alphaThreshold);
    float alphaSum = 0.0f, maxAlpha = 0.0f;
    if constexpr (!coverage && PreparesTiles<Admit>) {
        if (admit.prepareTile(instance, bounds)) return {admitPreparedRows(instance, bounds, ceiling, admit), maxAlpha};
    }
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y) {
        const float *alphaRow = instance->alphaRows[y];
        const float *maskRow = instance->maskRows[y];
        const ColourRows rows{instance->redRows[y], instance->greenRows[y], instance->blueRows[y]};
        const auto visit = [&](int32_t begin, int32_t end) {
            for (int32_t x = begin; x < end; ++x) {
                const float alpha = alphaRow[x];
                alphaSum += alpha;
                if (!isMarked(maskRow[x])) continue;
                if constexpr (coverage) {
                    if (alpha > maxAlpha) maxAlpha = alpha;
                } else if (!passesThreshold(alpha, ceiling)) {
                    continue;
                }
                admit(rows, x);
            }
        };
        if constexpr (PreparesRuns<Admit>) {
            for (int32_t begin = bounds.xBegin; begin < bounds.xEnd;) {
                const int32_t end = bounds.xEnd - begin > preparedRun ? begin + preparedRun : bounds.xEnd;
                admit.prepare(rows, begin, end);
                if constexpr (!coverage && AdmitsRuns<Admit>) {
                    admit.admitRun(rows, begin, end, sumAndAdmitRun(maskRow, alphaRow, begin, end, ceiling, alphaSum));
                } else {
                    visit(begin, end);
                }
                begin = end;
            }
        } else {
            visit(bounds.xBegin, bounds.xEnd);
        }
    }
    return {alphaSum, maxAlpha};
}

}  // namespace sampling

// Visits the tile at (x0, y0) row by row and calls admit(rows, x) for each
// admitted pixel in visiting order, rows holding its row. Clears
// result->paintAlpha first.
//
// Every pixel inside the frame adds its alpha to the sum. Unmarked pixels are
// passed over. Type 0 (coverage) admits every marked pixel and tracks the
// largest alpha; every other type (threshold) admits a marked pixel only
// when its alpha is strictly greater than the threshold.
//
// The sample returned is that of the whole tile whenever a pixel was
// admitted; otherwise it is not to be used. A tile without a marked pixel
// admits none; the visit does not look for one first, as its callers have.
template <typename Admit>
TileSample sampleTile(const FilterInstance *instance, const FilterAccess *access, int32_t x0,
                      int32_t y0, TileResult *result, Admit &&admit) {
    result->paintAlpha = 0;
    if (instance->pixelSize < 1) return {};
    const TileBounds bounds = tileBounds(access, instance->pixelSize, x0, y0);
    if (instance->type == mosaicAverage) return sampling::visitTile<true>(instance, bounds, admit);
    return sampling::visitTile<false>(instance, bounds, admit);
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
