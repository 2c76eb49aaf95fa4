// Growth by a disk against the definition itself: a pixel is marked when a
// marked pixel lies within x² + y² <= N², on random masks of odd sizes.
#include "masks/grow_mask.h"

#include <gtest/gtest.h>

#include <random>

namespace pixamo::masks::testing {
namespace {

// Checks growMask() against a direct search that looks, for each pixel, for a marked pixel within
// the radius. The search is slow but simple, and writes to a second plane so that new marks cannot
// spread further. Random planes of several shapes go through both, and fixed cases cover a single
// pixel, radius 0, an empty plane and the largest int.
MaskMarks bruteForceGrow(const MaskMarks &plane, int radius) {
    MaskMarks grown(plane.width, plane.height);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            for (int v = 0; v < plane.height && !grown.marks[y * plane.width + x]; ++v)
                for (int u = 0; u < plane.width; ++u) {
                    // 64-bit, since squares leave the range of int from 46341 on.
                    const int64_t dx = u - x, dy = v - y;
                    if (plane.marks[v * plane.width + u] && dx * dx + dy * dy <= int64_t{radius} * radius) {
                        grown.marks[y * plane.width + x] = 1;
                        // Ends the scan of this row; the condition of the loop over v then ends
                        // the search.
                        break;
                    }
                }
    return grown;
}

MaskMarks randomPlane(std::mt19937 &random, int width, int height, int percent) {
    MaskMarks plane(width, height);
    // percent = 5 marks the remainders 0 to 4. Taking the generator's raw output keeps the planes
    // the same everywhere, which the standard distributions do not promise.
    for (uint8_t &mark : plane.marks) mark = static_cast<int>(random() % 100) < percent ? 1 : 0;
    return plane;
}

TEST(GrowMask, MatchesTheDiskExactly) {
    std::mt19937 random(15);
    // Includes single rows, columns and one pixel; radius 50 exceeds every side, so the disk is
    // cut off at all edges.
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {16, 16}, {23, 11}, {40, 3}};
    for (const auto &size : sizes)
        for (int percent : {1, 5, 30})
            for (int radius : {1, 2, 3, 4, 5, 7, 10, 50})
                for (int repeat = 0; repeat < 3; ++repeat) {
                    const MaskMarks plane = randomPlane(random, size[0], size[1], percent);
                    // growMask() works in place, so the original is kept for the direct search.
                    MaskMarks grown = plane;
                    growMask(grown, radius);
                    EXPECT_EQ(grown.marks, bruteForceGrow(plane, radius).marks)
                        << size[0] << "x" << size[1] << " " << percent << "% radius " << radius;
                }
}

TEST(GrowMask, OnePixelBecomesTheDiskOfItsRadius) {
    // The disk of radius 5 is not the square: (4, 4) is outside, (5, 0) and
    // (3, 4) are inside.
    MaskMarks plane(21, 21);
    // The centre of the plane, ten pixels from each edge, so a disk of radius 5 is not clipped.
    plane.marks[10 * 21 + 10] = 1;
    growMask(plane, 5);
    const auto at = [&plane](int dx, int dy) { return plane.marks[(10 + dy) * 21 + 10 + dx]; };
    EXPECT_EQ(at(5, 0), 1);
    EXPECT_EQ(at(0, -5), 1);
    EXPECT_EQ(at(3, 4), 1);
    EXPECT_EQ(at(-4, 3), 1);
    EXPECT_EQ(at(4, 4), 0);
    EXPECT_EQ(at(6, 0), 0);
    EXPECT_EQ(plane.markedCount(), 81);  // lattice points with x² + y² <= 25
}

TEST(GrowMask, ZeroAndEmptyAndHugeRadii) {
    std::mt19937 random(3);
    const MaskMarks plane = randomPlane(random, 13, 7, 10);
    MaskMarks same = plane;
    growMask(same, 0);
    EXPECT_EQ(same.marks, plane.marks);
    // Without a marked pixel there is nothing to grow from, however large the radius.
    MaskMarks empty(13, 7), grownEmpty = empty;
    growMask(grownEmpty, 1000);
    EXPECT_EQ(grownEmpty.marks, empty.marks);
    MaskMarks all = plane;
    // The square of this radius does not fit in an int. One mark is enough to fill the plane, and
    // the fixed seed decides that there is one.
    growMask(all, 2147483647);
    EXPECT_EQ(all.markedCount(), 13 * 7);
}

}  // namespace
}  // namespace pixamo::masks::testing
