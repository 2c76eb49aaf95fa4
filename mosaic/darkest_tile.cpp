#include "mosaic/darkest_pixel.h"
#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"
#include "mosaic/wide_vectors.h"

#include <utility>

namespace pixamo {

namespace {

// Luminances for a whole tile at once: up to 32 x 32 pixels.
constexpr int32_t tileLights = 32 * 32;

// The luminances of the tile's rows, each row's right after the last's.
void packedLuminancesOfRows(const FilterInstance *instance, const TileBounds &bounds, float *lights) {
    const int32_t width = bounds.xEnd - bounds.xBegin;
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y, lights += width)
        DarkestPixel::luminancesOf(instance->redRows[y] + bounds.xBegin, instance->greenRows[y] + bounds.xBegin,
                                   instance->blueRows[y] + bounds.xBegin, width, lights);
}

#if PIXAMO_WIDE_VECTORS
// The pixels after the last four of a row, one by one. Out of line, so that
// the loop over the rows keeps its pointers in registers.
[[gnu::noinline, gnu::cold]] void luminancesOfEachPixel(const float *red, const float *green, const float *blue,
                                                        int32_t from, int32_t to, float *lights) {
    for (int32_t x = from; x < to; ++x) lights[x] = DarkestPixel::luminance(red[x], green[x], blue[x]);
}

// The luminances of four pixels, by the same products and sums, each rounded
// on its own as before: AVX2 alone brings no fused multiply-add.
[[gnu::target("avx2"), gnu::always_inline]] inline void fourLuminances(const float *red, const float *green,
                                                                       const float *blue, float *lights) {
    const __m256d greens = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(green)), _mm256_set1_pd(DarkestPixel::greenWeight));
    const __m256d reds = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(red)), _mm256_set1_pd(DarkestPixel::redWeight));
    const __m256d blues = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(blue)), _mm256_set1_pd(DarkestPixel::blueWeight));
    _mm_storeu_ps(lights, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(greens, reds), blues)));
}

// The tile's luminances four pixels to an instruction.
[[gnu::target("avx2")]] void wideLuminancesOfRows(const FilterInstance *instance, const TileBounds &bounds,
                                                  float *lights) {
    const int32_t width = bounds.xEnd - bounds.xBegin, xBegin = bounds.xBegin;
    const float *const *reds = instance->redRows, *const *greens = instance->greenRows,
                       *const *blues = instance->blueRows;
    for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y, lights += width) {
        const float *red = reds[y] + xBegin, *green = greens[y] + xBegin, *blue = blues[y] + xBegin;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            fourLuminances(red + x, green + x, blue + x, lights + x);
            fourLuminances(red + x + 4, green + x + 4, blue + x + 4, lights + x + 4);
        }
        if (x + 4 <= width) fourLuminances(red + x, green + x, blue + x, lights + x), x += 4;
        if (x < width) [[unlikely]]
            luminancesOfEachPixel(red, green, blue, x, width, lights);
    }
}
#endif

using LuminancesOfRows = void (*)(const FilterInstance *, const TileBounds &, float *);

// Chosen once: the darkest colour asks for every tile.
LuminancesOfRows luminancesFunction() {
    static const LuminancesOfRows chosen = []() -> LuminancesOfRows {
#if PIXAMO_WIDE_VECTORS
        if (processorHasWideVectors()) return wideLuminancesOfRows;
#endif
        return packedLuminancesOfRows;
    }();
    return chosen;
}

// The darkest pixel, with the luminances worked out before the pixels are
// admitted: of the whole tile in one go when it is small enough, otherwise
// of each run of a row. A tile's luminances lie in visiting order, so
// neighbouring rows admitted whole are admitted together, as one stretch,
// when a row that is not comes or the tile ends.
class RunLuminances {
public:
    bool prepareTile(const FilterInstance *instance, const TileBounds &bounds) {
        const int32_t width = bounds.xEnd - bounds.xBegin, height = bounds.yEnd - bounds.yBegin;
        if (width > sampling::preparedRun || int64_t{height} * width > tileLights) return false;
        luminancesFunction()(instance, bounds, lights_);
        instance_ = instance;
        bounds_ = bounds;
        return true;
    }
    void admitTileRow(int32_t y, uint64_t admitted) {
        const int32_t width = bounds_.xEnd - bounds_.xBegin;
        const float *const row = next_;
        next_ += width;
        if (admitted == sampling::wholeRun(width)) return joinStretch(row, width);
        admitStretch();
        darkest_.admitEach(rowsAt(y), bounds_.xBegin, width, row, admitted);
    }
    // Rows eight wide lie one after the other in the luminances: admitted
    // whole, they join the stretch together.
    void admitRowsOfEight(int32_t y, int32_t rows, uint64_t admitted) {
        if (admitted != sampling::wholeRun(8 * rows)) {
            for (int32_t r = 0; r < rows; ++r) admitTileRow(y + r, (admitted >> (8 * r)) & 0xFF);
            return;
        }
        const float *const first = next_;
        next_ += 8 * rows;
        joinStretch(first, 8 * rows);
    }

    void prepare(const ColourRows &rows, int32_t begin, int32_t end) {
        begin_ = begin;
        DarkestPixel::luminancesOf(rows.red + begin, rows.green + begin, rows.blue + begin, end - begin, lights_);
    }
    void operator()(const ColourRows &rows, int32_t x) { darkest_.admit(rows, x, lights_[x - begin_]); }
    void admitRun(const ColourRows &rows, int32_t begin, int32_t end, uint64_t admitted) {
        darkest_.admitEach(rows, begin, end - begin, lights_, admitted);
    }

    const DarkestPixel &darkest() {
        admitStretch();
        return darkest_;
    }

private:
    ColourRows rowsAt(int32_t y) const {
        return {instance_->redRows[y], instance_->greenRows[y], instance_->blueRows[y]};
    }

    // Luminances [first, first + count), admitted whole, added to the
    // stretch, which is admitted first when they do not follow it.
    void joinStretch(const float *first, int32_t count) {
        if (stretchEnd_ != first) admitStretch(), stretchBegin_ = first;
        stretchEnd_ = first + count;
    }

    void admitStretch() {
        if (stretchBegin_ == stretchEnd_) return;
        const int32_t width = bounds_.xEnd - bounds_.xBegin;
        const auto pixelAt = [&](int32_t i) {
            return std::pair{rowsAt(bounds_.yBegin + i / width), bounds_.xBegin + i % width};
        };
        darkest_.admitAll(lights_, static_cast<int32_t>(stretchBegin_ - lights_),
                          static_cast<int32_t>(stretchEnd_ - lights_), pixelAt);
        stretchBegin_ = stretchEnd_;
    }

    DarkestPixel darkest_;
    const FilterInstance *instance_ = nullptr;
    TileBounds bounds_{};
    int32_t begin_ = 0;
    const float *next_ = lights_;  // the next row's luminances, in a prepared tile
    // The luminances of the rows admitted whole and not yet admitted.
    const float *stretchBegin_ = lights_, *stretchEnd_ = lights_;
    float lights_[tileLights];
};

}  // namespace

int32_t darkestTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                    int32_t y0, TileResult *result) noexcept {
    RunLuminances admit;
    const TileSample sample = sampleTile(instance, access, x0, y0, result, admit);
    const DarkestPixel &darkest = admit.darkest();
    if (!darkest.found()) return 0;
    darkest.colourInto(result->colour);
    applyAlphaOutcome(instance, sample, result);
    return 1;
}

}  // namespace pixamo
