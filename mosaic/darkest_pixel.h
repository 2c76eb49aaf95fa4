// The darkest-colour statistic's choice among the admitted pixels.
#pragma once

#include "mosaic/sampling_rule.h"

#include <algorithm>
#include <cmath>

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
