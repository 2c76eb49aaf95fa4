// The dominant-colour tables of a tile larger than the frame: one slot per
// pixel in the frame would be gigabytes for a 16384 x 16384 frame, but no
// tile can show more than 2^24 distinct 8-bit colours, and the tables must
// stop there.
#include "tests/hardening/heap_meter.h"
#include "tests/support/pass_fixture.h"

#include "mosaic/tile_result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace pixamo::testing {

namespace {

// A host that hands out one uniform row for every row index and only counts
// what is written, so that a frame of 2^26 pixels costs no planes.
struct UniformRows {
    static inline std::vector<float> colour, alpha, mask;
    static inline uint64_t colourWrites = 0, alphaWrites = 0;

    static const float *readLine(int32_t code, int32_t) {
        if (code == BUFFER_ALPHA) return alpha.data();
        if (code == BUFFER_MASK) return mask.data();
        return colour.data();
    }
    static void writeColour(int32_t, int32_t, const float *) { ++colourWrites; }
    static void writeAlpha(int32_t, int32_t, float) { ++alphaWrites; }
};

TEST(ColourTableLimit, AHugeTileOverALargeFrameTakesNoMoreThanOneSlotPerColour) {
    constexpr int32_t width = 16384, height = 4096;  // 2^26 pixels
    UniformRows::colour.assign(width, 0.5f);
    UniformRows::alpha.assign(width, 1.0f);
    UniformRows::mask.assign(width, 1.0f);
    FilterAccess access{};
    access.width = width;
    access.height = height;
    access.readLine = UniformRows::readLine;
    access.writeColour = UniformRows::writeColour;
    access.writeAlpha = UniformRows::writeAlpha;

    InstancePtr instance = makeInstance({std::numeric_limits<int32_t>::max(), mosaicArea, 0, 0.0});

    startHeapMeter();
    processFrame(instance.get(), &access);
    const HeapReading heap = stopHeapMeter();

    const uint64_t pixels = uint64_t{width} * height;
    EXPECT_EQ(UniformRows::colourWrites, 2 * pixels) << "the one tile was not painted";
    EXPECT_EQ(UniformRows::alphaWrites, 2 * pixels);
    const std::size_t rowTables = 5 * std::size_t{height} * sizeof(const float *);
    const std::size_t perColour = 16;  // a key, a count, and room for an index
    EXPECT_LE(heap.peakBytes, rowTables + perColour * (std::size_t{1} << 24) + 64 * 1024);
}

}  // namespace

}  // namespace pixamo::testing
