// Frames at the extremes of shape and pixel size, every type: the pass must
// neither overflow nor fall back to the bare copy-through, and must ask the
// heap for no more than its row tables and a few bytes per pixel.
#include "tests/hardening/heap_meter.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace pixamo::testing {

namespace {

constexpr int32_t longSide = 1'000'000;
constexpr int32_t largestPixelSize = std::numeric_limits<int32_t>::max();
// Quarters, so that single-precision sums over a million pixels stay exact
// and the mean is the colour itself.
constexpr Pixel markedPixel{0.25f, 0.5f, 0.75f, 1.0f, 1.0f};

// Beyond the row tables, the tables of one tile: two 32-bit entries per
// pixel today, with room for an index beside them.
constexpr std::size_t heapBytesPerPixel = 16;
constexpr std::size_t heapSlack = 64 * 1024;

struct LimitCase {
    int32_t width, height, pixelSize, type;
};

std::string caseName(const ::testing::TestParamInfo<LimitCase> &info) {
    const LimitCase &c = info.param;
    const std::string size = c.pixelSize == largestPixelSize ? "Max" : std::to_string(c.pixelSize);
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "Size" + size + "Type" +
           std::to_string(c.type);
}

// Built once per shape: each is 20 MB of planes.
const host::FramePlanes &markedFrame(int32_t width, int32_t height) {
    static std::map<std::pair<int32_t, int32_t>, host::FramePlanes> frames;
    auto found = frames.find({width, height});
    if (found == frames.end())
        found = frames.emplace(std::pair{width, height}, uniformFrame(width, height, markedPixel)).first;
    return found->second;
}

// The alpha a painted tile gets: type 0 writes 1.0 once an alpha exceeds the
// threshold; the others the alpha sum over the tile's pixels in the frame,
// divided by the full tile area.
// The colour of a painted tile: the dominant colour is reduced to 8 bits
// per channel (0.25 to level 63 and so on), the others keep it.
Pixel paintedColour(const LimitCase &c) {
    if (c.type != 1 && c.type != 4) return markedPixel;
    return {static_cast<float>(63 / 255.0), static_cast<float>(127 / 255.0), static_cast<float>(191 / 255.0),
            0.0f, 0.0f};
}

float paintedAlpha(const LimitCase &c) {
    if (c.type == 0) return 1.0f;
    const double inFrame = static_cast<double>(std::min(c.pixelSize, c.width)) * std::min(c.pixelSize, c.height);
    const double area = static_cast<double>(c.pixelSize) * c.pixelSize;
    return static_cast<float>(inFrame * markedPixel.alpha / area);
}

class ResourceLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ResourceLimits, EveryPixelIsCopiedAndPaintedOnceWithinBoundedHeap) {
    const LimitCase c = GetParam();
    const host::FramePlanes &input = markedFrame(c.width, c.height);
    InstancePtr instance = makeInstance({c.pixelSize, c.type, 0, 0.0});
    host::FrameAccess access(input);

    startHeapMeter();
    access.run([&](const FilterAccess *record) { processFrame(instance.get(), record); });
    const HeapReading heap = stopHeapMeter();

    const uint64_t pixels = input.pixelCount();
    EXPECT_EQ(access.rowReads(), 5u * static_cast<uint64_t>(c.height));
    EXPECT_EQ(access.strayWrites(), 0u);
    // Every tile holds marked opaque pixels, so every pixel is painted once
    // after its copy-through, colour and alpha alike.
    EXPECT_EQ(access.colourWrites(), 2 * pixels);
    EXPECT_EQ(access.alphaWrites(), 2 * pixels);

    const Pixel colour = paintedColour(c);
    const float alpha = paintedAlpha(c);
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{c.width - 1, c.height - 1}}) {
        const Pixel out = pixelAt(access.output(), x, y);
        EXPECT_EQ(out.red, colour.red) << x << "," << y;
        EXPECT_EQ(out.green, colour.green) << x << "," << y;
        EXPECT_EQ(out.blue, colour.blue) << x << "," << y;
        EXPECT_EQ(out.alpha, alpha) << x << "," << y;
    }

    const std::size_t rowTables = 5 * static_cast<std::size_t>(c.height) * sizeof(const float *);
    EXPECT_LE(heap.peakBytes, rowTables + heapBytesPerPixel * pixels + heapSlack)
        << "row tables alone take " << rowTables << " bytes";
}

std::vector<LimitCase> limitCases() {
    std::vector<LimitCase> cases;
    for (const auto &[width, height] : {std::pair{1, longSide}, std::pair{longSide, 1}})
        for (const int32_t pixelSize : {1, 8, largestPixelSize})
            for (int32_t type = 0; type <= 5; ++type) cases.push_back({width, height, pixelSize, type});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LongFrames, ResourceLimits, ::testing::ValuesIn(limitCases()), caseName);

}  // namespace

}  // namespace pixamo::testing
