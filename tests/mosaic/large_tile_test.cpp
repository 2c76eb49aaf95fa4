// Pixel sizes up to the 32-bit maximum: the walk and the statistics visit
// only the part of a tile inside the frame, and the alpha divisor is the
// exact tile area.
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace pixamo::testing {
namespace {

TEST(LargeTiles, HugePixelSizeGivesOneTileWithTheExactAreaAsDivisor) {
    const host::FramePlanes input = uniformFrame(64, 48, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f});
    for (int32_t size : {4096, 65536, 46341, std::numeric_limits<int32_t>::max()}) {
        const double area = static_cast<double>(size) * size;
        const float expected = static_cast<float>(64.0 * 48.0 / area);
        for (int32_t type : {1, 2, 3, 4, 5}) {
            const PassResult pass = runPass(Settings{.pixelSize = size, .type = type}, input);
            ASSERT_EQ(pass.colourWrites, 2u * 64 * 48) << "size " << size << " type " << type;
            EXPECT_EQ(pass.output.alpha.front(), expected) << "size " << size << " type " << type;
            EXPECT_EQ(pass.output.alpha.back(), expected) << "size " << size << " type " << type;
            EXPECT_GT(pass.output.alpha.front(), 0.0f);
        }
        const PassResult coverage = runPass(Settings{.pixelSize = size, .type = 0}, input);
        EXPECT_EQ(coverage.output.alpha.front(), 1.0f);
    }
}

// For tiles of up to 4096 pixels a side the double quotient rounded to
// single precision is the single-precision quotient itself.
TEST(LargeTiles, AlphaQuotientMatchesSinglePrecisionForOrdinarySizes) {
    const host::FramePlanes input = uniformFrame(7, 5, {0.1f, 0.1f, 0.1f, 0.3f, 1.0f});
    for (int32_t size : {3, 7, 9, 255, 4096}) {
        const PassResult pass = runPass(Settings{.pixelSize = size, .type = 3}, input);
        float sum = 0.0f;
        const int32_t w = std::min(size, 7), h = std::min(size, 5);
        for (int32_t i = 0; i < w * h; ++i) sum += 0.3f;
        const float area = static_cast<float>(size) * static_cast<float>(size);
        EXPECT_EQ(pass.output.alpha.front(), sum / area) << "size " << size;
    }
}

}  // namespace
}  // namespace pixamo::testing
