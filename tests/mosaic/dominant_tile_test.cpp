// The dominant-colour statistic and its 8-bit quantisation.
#include "mosaic/colour_key.h"
#include "mosaic/tile_statistics.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pixamo::testing {
namespace {

// The expected levels fit four steps: multiply by 255, truncate toward zero, take the low 32 bits
// as unsigned, cap at 255. So 1.5 gives 382 and is capped; -0.0039 gives -0.99 and truncates to 0;
// -0.004 gives -1.02, hence -1, whose low 32 bits are 2^32 - 1, capped to 255.
TEST(Quantisation, LevelsFollowTruncationAndTheLow32Bits) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        uint32_t level;
    } cases[] = {
        {0.0f, 0},         {0.5f, 127},       {0.9f, 229},          {1.0f, 255},
        {0.2f, 51},        {0.2005f, 51},     {1.5f, 255},          {7999999.0f, 255},
        {-0.0f, 0},        {-0.001f, 0},      {-0.0039f, 0},        {-0.004f, 255},
        {-0.01f, 255},     {-7999999.0f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 0},                {inf, 0},
        {-inf, 0},         {1e30f, 0},        // beyond the 64-bit range: -2^63, low bits 0
        {16843010.0f, 254},                   // 255 v = 2^32 + 254 keeps its low bits
        {16843008.0f, 255},                   // 255 v = 2^32 - 256
    };
    for (const auto &c : cases)
        EXPECT_EQ(quantiseLevel(c.value), c.level) << "value " << c.value;
}

TEST(Quantisation, KeyPacksRedGreenBlue) {
    EXPECT_EQ(colourKey(1.0f, 0.5f, 0.0f), 0xFF7F00u);
    // 0.2 and 0.2005 scale to 51.0 and 51.13, both 0x33 once truncated; 0.9 scales to 229.5, hence
    // 0xE5.
    EXPECT_EQ(colourKey(0.2f, 0.2005f, 0.9f), 0x3333E5u);
}

constexpr Pixel P{0.2f, 0.4f, 0.6f, 1.0f, 1.0f};
constexpr Pixel Q{0.8f, 0.1f, 0.3f, 1.0f, 1.0f};
constexpr Pixel R{0.5f, 0.5f, 0.5f, 1.0f, 1.0f};

// Divides in double and rounds once to float, because the tests below compare painted colours
// exactly.
float level(float value) { return static_cast<float>(quantiseLevel(value) / 255.0); }

// The colour a 2 x 2 tile of type 1 is painted in.
std::vector<float> paintedColour(const std::vector<Pixel> &pixels, int32_t width = 2, int32_t height = 2) {
    const host::FramePlanes input = frameOf(width, height, pixels);
    // With pixelSize equal to the width, one tile covers the frame as long as the height is no
    // greater, so pixel (0, 0) can stand for the whole tile.
    const PassResult pass = runPass(Settings{.pixelSize = width, .type = 1}, input);
    const Pixel out = pixelAt(pass.output, 0, 0);
    return {out.red, out.green, out.blue};
}

std::vector<float> quantised(const Pixel &p) { return {level(p.red), level(p.green), level(p.blue)}; }

TEST(DominantTile, MostFrequentColourWinsAndTiesGoToTheFirstMet) {
    // The colour met first wins a tie even when another reaches the winning count sooner: P has
    // its two by the third pixel, Q only at the fourth.
    EXPECT_EQ(paintedColour({Q, P, P, Q}), quantised(Q));
    EXPECT_EQ(paintedColour({P, Q, Q, P}), quantised(P));
    EXPECT_EQ(paintedColour({P, Q, Q, Q}), quantised(Q));
    EXPECT_EQ(paintedColour({R, P, Q, Q, P, R}, 3, 2), quantised(R)) << "three pairs";
    EXPECT_EQ(paintedColour({Q, P, P, R, R, R, P, Q, Q}, 3, 3), quantised(Q)) << "three triples";
}

TEST(DominantTile, NearbyColoursShareTheirKey) {
    const Pixel a{0.2f, 0.2f, 0.2f, 1.0f, 1.0f}, b{0.2005f, 0.2005f, 0.2005f, 1.0f, 1.0f};
    // Q has three pixels, a and b two each: with separate keys Q would win.
    EXPECT_EQ(paintedColour({Q, a, Q, b, a, b, Q, P, P}, 3, 3), quantised(a)) << "0.2 and 0.2005 count as four";
}

TEST(DominantTile, PaintsInMultiplesOfOne255th) {
    const struct {
        float value;
        float painted;
    } cases[] = {{0.5f, 0.49803922f}, {1.0f, 1.0f}, {3.0f, 1.0f}, {-0.001f, 0.0f}, {-0.01f, 1.0f}};
    for (const auto &c : cases) {
        const Pixel p{c.value, c.value, c.value, 1.0f, 1.0f};
        EXPECT_EQ(paintedColour({p}, 1, 1), std::vector<float>(3, c.painted)) << "value " << c.value;
    }
}

TEST(DominantTile, TileWithoutAdmittedPixelsIsLeftAndKeepsTheResult) {
    InstancePtr instance = makeInstance({.pixelSize = 2, .type = 1, .alphaThreshold = 0.5});
    // Each pixel fails one condition: 0.5 only equals the threshold, 0.1 lies below it, and the
    // two at 0.9 are unmarked.
    const host::FramePlanes input = frameOf(2, 2, {{0.3f, 0.3f, 0.3f, 0.5f, 1.0f}, {0.3f, 0.3f, 0.3f, 0.9f, 0.0f},
                                                   {0.3f, 0.3f, 0.3f, 0.1f, 1.0f}, {0.3f, 0.3f, 0.3f, 0.9f, 0.0f}});
    host::FrameAccess access(input);
    uint32_t keys[4];
    // Counts left over in the table must not make an empty tile report a colour.
    int32_t counts[4] = {9, 9, 9, 9};
    const float *rows[5][2];
    instance->redRows = rows[0], instance->greenRows = rows[1], instance->blueRows = rows[2];
    instance->alphaRows = rows[3], instance->maskRows = rows[4];
    for (int32_t y = 0; y < 2; ++y) {
        // The codes must run in the order in which rows[0] to rows[4] were assigned above, or one
        // channel would be read as another.
        int table = 0;
        for (int32_t code : {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA, BUFFER_MASK})
            rows[table++][y] = input.plane(code)->data() + 2 * y;
    }
    instance->colourKeys = keys;
    instance->colourCounts = counts;
    // Recognisable earlier values: the call must clear paintAlpha but leave the colour and
    // alphaValue as they are.
    TileResult result{{0.7f, 0.8f, 0.9f}, 1, 0.125f};
    EXPECT_EQ(dominantTile(instance.get(), access.record(), 0, 0, &result), 0);
    EXPECT_EQ(result.paintAlpha, 0);
    EXPECT_EQ(result.colour[0], 0.7f);
    EXPECT_EQ(result.alphaValue, 0.125f);
}

TEST(DominantTile, EdgeTilesCountOnlyPixelsInsideTheFrame) {
    // 3 x 3 frame, pixelSize 2: the right column tile holds Q, Q, (edge) and P below.
    const host::FramePlanes input = frameOf(3, 3, {P, P, Q, P, P, Q, Q, Q, P});
    const PassResult pass = runPass(Settings{.pixelSize = 2, .type = 4}, input);
    const Pixel right = pixelAt(pass.output, 2, 0), corner = pixelAt(pass.output, 2, 2);
    EXPECT_EQ(std::vector<float>({right.red, right.green, right.blue}), quantised(Q));
    // Two opaque pixels over the full tile area of 4; the corner tile has one, hence 0.25.
    EXPECT_EQ(right.alpha, 0.5f);
    EXPECT_EQ(std::vector<float>({corner.red, corner.green, corner.blue}), quantised(P));
    EXPECT_EQ(corner.alpha, 0.25f);
}

// Tiles follow one another over the same tables: keys left by one tile
// must not count for the next.
TEST(DominantTile, KeysLeftByEarlierTilesDoNotCount) {
    // The first tile is four Q, the second P, Q, P, Q. Counted afresh, the second is a tie that P
    // wins as the first met; with the four earlier Q still counted, Q would win by six to two.
    const host::FramePlanes input = frameOf(4, 2, {Q, Q, P, Q, Q, Q, P, Q});
    const PassResult pass = runPass(Settings{.pixelSize = 2, .type = 1}, input);
    const Pixel second = pixelAt(pass.output, 2, 0);
    EXPECT_EQ(std::vector<float>({second.red, second.green, second.blue}), quantised(P));
}

}  // namespace
}  // namespace pixamo::testing
