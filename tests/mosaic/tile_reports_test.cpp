// Tiles counted right behind the copy-through and painted after it must
// give the calls of the plain walk, which counts and paints each tile in
// turn after the whole copy-through: that is what a pass does whose room
// for the tiles' reports cannot be obtained.
#include "mosaic/tile_prefetch.h"
#include "mosaic/tile_result.h"
#include "tests/support/failing_heap.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pixamo::testing {
namespace {

// The reports' heap request: after the five row tables and, for the
// dominant colour, its keys, counts and index.
int reportsRequest(int32_t type) { return type == mosaicArea || type == mosaicArea2 ? 9 : 6; }

// Marks that a tile can miss or catch by one pixel: a few scattered marks,
// one at each tile corner, odd values that are marked (NaN, negative, the
// smallest denormal) and -0.0, which is not.
host::FramePlanes randomFrame(std::mt19937 &random, int pattern) {
    const auto width = static_cast<int32_t>(1 + random() % 30), height = static_cast<int32_t>(1 + random() % 30);
    host::FramePlanes frame(width, height);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    static const float oddMarks[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f,
                                     std::numeric_limits<float>::denorm_min(), -0.0f};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = frame.index(x, y);
            frame.red[i] = unit(random), frame.green[i] = unit(random), frame.blue[i] = unit(random);
            frame.alpha[i] = random() % 3 == 0 ? 0.25f : 1.0f;
            switch (pattern) {
            case 0: frame.mask[i] = random() % 40 == 0 ? 1.0f : 0.0f; break;
            case 1: frame.mask[i] = x % 8 == 7 && y % 8 == 7 ? 1.0f : 0.0f; break;
            case 2: frame.mask[i] = random() % 20 == 0 ? oddMarks[random() % std::size(oddMarks)] : 0.0f; break;
            default: frame.mask[i] = x + y < width / 2 ? 1.0f : -0.0f; break;
            }
        }
    return frame;
}

TEST(FramePassTileReports, CountingBehindTheCopyThroughMakesThePlainWalksCalls) {
    std::mt19937 random(909);
    for (int round = 0; round < 240; ++round) {
        const host::FramePlanes frame = randomFrame(random, round % 4);
        const Settings settings{.pixelSize = static_cast<int32_t>(4 + random() % 9),
                                .type = round % 6,
                                .clip = static_cast<int32_t>(random() % 2),
                                .alphaThreshold = random() % 2 == 0 ? 0.0 : 0.5};
        const std::string where = "round " + std::to_string(round) + " type " + std::to_string(settings.type) +
                                  " size " + std::to_string(settings.pixelSize) + " frame " +
                                  std::to_string(frame.width) + "x" + std::to_string(frame.height);

        const PassResult behind = runPass(settings, frame);
        InstancePtr instance = makeInstance(settings);
        failNthAllocation(reportsRequest(settings.type));
        const PassResult plain = runPass(instance.get(), frame);
        const int requests = allocationsSinceArmed();
        failNthAllocation(0);

        ASSERT_EQ(requests, reportsRequest(settings.type)) << where << ": the reports are the last request";
        ASSERT_EQ(behind.calls, plain.calls) << where;
    }
}

// Walking a row of tiles and asking for the columns ahead of each: every
// column from the second tile's or the second line's worth on must have been
// asked for before its tile is counted, and none past the frame's edge. Its
// cache line must have been asked for too, at every alignment of the row:
// only lines that also hold a column of the first tile or the first line's
// worth, which the copy-through leaves in the cache, may go unasked.
TEST(FramePassTileReports, EveryColumnAheadIsAskedForBeforeItsTileIsCounted) {
    for (int32_t size = 1; size <= 70; ++size)
        for (int32_t width : {1, 15, 16, 17, 33, 100, 257})
            for (int32_t offset = 0; offset < lineFloats; ++offset) {
                const auto lineOf = [offset](int32_t x) { return static_cast<size_t>((x + offset) / lineFloats); };
                const int32_t firstAhead = std::max(size, lineFloats);
                std::vector<bool> asked(static_cast<size_t>(width), false), lineAsked(lineOf(width) + 1, false);
                for (int32_t x0 = 0; x0 < width; x0 += size) {
                    for (int32_t x = std::max(x0, firstAhead); x < std::min(x0 + size, width); ++x) {
                        const std::string where = "size " + std::to_string(size) + " width " + std::to_string(width) +
                                                  " offset " + std::to_string(offset) + " column " + std::to_string(x);
                        ASSERT_TRUE(asked[static_cast<size_t>(x)]) << where;
                        ASSERT_TRUE(lineAsked[lineOf(x)] || lineOf(x) == lineOf(firstAhead - 1)) << where << ": its line";
                    }
                    const TileBounds ahead = columnsAhead(x0, size, width, 0, 1);
                    if (ahead.empty()) continue;
                    ASSERT_GT(ahead.xBegin, x0);
                    ASSERT_LE(ahead.xEnd, width);
                    std::fill(asked.begin() + ahead.xBegin, asked.begin() + ahead.xEnd, true);
                    forEachColumnAsked(ahead.xBegin, ahead.xEnd, [&](int32_t x) {
                        ASSERT_GE(x, ahead.xBegin);
                        ASSERT_LT(x, ahead.xEnd);
                        lineAsked[lineOf(x)] = true;
                    });
                }
            }
}

}  // namespace
}  // namespace pixamo::testing
