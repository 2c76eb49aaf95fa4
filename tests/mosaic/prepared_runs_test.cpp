// The statistics that work out a run of pixels at once against the same
// statistics fed pixel by pixel: tile by tile, the same report and the same
// result, bit for bit.
#include "mosaic/colour_index.h"
#include "mosaic/darkest_pixel.h"
#include "mosaic/dominant_tables.h"
#include "mosaic/dominant_tile.h"
#include "mosaic/sampling_rule.h"
#include "tests/mosaic/row_tables.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace pixamo::testing {
namespace {

using host::FramePlanes;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// How a random frame picks its alphas.
struct AlphaMix {
    const char *name;
    std::vector<float> others;  // alphas other than 1.0
    int othersIn;               // about one alpha in this many is another; 0: none
};

const AlphaMix alphaMixes[] = {
    {"opaque", {}, 0},
    {"opaque but for a few", {0.5f, 0.999f}, 97},
    {"half transparent", {0.25f, 0.5f, 0.0f}, 2},
    {"odd alphas", {nan, -0.0f, 2.0f, -1.0f, std::nextafter(1.0f, 2.0f), 1e-30f}, 5},
    {"clear, zeros of both signs", {0.0f, -0.0f, -0.0f}, 1},
};

FramePlanes randomFrame(std::mt19937 &random, const AlphaMix &mix) {
    const auto width = static_cast<int32_t>(1 + random() % 150), height = static_cast<int32_t>(1 + random() % 12);
    FramePlanes frame(width, height);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    static const float specials[] = {-0.0f, 1.0f, 2.0f, -0.01f, nan, std::numeric_limits<float>::infinity()};
    // Unmarked: both zeros. Marked: everything else, NaN and the tiniest
    // values of either sign included.
    static const float markSpecials[] = {0.0f, -0.0f, 0.0f, nan, std::numeric_limits<float>::denorm_min(),
                                         -std::numeric_limits<float>::denorm_min(), -1.0f};
    for (size_t i = 0; i < frame.pixelCount(); ++i) {
        for (float *channel : {&frame.red[i], &frame.green[i], &frame.blue[i]})
            *channel = random() % 40 == 0 ? specials[random() % std::size(specials)]
                                          : static_cast<float>(random() % 4) / 3.0f + (random() % 2 == 0 ? 0.0f : unit(random));
        frame.alpha[i] = mix.othersIn != 0 && random() % mix.othersIn == 0 ? mix.others[random() % mix.others.size()] : 1.0f;
        frame.mask[i] = random() % 7 == 0 ? markSpecials[random() % std::size(markSpecials)] : 1.0f;
    }
    return frame;
}

Settings randomSettings(std::mt19937 &random, int32_t type) {
    static const int32_t sizes[] = {1, 2, 3, 5, 8, 9, 16, 33, 64, 65, 70, 200};
    static const double thresholds[] = {0.0, 0.5, -1.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
    return {.pixelSize = sizes[random() % std::size(sizes)],
            .type = type,
            .alphaThreshold = thresholds[random() % std::size(thresholds)]};
}

// The darkest colour fed pixel by pixel, chosen by the rule written out in
// one test: a pixel is passed over when one was found before and its
// luminance is NaN, or a pixel with a luminance was chosen and this one is
// not darker.
int32_t darkestPixelByPixel(FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
                            TileResult *result) {
    bool found = false, chosen = false;
    float lowest = 0.0f, colour[3] = {};
    const auto admit = [&](const ColourRows &rows, int32_t x) {
        const float light = DarkestPixel::luminance(rows.red[x], rows.green[x], rows.blue[x]);
        if (found && (std::isnan(light) || (chosen && !(light < lowest)))) return;
        found = true, chosen = !std::isnan(light), lowest = light;
        colour[0] = rows.red[x], colour[1] = rows.green[x], colour[2] = rows.blue[x];
    };
    const TileSample sample = sampleTile(instance, access, x0, y0, result, admit);
    if (!found) return 0;
    std::copy(colour, colour + 3, result->colour);
    applyAlphaOutcome(instance, sample, result);
    return 1;
}

// Runs both statistics over every tile of the frame, each from the same
// earlier result, and stops at the first tile where they differ.
template <typename Prepared, typename Plain>
void expectSameTiles(const FramePlanes &frame, FilterInstance *prepared, FilterInstance *plain,
                     const std::string &where, Prepared &&preparedTile, Plain &&plainTile) {
    host::FrameAccess access(frame);
    for (int32_t y0 = 0; y0 < frame.height; y0 += prepared->pixelSize)
        for (int32_t x0 = 0; x0 < frame.width; x0 += prepared->pixelSize) {
            TileResult expected{{0.1f, 0.2f, 0.3f}, 1, 0.7f}, actual = expected;
            const int32_t expectedReport = plainTile(plain, access.record(), x0, y0, &expected);
            const int32_t actualReport = preparedTile(prepared, access.record(), x0, y0, &actual);
            const std::string tile = where + ", tile " + std::to_string(x0) + "," + std::to_string(y0);
            ASSERT_EQ(actualReport, expectedReport) << tile;
            ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << tile;
        }
}

TEST(PreparedRuns, DarkestAndDominantTilesAreThoseOfThePixelByPixelVisit) {
    std::mt19937 random(1812);
    for (const AlphaMix &mix : alphaMixes)
        for (int round = 0; round < 150; ++round) {
            const FramePlanes frame = randomFrame(random, mix);
            for (int32_t type : {mosaicColor, mosaicArea}) {
                const Settings settings = randomSettings(random, type);
                const std::string where = std::string(mix.name) + ", round " + std::to_string(round) + ", type " +
                                          std::to_string(type) + ", size " + std::to_string(settings.pixelSize) + ", " +
                                          std::to_string(frame.width) + "x" + std::to_string(frame.height);
                InstancePtr prepared = makeInstance(settings), plain = makeInstance(settings);
                RowTables preparedRows(prepared.get(), frame), plainRows(plain.get(), frame);
                if (type == mosaicColor) {
                    expectSameTiles(frame, prepared.get(), plain.get(), where, darkestTile, darkestPixelByPixel);
                    continue;
                }
                const size_t slots = dominantTableSlots(settings.pixelSize, frame.width, frame.height);
                std::vector<uint32_t> preparedKeys(slots), plainKeys(slots), positions(colourIndexCapacity(slots), 0);
                std::vector<int32_t> preparedCounts(slots, 0), plainCounts(slots, 0);
                prepared->colourKeys = preparedKeys.data(), prepared->colourCounts = preparedCounts.data();
                plain->colourKeys = plainKeys.data(), plain->colourCounts = plainCounts.data();
                ColourIndex index = colourIndexOver(positions.data(), slots);
                const auto indexed = [&](FilterInstance *instance, const FilterAccess *access, int32_t x0, int32_t y0,
                                         TileResult *result) {
                    return indexedDominantTile(instance, access, x0, y0, result, index);
                };
                expectSameTiles(frame, prepared.get(), plain.get(), where, indexed, dominantTile);
            }
        }
}

}  // namespace
}  // namespace pixamo::testing
