// Tiles of one pixel, walked straight from their pixels, against the tile
// statistics and the painter run tile by tile as the plain walk runs them:
// the same calls with the same values, bit for bit, over frames full of
// the values where a shortcut could part from the statistic's arithmetic.
#include "mosaic/colour_key.h"
#include "mosaic/tile_statistics.h"
#include "tests/mosaic/row_tables.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <string>

namespace pixamo::testing {
namespace {

using host::FrameCall;
using host::FramePlanes;

// Signed zeros, a signalling and a quiet NaN with payloads, infinities,
// denormals, values beyond 1 and just below 0, and plain values.
float specialValue(std::mt19937 &random) {
    static const float specials[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     0.5f,
                                     2.0f,
                                     -0.004f,
                                     std::bit_cast<float>(0x7F800123u),  // signalling NaN
                                     std::bit_cast<float>(0xFFC00456u),  // quiet NaN, sign set
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::denorm_min(),
                                     -std::numeric_limits<float>::denorm_min(),
                                     1e30f};
    if (random() % 3 == 0) return specials[random() % std::size(specials)];
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
}

FramePlanes randomFrame(std::mt19937 &random) {
    const auto width = static_cast<int32_t>(1 + random() % 21), height = static_cast<int32_t>(1 + random() % 6);
    FramePlanes frame(width, height);
    for (auto *plane : {&frame.red, &frame.green, &frame.blue, &frame.alpha})
        for (float &value : *plane) value = specialValue(random);
    // Unmarked runs long and short, so that the walk's passes over eight
    // values at a time start and end everywhere.
    const uint32_t density = random() % 4;
    for (float &value : frame.mask) value = random() % 4 < density ? specialValue(random) : (random() % 2 ? 0.0f : -0.0f);
    return frame;
}

// The plain walk over tiles of one pixel: each tile's statistic, and the
// painter for a tile it reports.
std::vector<FrameCall> plainWalkPaintCalls(const Settings &settings, const FramePlanes &frame) {
    InstancePtr instance = makeInstance(settings);
    const RowTables rows(instance.get(), frame);
    uint32_t key = 0;
    int32_t count = 0;
    instance->colourKeys = &key, instance->colourCounts = &count;

    host::FrameAccess access(frame);
    access.recordCalls(true);
    access.run([&](const FilterAccess *record) {
        TileResult result{};
        for (int32_t y = 0; y < frame.height; ++y)
            for (int32_t x = 0; x < frame.width; ++x) {
                int32_t reported = 0;
                bool paints = false;
                switch (settings.type) {
                case mosaicAverage:
                case mosaicAverage2: paints = meanTile(instance.get(), record, x, y, &result) > 0; break;
                case mosaicArea:
                case mosaicArea2: reported = dominantTile(instance.get(), record, x, y, &result); break;
                default: reported = darkestTile(instance.get(), record, x, y, &result); break;
                }
                if (paints || reported == 1) paintTile(instance.get(), record, x, y, &result);
            }
    });
    return access.calls();
}

TEST(PixelTiles, WalkedFromTheirPixelsTheyMakeThePlainWalksCallsBitForBit) {
    static const double thresholds[] = {0.0, 0.5, -0.25, 1.0, -1.0, double{0.2f},
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity()};
    std::mt19937 random(1812);
    for (int round = 0; round < 1200; ++round) {
        const FramePlanes frame = randomFrame(random);
        const Settings settings{.pixelSize = 1,
                                .type = round % 6,
                                .clip = static_cast<int32_t>(random() % 3),
                                .alphaThreshold = thresholds[random() % std::size(thresholds)]};
        const PassResult pass = runPass(settings, frame);
        ASSERT_EQ(pass.paintCalls(frame), plainWalkPaintCalls(settings, frame))
            << "round " << round << " type " << settings.type << " clip " << settings.clip << " threshold "
            << settings.alphaThreshold << " frame " << frame.width << "x" << frame.height;
        ASSERT_EQ(pass.strayWrites, 0u);
    }
}

TEST(LevelValues, EveryQuotientIsTheDivisionsOwn) {
    volatile double divisor = 255.0;  // divided at run time, not folded
    for (uint32_t level = 0; level < 256; ++level) {
        const float divided = static_cast<float>(static_cast<double>(level) / divisor);
        EXPECT_EQ(std::bit_cast<uint32_t>(levelValue(level)), std::bit_cast<uint32_t>(divided)) << "level " << level;
    }
    float colour[3];
    keyColour(0x12FF00u, colour);
    EXPECT_EQ(colour[0], levelValue(0x12));
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 0.0f);
}

}  // namespace
}  // namespace pixamo::testing
