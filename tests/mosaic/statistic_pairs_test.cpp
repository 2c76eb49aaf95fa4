// "Area" and "Area2", and "Color" and "Color2", make the same calls for any
// frame and settings; "Average" and "Average2" differ only by their rules.
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace pixamo::testing {
namespace {

// One draw in eight takes a special value; the others are a level from 0 to 5 divided by 5, so a
// draw of 3 gives 0.6.
float randomValue(std::mt19937 &random) {
    static const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -0.004f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity()};
    if (random() % 8 == 0) return specials[random() % std::size(specials)];
    // Few distinct levels, so that dominant colours really compete.
    return static_cast<float>(random() % 6) / 5.0f;
}

// Each side runs from 0 to 8, so frames without a single pixel come up as well.
host::FramePlanes randomFrame(std::mt19937 &random) {
    const auto width = static_cast<int32_t>(random() % 9), height = static_cast<int32_t>(random() % 9);
    host::FramePlanes frame(width, height);
    for (auto *plane : {&frame.red, &frame.green, &frame.blue, &frame.alpha})
        for (float &value : *plane) value = randomValue(random);
    // A third of the mask is forced to zero, on top of the zeros that randomValue draws, so that
    // marked and unmarked pixels mix.
    for (float &value : frame.mask) value = random() % 3 == 0 ? 0.0f : randomValue(random);
    return frame;
}

// Sizes run from -1 to 4 and clip from 0 to 2; the type is overwritten before each pass.
Settings randomSettings(std::mt19937 &random) {
    // Two thresholds sit at alpha levels: 1/5 in single precision equals double{0.2f} exactly,
    // while 3/5 in single precision lies just above the double 0.6.
    static const double thresholds[] = {0.0, 0.5, -0.25, 1.0, double{0.2f}, 0.6};
    return {.pixelSize = static_cast<int32_t>(random() % 6) - 1,
            .type = 0,
            .clip = static_cast<int32_t>(random() % 3),
            .alphaThreshold = thresholds[random() % std::size(thresholds)]};
}

// The seed is fixed, so a failing round number leads back to the same frame and settings.
TEST(StatisticPairs, AreaEqualsArea2AndColorEqualsColor2CallForCall) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 400; ++round) {
        const host::FramePlanes frame = randomFrame(random);
        Settings settings = randomSettings(random);
        for (auto [first, second] : {std::pair{1, 4}, std::pair{2, 5}}) {
            settings.type = first;
            const PassResult a = runPass(settings, frame);
            settings.type = second;
            const PassResult b = runPass(settings, frame);
            ASSERT_EQ(a.calls, b.calls) << "round " << round << " types " << first << "/" << second
                                        << " size " << settings.pixelSize << " frame " << frame.width << "x"
                                        << frame.height;
            ASSERT_EQ(a.strayWrites, 0u);
        }
    }
}

}  // namespace
}  // namespace pixamo::testing
