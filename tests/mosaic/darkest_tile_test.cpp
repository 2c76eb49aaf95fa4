// The darkest-colour statistic: weighted luminance, first pixel on ties,
// NaN never chosen, and tiles whose pixels are all too bright or NaN.
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace pixamo::testing {
namespace {

// Runs small frames through the whole pass and compares the painted pixels with the colour of the
// pixel that should win. The 2 x 2 cases go through paintTile2x2, while the wide tile and the
// threshold test call runPass themselves because they need other sizes, alphas or marks.
// Comparisons are exact, since a tile takes the colour of one of its pixels unchanged and some
// rivals differ only in the last bit of one channel.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Alpha and mark are both 1, so the choice between such pixels rests on colour alone.
Pixel opaque(float r, float g, float b) { return {r, g, b, 1.0f, 1.0f}; }

struct Painted {
    std::vector<float> colour;
    float alpha;
};

// The pixels are given row by row and form a single tile. The last one is read back, so where the
// winner lies elsewhere its colour can only have arrived by painting.
Painted paintTile2x2(const std::vector<Pixel> &pixels, int32_t type = 2) {
    const host::FramePlanes input = frameOf(2, 2, pixels);
    const PassResult pass = runPass(Settings{.pixelSize = 2, .type = type}, input);
    const Pixel out = pixelAt(pass.output, 1, 1);
    return {{out.red, out.green, out.blue}, out.alpha};
}

std::vector<float> rgb(float r, float g, float b) { return {r, g, b}; }

TEST(DarkestTile, ChoosesTheExactColourOfTheDarkestPixel) {
    // One float step above 0.5, about 0.00000006 more: too little to change the luminance in the
    // tie cases, yet enough for an exact comparison to tell which pixel was taken.
    const float nextAboveHalf = std::nextafter(0.5f, 1.0f);
    // With weights 0.2989, 0.5866 and 0.1144, the four colours have luminances of about 0.500,
    // 0.569, 0.200 and 0.372, so the third wins. The weights add up to 0.9999, which puts a grey
    // of 1000 at 999.9, just under 1000.
    const struct {
        const char *name;
        std::vector<Pixel> pixels;
        std::vector<float> colour;
    } cases[] = {
        {"four colours", {opaque(0.5f, 0.5f, 0.5f), opaque(0.1f, 0.9f, 0.1f), opaque(0.2f, 0.2f, 0.2f), opaque(0.9f, 0.0f, 0.9f)},
         rgb(0.2f, 0.2f, 0.2f)},
        {"pure blue is darkest", {opaque(1, 0, 0), opaque(0, 1, 0), opaque(0, 0, 1), opaque(1, 1, 1)}, rgb(0, 0, 1)},
        {"equal luminance, first wins", {opaque(1, 1, 1), opaque(0.5f, 0.25f, 0.125f), opaque(nextAboveHalf, 0.25f, 0.125f), opaque(1, 1, 1)},
         rgb(0.5f, 0.25f, 0.125f)},
        {"equal luminance, other order", {opaque(1, 1, 1), opaque(nextAboveHalf, 0.25f, 0.125f), opaque(0.5f, 0.25f, 0.125f), opaque(1, 1, 1)},
         rgb(nextAboveHalf, 0.25f, 0.125f)},
        {"negative channel", {opaque(0, 0, 0), opaque(-0.5f, 0, 0), opaque(0.1f, 0.1f, 0.1f), opaque(0, 0, 0)}, rgb(-0.5f, 0, 0)},
        {"grey of 1000 is below the start", {opaque(1000, 1000, 1000), opaque(2000, 2000, 2000), opaque(1000, 1000, 1000), opaque(1500, 1500, 1500)},
         rgb(1000, 1000, 1000)},
        {"NaN never chosen", {opaque(nan, 0, 0), opaque(0.5f, 0.5f, 0.5f), opaque(0.9f, 0.9f, 0.9f), opaque(0.6f, 0.6f, 0.6f)},
         rgb(0.5f, 0.5f, 0.5f)},
    };
    for (const auto &c : cases) EXPECT_EQ(paintTile2x2(c.pixels).colour, c.colour) << c.name;
}

TEST(DarkestTile, EqualLuminanceReallyIsEqualInSinglePrecision) {
    // The tie above rests on these two colours sharing one float luminance.
    const double r = double{0.2989f}, g = double{0.5866f}, b = double{0.1144f};
    // The sum is taken in double and rounded to float once, at the end. It comes to about 0.3104,
    // where neighbouring floats lie about 3.0e-8 apart; the step in red adds only about 1.8e-8, so
    // both sums can round to the same float.
    const auto lum = [&](float red) { return static_cast<float>((0.25 * g + red * r) + 0.125 * b); };
    EXPECT_EQ(lum(0.5f), lum(std::nextafter(0.5f, 1.0f)));
}

// A tile with admitted pixels is always painted in one of their colours,
// also when every luminance is 1000 or more, or not a number.
TEST(DarkestTile, TilesWithoutAChosenPixelTakeAnAdmittedColour) {
    // Greys of 1500 and 3000 have luminances near 1499.85 and 2999.7, so no pixel here lies below
    // 1000.
    const struct {
        const char *name;
        std::vector<Pixel> pixels;
        std::vector<float> colour;
    } cases[] = {
        {"all too bright: the darkest", {opaque(3000, 3000, 3000), opaque(1500, 1500, 1500), opaque(nan, 1, 1), opaque(1500, 1500, 1500)},
         rgb(1500, 1500, 1500)},
        {"infinite luminance", {opaque(INFINITY, 0, 0), opaque(nan, 0, 0), opaque(INFINITY, 0, 0), opaque(nan, 0, 0)},
         rgb(INFINITY, 0, 0)},
    };
    for (const auto &c : cases) {
        const Painted painted = paintTile2x2(c.pixels, 5);
        EXPECT_EQ(painted.colour, c.colour) << c.name;
        // All four alphas are 1, so their sum over four pixels gives exactly 1.
        EXPECT_EQ(painted.alpha, 1.0f) << c.name;
    }
    // Every luminance is NaN, so the first pixel's colour is expected. The pixel read back started
    // with a NaN red, so 0.1 there shows that the tile was painted.
    const Painted allNan = paintTile2x2({opaque(0.1f, nan, 0.3f), opaque(nan, 0, 0), opaque(nan, 0, 0), opaque(nan, 0, 0)});
    EXPECT_EQ(allNan.colour[0], 0.1f);
    // NaN is unequal to itself, so the channels are checked one by one instead of comparing whole
    // colours.
    EXPECT_TRUE(std::isnan(allNan.colour[1]));
    EXPECT_EQ(allNan.colour[2], 0.3f);
}

// A tile six pixels wide and three high is looked through four pixels at a
// time and the two after; the first of the lowest luminance wins wherever it
// lies, signed zeros being equal.
TEST(DarkestTile, TheFirstOfTheLowestWinsAcrossAWideTile) {
    const float nextAboveHalf = std::nextafter(0.5f, 1.0f);
    const struct {
        const char *name;
        // Positions count row by row through the 18 pixels, which make four groups of four and two
        // left over: 5 and 6 share the group 4 to 7, 13 lies in 12 to 15, and 16 and 17 are the
        // last two. The grey has luminance 0.49995, above the 0.3104 of the tied colours.
        std::vector<std::pair<size_t, Pixel>> placed;  // over a tile of grey 0.5
        Pixel expected;
    } cases[] = {
        {"equal luminance in two groups", {{5, opaque(0.5f, 0.25f, 0.125f)}, {13, opaque(nextAboveHalf, 0.25f, 0.125f)}},
         opaque(0.5f, 0.25f, 0.125f)},
        {"equal luminance, other order", {{5, opaque(nextAboveHalf, 0.25f, 0.125f)}, {13, opaque(0.5f, 0.25f, 0.125f)}},
         opaque(nextAboveHalf, 0.25f, 0.125f)},
        {"tie within one group of four", {{5, opaque(0.5f, 0.25f, 0.125f)}, {6, opaque(nextAboveHalf, 0.25f, 0.125f)}},
         opaque(0.5f, 0.25f, 0.125f)},
        {"+0 before -0", {{3, opaque(0, 0, 0)}, {9, opaque(-0.0f, -0.0f, -0.0f)}}, opaque(0, 0, 0)},
        {"-0 before +0", {{3, opaque(-0.0f, -0.0f, -0.0f)}, {9, opaque(0, 0, 0)}}, opaque(-0.0f, -0.0f, -0.0f)},
        {"NaN first, darkest in the last two", {{0, opaque(nan, 0, 0)}, {17, opaque(0.1f, 0.1f, 0.1f)}}, opaque(0.1f, 0.1f, 0.1f)},
        {"tie within the last two", {{16, opaque(nextAboveHalf, 0.25f, 0.125f)}, {17, opaque(0.5f, 0.25f, 0.125f)}},
         opaque(nextAboveHalf, 0.25f, 0.125f)},
        {"darkest first of all", {{0, opaque(0.1f, 0.1f, 0.1f)}, {4, opaque(0.1f, 0.1f, 0.1f)}}, opaque(0.1f, 0.1f, 0.1f)},
        {"NaNs around the darkest", {{6, opaque(nan, 0, 0)}, {7, opaque(0.2f, 0.2f, 0.2f)}, {8, opaque(0, nan, 0)}},
         opaque(0.2f, 0.2f, 0.2f)},
    };
    for (const auto &c : cases) {
        std::vector<Pixel> pixels(18, opaque(0.5f, 0.5f, 0.5f));
        for (const auto &[at, pixel] : c.placed) pixels[at] = pixel;
        // The tile size equals the frame's width, so the three rows form one tile cut short at the
        // bottom.
        const PassResult pass = runPass(Settings{.pixelSize = 6, .type = 2}, frameOf(6, 3, pixels));
        const Pixel out = pixelAt(pass.output, 0, 0);
        for (const auto &[painted, expected] : {std::pair{out.red, c.expected.red}, std::pair{out.green, c.expected.green},
                                                std::pair{out.blue, c.expected.blue}}) {
            EXPECT_EQ(painted, expected) << c.name;
            // Positive and negative zero compare equal, so only the sign bit shows which of the
            // two zero pixels won.
            EXPECT_EQ(std::signbit(painted), std::signbit(expected)) << c.name;
        }
    }
}

TEST(DarkestTile, AdmitsUnderTheThresholdRuleAndPaintsTheAlphaSum) {
    // The tile size of 2 splits each row into columns 0 and 1 for the left tile and column 2 for
    // the edge tile. In the left tile only the pixels with alpha 0.6 and 0.8 are both marked and
    // above the threshold, so red 0.2 wins over 0.3.
    const host::FramePlanes input = frameOf(3, 2, {{0.1f, 0.1f, 0.1f, 0.4f, 1.0f}, {0.2f, 0.2f, 0.2f, 0.6f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.4f, 1.0f},
                                                   {0.0f, 0.0f, 0.0f, 0.9f, 0.0f}, {0.3f, 0.3f, 0.3f, 0.8f, 1.0f}, {0.9f, 0.9f, 0.9f, 0.1f, 0.0f}});
    const PassResult pass = runPass(Settings{.pixelSize = 2, .type = 2, .alphaThreshold = 0.5}, input);
    // Left tile: 0.1 is turned away by its alpha, the unmarked black does not count.
    EXPECT_EQ(pixelAt(pass.output, 0, 0).red, 0.2f);
    // The alpha takes in all four pixels, also the two that were not admitted: 2.7 / 4 = 0.675.
    // The additions follow pixel order, because another order could round differently.
    EXPECT_EQ(pixelAt(pass.output, 0, 0).alpha, (((0.4f + 0.6f) + 0.9f) + 0.8f) / 4.0f);
    // Right edge tile: nothing admitted, left as copied through.
    EXPECT_EQ(pixelAt(pass.output, 2, 0).red, 0.0f);
    EXPECT_EQ(pixelAt(pass.output, 2, 0).alpha, 0.4f);
    // The two edge pixels keep different reds, 0.0 and 0.9, which a painted tile would have made
    // the same.
    EXPECT_EQ(pixelAt(pass.output, 2, 1).red, 0.9f);
}

}  // namespace
}  // namespace pixamo::testing
