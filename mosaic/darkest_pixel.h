// The darkest-colour statistic's choice among the admitted pixels.
#pragma once

#include "mosaic/sampling_rule.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace pixamo {

// The darkest admitted pixel wins; the first one in visiting order on ties,
// and a pixel whose luminance is not a number never. A tile whose admitted
// pixels all have NaN luminance takes the colour of the first of them, so
// that a tile with admitted pixels is always painted in one of their colours.
class DarkestPixel {
public:
    static constexpr float redWeight = 0.2989f;
    static constexpr float greenWeight = 0.5866f;
    static constexpr float blueWeight = 0.1144f;

    // The weights are single-precision values widened to double; the
    // products and sums are double, in this order, and the result is
    // rounded to float.
    static float luminance(float red, float green, float blue) {
        const double sum = (static_cast<double>(green) * static_cast<double>(greenWeight) +
                            static_cast<double>(red) * static_cast<double>(redWeight)) +
                           static_cast<double>(blue) * static_cast<double>(blueWeight);
        return static_cast<float>(sum);
    }

    void admit(const ColourRows &rows, int32_t x) {
        admit(rows, x, luminance(rows.red[x], rows.green[x], rows.blue[x]));
    }

    // The same with the pixel's luminance worked out beforehand.
    void admit(const ColourRows &rows, int32_t x, float light) {
        // Once a pixel with a luminance is chosen, only a darker one replaces
        // it (a NaN is never darker): one test for nearly every pixel.
        if (chosen_) {
            if (light < lowest_) take(rows, x, light);
            return;
        }
        // The first admitted pixel stands in until one with a luminance is met.
        if (found_ && std::isnan(light)) return;
        take(rows, x, light);
    }

    // Admits the pixels at begin + i for each bit i of `admitted`, lowest bit
    // first, of a run of `count` pixels whose luminances are lights[i]. Once
    // a pixel with a luminance is chosen, only the run's darkest can replace
    // it, and only its colour is taken.
    void admitEach(const ColourRows &rows, int32_t begin, int32_t count, const float *lights, uint64_t admitted) {
        if (admitted == sampling::wholeRun(count))
            return admitAll(lights, 0, count, [&](int32_t i) { return std::pair{rows, begin + i}; });
        for (; admitted != 0 && !chosen_; admitted &= admitted - 1) {
            const int i = std::countr_zero(admitted);
            admit(rows, begin + i, lights[i]);
        }
        float lowest = lowest_;
        int32_t darkest = -1;
        for (; admitted != 0; admitted &= admitted - 1) {
            const int i = std::countr_zero(admitted);
            if (lights[i] < lowest) lowest = lights[i], darkest = i;
        }
        if (darkest >= 0) take(rows, begin + darkest, lowest);
    }

    // Admits every pixel whose luminance is in lights[from, to), in that
    // order; pixelAt(i) gives the colour rows and the column of the pixel of
    // lights[i]. Once one with a luminance is chosen, the darkest of the
    // rest is found without a test for each.
    template <typename PixelAt>
    void admitAll(const float *lights, int32_t from, int32_t to, PixelAt &&pixelAt) {
        for (; from < to && !chosen_; ++from) {
            const auto [rows, x] = pixelAt(from);
            admit(rows, x, lights[from]);
        }
        if (from == to) return;
        if (const int32_t darkest = firstDarkest(lights, from, to, lowest_); darkest >= 0) {
            const auto [rows, x] = pixelAt(darkest);
            take(rows, x, lights[darkest]);
        }
    }

    // The first of lights[from, to) with the lowest luminance, when that is
    // below `lowest`, which is a number; -1 when none is. Four at a time
    // where the processor has SSE2: a packed minimum whose second operand is
    // the lowest so far gives that for a NaN, as the comparison does. Lights
    // equal to the lowest, +0.0 and -0.0 included, are told apart by their
    // order alone, as one by one.
    static int32_t firstDarkest(const float *lights, int32_t from, int32_t to, float lowest) {
        float least = lowest;
        int32_t i = from;
#if defined(__SSE2__)
        if (to - from >= 4) {
            __m128 least4 = _mm_set1_ps(lowest);
            for (; i + 4 <= to; i += 4) least4 = _mm_min_ps(_mm_loadu_ps(lights + i), least4);
            least4 = _mm_min_ps(_mm_movehl_ps(least4, least4), least4);
            least = _mm_cvtss_f32(_mm_min_ss(_mm_shuffle_ps(least4, least4, 1), least4));
        }
#endif
        for (; i < to; ++i)
            if (lights[i] < least) least = lights[i];
        if (!(least < lowest)) return -1;
        i = from;
#if defined(__SSE2__)
        const __m128 leasts = _mm_set1_ps(least);
        for (; i + 4 <= to; i += 4)
            if (const int equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(lights + i), leasts)); equal != 0)
                return i + std::countr_zero(static_cast<unsigned>(equal));
#endif
        while (!(lights[i] == least)) ++i;
        return i;
    }

    // The luminances of the pixels [0, count) of three colour rows, as admit
    // works them out. Eight at a time through an array of their own, which
    // no row can overlap, so that compilers turn the loop into packed
    // conversions, products and sums, in the same order.
    static void luminancesOf(const float *red, const float *green, const float *blue, int32_t count, float *lights) {
        constexpr int32_t group = 8;
        int32_t i = 0;
        for (; i + group <= count; i += group) {
            float grouped[group];
            for (int32_t k = 0; k < group; ++k) grouped[k] = luminance(red[i + k], green[i + k], blue[i + k]);
            std::copy(grouped, grouped + group, lights + i);
        }
        for (; i < count; ++i) lights[i] = luminance(red[i], green[i], blue[i]);
    }

    bool found() const { return found_; }
    void colourInto(float colour[3]) const { std::copy(colour_, colour_ + 3, colour); }

private:
    void take(const ColourRows &rows, int32_t x, float light) {
        found_ = true;
        chosen_ = !std::isnan(light);
        lowest_ = light;
        colour_[0] = rows.red[x], colour_[1] = rows.green[x], colour_[2] = rows.blue[x];
    }

    bool found_ = false;
    bool chosen_ = false;
    float lowest_ = 0.0f;
    float colour_[3] = {};
};

}  // namespace pixamo
