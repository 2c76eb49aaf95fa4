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
    void admit(const ColourRows &rows, int32_t x) {
        const float red = rows.red[x];
        const float green = rows.green[x];
        const float blue = rows.blue[x];
        const float light = luminance(red, green, blue);
        // The first admitted pixel stands in until one with a luminance is met.
        if (found_ && (std::isnan(light) || (chosen_ && !(light < lowest_)))) return;
        found_ = true;
        chosen_ = !std::isnan(light);
        lowest_ = light;
        colour_[0] = red, colour_[1] = green, colour_[2] = blue;
    }

    bool found() const { return found_; }
    void colourInto(float colour[3]) const { std::copy(colour_, colour_ + 3, colour); }

private:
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

    bool found_ = false;
    bool chosen_ = false;
    float lowest_ = 0.0f;
    float colour_[3] = {};
};

}  // namespace pixamo
