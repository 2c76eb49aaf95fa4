// The pass's shortcuts against the rules they stand for: the quantisation's
// short way for values from 0 to 1, the mask tested on its bits, and the
// threshold compared in single precision.
#include "mosaic/colour_key.h"
#include "mosaic/sampling_rule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace pixamo::testing {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Floats up to `reach` steps either side of each value.
std::vector<float> around(const std::vector<float> &values, int reach) {
    std::vector<float> near;
    for (float value : values) {
        float below = value, above = value;
        near.push_back(value);
        for (int step = 0; step < reach; ++step) {
            below = std::nextafter(below, -infinity);
            above = std::nextafter(above, infinity);
            near.push_back(below);
            near.push_back(above);
        }
    }
    return near;
}

// Every bit pattern is equally likely: NaNs, infinities, denormals, both signs.
std::vector<float> randomFloats(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<float> values;
    for (size_t i = 0; i < count; ++i) values.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
    return values;
}

TEST(Quantisation, ShortWayForValuesFromZeroToOneFollowsTheTruncationRule) {
    std::vector<float> levels;
    for (int level = 0; level <= 256; ++level) levels.push_back(static_cast<float>(level / 255.0));
    std::vector<float> values = around(levels, 300);
    for (float edge : {0.0f, -0.0f, 1.0f, -1.0f / 255.0f}) values.push_back(edge);
    const std::vector<float> random = randomFloats(200000, 3);
    values.insert(values.end(), random.begin(), random.end());
    for (float value : values)
        ASSERT_EQ(quantiseLevel(value), levelByTruncation(value)) << "value " << value << " bits " << std::hex
                                                                   << std::bit_cast<uint32_t>(value);
}

TEST(FramePassShortcuts, MaskBitsTellMarkedAsTheComparisonWithZero) {
    std::vector<float> values = randomFloats(100000, 4);
    for (float special : {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::quiet_NaN(), infinity, -infinity, -1.0f, 1.0f})
        values.push_back(special);
    for (float value : values) ASSERT_EQ(isMarked(value), value != 0.0f) << std::bit_cast<uint32_t>(value);
}

TEST(FramePassShortcuts, SinglePrecisionThresholdAdmitsAsTheDoubleComparison) {
    std::mt19937 random(11);
    std::vector<double> thresholds = {0.0, -0.0, 0.5, 0.1, -0.25, 1.0, double{0.6f}, std::nextafter(double{0.6f}, 1.0),
                                      std::nextafter(double{0.6f}, 0.0), 1e300, -1e300, 3.5e38, -3.5e38,
                                      double{std::numeric_limits<float>::max()},
                                      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(), 1e-50, -1e-50};
    for (int i = 0; i < 200; ++i) thresholds.push_back(std::uniform_real_distribution<double>(-2.0, 2.0)(random));
    for (int i = 0; i < 200; ++i)  // every double bit pattern
        thresholds.push_back(std::bit_cast<double>((uint64_t{random()} << 32) | random()));

    std::vector<float> alphas = randomFloats(2000, 5);
    for (double threshold : thresholds) {
        const float ceiling = sampling::thresholdCeiling(threshold);
        std::vector<float> probes = alphas;
        if (std::isfinite(threshold) && std::abs(threshold) < 3e38) {
            const std::vector<float> near = around({static_cast<float>(threshold)}, 3);
            probes.insert(probes.end(), near.begin(), near.end());
        }
        for (float alpha : {0.0f, -0.0f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()})
            probes.push_back(alpha);
        for (float alpha : probes)
            ASSERT_EQ(alpha <= ceiling, static_cast<double>(alpha) <= threshold)
                << "alpha " << alpha << " threshold " << threshold;
    }
}

}  // namespace
}  // namespace pixamo::testing
