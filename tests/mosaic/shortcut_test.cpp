// The pass's shortcuts against the rules they stand for: the quantisation's
// short way for values from 0 to 1, keys and luminances worked out for a
// run of pixels together, the mask tested on its bits, the threshold
// compared in single precision, and rows eight pixels wide told together.
#include "mosaic/colour_key.h"
#include "mosaic/darkest_pixel.h"
#include "mosaic/rows_of_eight.h"
#include "mosaic/sampling_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace pixamo::testing {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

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

// Every form of a group's keys on values from +0.0 to 1.0 that lie at a
// level's edge, at every power of two down to the subnormals, or anywhere:
// each group is in range, with colourKey's keys.
TEST(Quantisation, EachFormOfAGroupGivesTheLevelsOfValuesFromZeroToOne) {
    std::vector<float> levels, powers;
    for (int level = 0; level <= 255; ++level) levels.push_back(static_cast<float>(level / 255.0));
    for (int exponent = 0; exponent >= -149; --exponent) powers.push_back(std::ldexp(1.0f, exponent));
    std::vector<float> values = around(levels, 300), nearPowers = around(powers, 2);
    values.insert(values.end(), nearPowers.begin(), nearPowers.end());
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 200000; ++i) values.push_back(unit(random));
    std::erase_if(values, [](float value) { return !(value >= 0.0f && value <= 1.0f) || std::signbit(value); });
    values.insert(values.end(), {0.0f, 1.0f, std::numeric_limits<float>::denorm_min()});
    while (values.size() % keyGroup != 0 || values.size() < keyGroup + 2) values.push_back(0.5f);

    for (size_t i = 0; i + keyGroup + 2 <= values.size(); i += keyGroup) {
        // Each channel its own values: a level in the wrong channel shows.
        const float *red = &values[i], *green = &values[i + 1], *blue = &values[i + 2];
        uint32_t expected[keyGroup];
        for (int32_t k = 0; k < keyGroup; ++k) expected[k] = colourKey(red[k], green[k], blue[k]);
        const auto expectForm = [&](const char *form, auto &&groupKeys) {
            uint32_t got[keyGroup];
            ASSERT_TRUE(groupKeys(red, green, blue, got)) << form << ", group at " << i;
            for (int32_t k = 0; k < keyGroup; ++k)
                ASSERT_EQ(got[k], expected[k]) << form << ": " << red[k] << " " << green[k] << " " << blue[k]
                                               << " (bits " << std::hex << std::bit_cast<uint32_t>(red[k]) << ")";
        };
        expectForm("plain loops", portableGroupKeysInRange);
        expectForm("four at a time", groupKeysInRange);
#if PIXAMO_WIDE_VECTORS
        if (processorHasWideVectors()) expectForm("eight at a time", wideGroupKeysInRange);
#endif
    }
}

// Runs of every length up to a few groups, over values from 0 to 1 with one
// special value now and then, at any place in a group: the keys and the
// luminances of the run must be those of each pixel alone, bit for bit.
TEST(FramePassShortcuts, RunsOfPixelsGetTheKeysAndLuminancesOfEachPixel) {
    const float specials[] = {-0.0f, 1.0f, std::nextafter(1.0f, 2.0f), 2.0f, -0.001f, -0.01f, 1e30f, -1e30f,
                              std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(), infinity, -infinity, 0.5f, 0.2005f};
    const struct {
        const char *name;
        int specialsIn;  // about one value in this many is special; 0: none
    } mixes[] = {{"values from 0 to 1", 0}, {"specials now and then", 13}, {"specials often", 2}};
    std::mt19937 random(29);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const auto &mix : mixes)
        for (int round = 0; round < 200; ++round) {
            const auto count = static_cast<int32_t>(random() % (3 * keyGroup + 4));
            std::vector<float> channels[3];
            for (auto &channel : channels)
                for (int32_t i = 0; i < count; ++i)
                    channel.push_back(mix.specialsIn != 0 && random() % mix.specialsIn == 0
                                          ? specials[random() % std::size(specials)]
                                          : unit(random));
            std::vector<uint32_t> keys(static_cast<size_t>(count) + 1, 0xDEADBEEFu);
            std::vector<float> lights(static_cast<size_t>(count) + 1, -7.0f);
            colourKeysOf(channels[0].data(), channels[1].data(), channels[2].data(), count, keys.data());
            DarkestPixel::luminancesOf(channels[0].data(), channels[1].data(), channels[2].data(), count,
                                       lights.data());
            for (int32_t i = 0; i < count; ++i) {
                const float red = channels[0][i], green = channels[1][i], blue = channels[2][i];
                ASSERT_EQ(keys[i], colourKey(red, green, blue))
                    << mix.name << ", run of " << count << ", pixel " << i << ": " << red << " " << green << " " << blue;
                // A luminance that is not a number only ever loses, so its
                // sign and payload, which packed sums may pick otherwise, do
                // not matter.
                const float light = DarkestPixel::luminance(red, green, blue);
                if (std::isnan(light)) {
                    ASSERT_TRUE(std::isnan(lights[i])) << mix.name << ", run of " << count << ", pixel " << i;
                } else {
                    ASSERT_EQ(std::bit_cast<uint32_t>(lights[i]), std::bit_cast<uint32_t>(light))
                        << mix.name << ", run of " << count << ", pixel " << i;
                }
            }
            // Each form of a group's keys, the plain loops that other
            // processors take among them: a group it calls in range has
            // colourKey's keys, and a group of values from +0.0 to 1.0 is
            // always in range.
            for (int32_t i = 0; i + keyGroup <= count; i += keyGroup) {
                const float *red = &channels[0][i], *green = &channels[1][i], *blue = &channels[2][i];
                bool ordinary = true;
                uint32_t expected[keyGroup];
                for (int32_t k = 0; k < keyGroup; ++k) {
                    for (float value : {red[k], green[k], blue[k]})
                        ordinary = ordinary && std::bit_cast<uint32_t>(value) <= std::bit_cast<uint32_t>(1.0f);
                    expected[k] = colourKey(red[k], green[k], blue[k]);
                }
                const auto expectForm = [&](const char *form, auto &&groupKeys) {
                    uint32_t got[keyGroup];
                    const bool inRange = groupKeys(red, green, blue, got);
                    if (ordinary) {
                        EXPECT_TRUE(inRange) << mix.name << ", group at " << i << ", " << form;
                    }
                    if (inRange) {
                        EXPECT_TRUE(std::equal(got, got + keyGroup, expected)) << mix.name << ", group at " << i << ", " << form;
                    }
                };
                expectForm("plain loops", portableGroupKeysInRange);
                expectForm("four at a time", groupKeysInRange);
#if PIXAMO_WIDE_VECTORS
                if (processorHasWideVectors()) expectForm("eight at a time", wideGroupKeysInRange);
#endif
            }
            EXPECT_EQ(keys[count], 0xDEADBEEFu) << "nothing written past the run";
            EXPECT_EQ(lights[count], -7.0f) << "nothing written past the run";
        }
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

// Groups of eight alphas, the kinds the sum takes a short way for among
// them, added to sums at the edges of that way: the result must be that of
// the eight additions one after the other, bit for bit.
TEST(FramePassShortcuts, EightAlphasAddAsOneAfterTheOther) {
    constexpr float wholeLimit = 16777216.0f;  // 2^24
    const std::vector<float> sums = {0.0f, -0.0f, 1.0f, 7.0f, 1000.0f, 0.5f, 3.25f, 8388607.5f, -8.0f, -1.5f,
                                     wholeLimit - 16.0f, wholeLimit - 9.0f, wholeLimit - 8.0f, wholeLimit - 7.0f,
                                     wholeLimit - 1.0f, wholeLimit, wholeLimit + 2.0f, 1e30f, -1e30f,
                                     std::numeric_limits<float>::max(), infinity, -infinity, nan,
                                     std::numeric_limits<float>::denorm_min()};
    std::vector<std::vector<float>> groups = {
        std::vector<float>(8, 1.0f), std::vector<float>(8, 0.0f), std::vector<float>(8, -0.0f),
        {0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 0.0f, -0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
        {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, nan, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, std::numeric_limits<float>::denorm_min()},
        {0.0f, 0.0f, nan, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, std::vector<float>(8, 0.5f),
        std::vector<float>(8, std::nextafter(1.0f, 2.0f))};
    for (size_t i = 0; i < 50; ++i) groups.push_back(randomFloats(8, static_cast<uint32_t>(20 + i)));
    for (float sum : sums)
        for (const std::vector<float> &alphas : groups) {
            float oneByOne = sum;
            for (float alpha : alphas) oneByOne += alpha;
            const float added = sampling::addEightAlphas(sum, alphas.data());
            ASSERT_EQ(std::bit_cast<uint32_t>(added), std::bit_cast<uint32_t>(oneByOne))
                << "sum " << sum << " alphas from " << alphas[0] << ": " << added << " for " << oneByOne;
        }
}

// Each form against the rule pixel by pixel: a pixel is admitted when its
// mask is not a zero and its alpha not at or below the ceiling, and a row
// counts among the leading rows of ones while every alpha of it and of the
// rows before it equals 1. Rows of ones are made often, and broken by one
// odd alpha, so that the count stops at every row.
TEST(FramePassShortcuts, RowsOfEightAreToldAsPixelByPixel) {
    std::mt19937 random(8);
    const float oddAlphas[] = {0.0f, -0.0f, nan, -nan, infinity, -infinity, std::nextafter(1.0f, 0.0f),
                               std::nextafter(1.0f, 2.0f), 0.5f, -1.0f, std::numeric_limits<float>::denorm_min()};
    const float marks[] = {0.0f, -0.0f, 1.0f, nan, -nan, std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(), infinity, -1.0f, 0.5f};
    const float ceilings[] = {0.0f, -0.0f, 0.5f, 1.0f, std::nextafter(1.0f, 0.0f), -1.0f, nan, infinity, -infinity};
    constexpr int32_t width = 11, height = 8, xBegin = 2;
    std::vector<float> masks(width * height), alphas(width * height);
    const float *maskRows[height], *alphaRows[height];
    for (int32_t y = 0; y < height; ++y) maskRows[y] = &masks[y * width], alphaRows[y] = &alphas[y * width];
    for (int round = 0; round < 3000; ++round) {
        for (int32_t y = 0; y < height; ++y) {
            const bool rowOfOnes = random() % 4 != 0;
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y * width + x);
                masks[i] = marks[random() % std::size(marks)];
                alphas[i] = rowOfOnes || random() % 3 == 0 ? 1.0f : oddAlphas[random() % std::size(oddAlphas)];
            }
            if (rowOfOnes && random() % 5 == 0) alphas[static_cast<size_t>(y * width + xBegin + random() % 8)] = 0.25f;
        }
        const float ceiling = ceilings[random() % std::size(ceilings)];
        const int32_t yBegin = static_cast<int32_t>(random() % height);
        const int32_t rows = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(height - yBegin));
        uint64_t admitted = 0;
        int32_t onesRows = 0;
        bool ones = true;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t i = 0; i < 8; ++i) {
                const float mask = maskRows[yBegin + r][xBegin + i], alpha = alphaRows[yBegin + r][xBegin + i];
                if (mask != 0.0f && !(alpha <= ceiling)) admitted |= uint64_t{1} << (8 * r + i);
                ones = ones && alpha == 1.0f;
                if (i == 7 && ones) ++onesRows;
            }
        const auto expectForm = [&](const char *form, sampling::RowsOfEightOf rowsOfEight) {
            const sampling::RowsOfEight told = rowsOfEight(maskRows, alphaRows, xBegin, yBegin, rows, ceiling);
            ASSERT_EQ(told.admitted, admitted) << form << ", round " << round << ", rows " << yBegin << "+" << rows;
            ASSERT_EQ(told.onesRows, onesRows) << form << ", round " << round << ", rows " << yBegin << "+" << rows;
        };
        expectForm("row by row", sampling::rowsOfEightOneByOne);
#if PIXAMO_WIDE_VECTORS
        if (processorHasWideVectors()) expectForm("a row to an instruction", sampling::wideRowsOfEight);
#endif
    }
}

}  // namespace
}  // namespace pixamo::testing
