// The frame pass: row fetches, copy-through, dispatch, the sampling rule,
// both alpha rules, clipping and the painter's call order.
#include "tests/support/failing_heap.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pixamo::testing {
namespace {

using host::FrameCall;
using host::FramePlanes;

FrameCall colourCall(int32_t x, int32_t y, float r, float g, float b) {
    return {FrameCall::writeColour, x, y, {r, g, b}};
}
// The alpha goes in the first value and the other two stay zero, so that whole calls can be
// compared.
FrameCall alphaCall(int32_t x, int32_t y, float a) { return {FrameCall::writeAlpha, x, y, {a, 0, 0}}; }

// The calls every pass makes before painting: all rows, then every pixel.
std::vector<FrameCall> fetchAndCopyThrough(const FramePlanes &input) {
    std::vector<FrameCall> calls;
    // The order is part of what is checked: all five planes of one row before the next row, and no
    // write until the last row has been read. A readLine call carries the plane's code where the
    // writes carry x.
    for (int32_t y = 0; y < input.height; ++y)
        for (int32_t code : {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA, BUFFER_MASK})
            calls.push_back({FrameCall::readLine, code, y, {}});
    for (int32_t y = 0; y < input.height; ++y)
        for (int32_t x = 0; x < input.width; ++x) {
            const Pixel p = pixelAt(input, x, y);
            calls.push_back(colourCall(x, y, p.red, p.green, p.blue));
            calls.push_back(alphaCall(x, y, p.alpha));
        }
    return calls;
}

// A 3 x 2 frame with distinct colours, half of it marked.
FramePlanes mixedFrame() {
    return frameOf(3, 2, {{0.1f, 0.2f, 0.3f, 1.0f, 1.0f},
                          {0.4f, 0.5f, 0.6f, 0.5f, 0.0f},
                          {0.7f, 0.8f, 0.9f, 0.25f, 1.0f},
                          {1.0f, 0.0f, 0.5f, 0.0f, 0.0f},
                          {0.3f, 0.3f, 0.3f, 0.75f, 1.0f},
                          {0.6f, 0.1f, 0.2f, 1.0f, 0.0f}});
}

TEST(FramePass, FetchesEveryRowOnceThenCopiesEveryPixelThrough) {
    const FramePlanes input = mixedFrame();
    // No statistic belongs to type 99, so the copy-through is the last thing the pass does.
    const PassResult pass = runPass(Settings{.pixelSize = 8, .type = 99}, input);
    EXPECT_EQ(pass.calls, fetchAndCopyThrough(input));
    EXPECT_EQ(pass.output.red, input.red);
    EXPECT_EQ(pass.output.alpha, input.alpha);
}

TEST(FramePass, UnmarkedFrameComesOutAsItWentIn) {
    const FramePlanes input = uniformFrame(5, 4, {0.3f, 0.6f, 0.9f, 1.0f, 0.0f});
    // Types 0 to 5 are the ones that paint. With every mark at 0.0 no tile has a pixel to sample,
    // so none may add a call, not even a write of the same value.
    for (int32_t type = 0; type < 6; ++type) {
        const PassResult pass = runPass(Settings{.pixelSize = 2, .type = type}, input);
        EXPECT_EQ(pass.calls, fetchAndCopyThrough(input)) << "type " << type;
    }
}

// Settings that must leave the frame as the copy-through wrote it.
TEST(FramePass, CopyThroughAloneForUnknownTypesAndPixelSizesBelowOne) {
    const FramePlanes input = mixedFrame();
    // The threshold of -5 lies below every alpha in the frame, so in that case only the unknown
    // type keeps the tiles from being painted. A pixel size of 0 or less gives no step by which a
    // walk over tiles could advance.
    const Settings cases[] = {
        {.pixelSize = 2, .type = 6},         {.pixelSize = 2, .type = 100},
        {.pixelSize = 2, .type = -1},        {.pixelSize = 2, .type = 6, .clip = 1, .alphaThreshold = -5},
        {.pixelSize = 0, .type = 0},         {.pixelSize = 0, .type = 1},
        {.pixelSize = -3, .type = 2},        {.pixelSize = std::numeric_limits<int32_t>::min(), .type = 3},
    };
    for (const Settings &settings : cases) {
        const PassResult pass = runPass(settings, input);
        EXPECT_EQ(pass.calls, fetchAndCopyThrough(input))
            << "pixelSize " << settings.pixelSize << " type " << settings.type;
    }
}

TEST(FramePass, EmptyFrames) {
    const PassResult noColumns = runPass(Settings{.pixelSize = 2}, FramePlanes(0, 3));
    // Rows are fetched even when they hold no pixels: 3 rows of 5 planes. Without rows, as below,
    // there is nothing to fetch either.
    EXPECT_EQ(noColumns.rowReads, 15u);
    EXPECT_EQ(noColumns.colourWrites + noColumns.alphaWrites, 0u);

    const PassResult noRows = runPass(Settings{.pixelSize = 2, .type = 1}, FramePlanes(3, 0));
    EXPECT_TRUE(noRows.calls.empty());
}

// The threshold rule divides the alpha sum by the full tile area, so tiles
// cut by the frame's edge get less; the coverage rule writes 1.0.
TEST(FramePass, EdgeTilesUnderBothAlphaRules) {
    const FramePlanes input = uniformFrame(3, 3, {0.5f, 0.5f, 0.5f, 1.0f, 1.0f});
    struct Case {
        int32_t type;
        float alphas[9];
    } cases[] = {
        {3, {1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.25f}},
        {0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        const PassResult pass = runPass(Settings{.pixelSize = 2, .type = c.type}, input);
        EXPECT_EQ(pass.output.alpha, std::vector<float>(c.alphas, c.alphas + 9)) << "type " << c.type;
    }
}

// One 2 x 2 tile with alphas 0.2 0.4 / 0.6 0.8 and colours that tell the
// admitted pixels apart.
FramePlanes rampTile() {
    return frameOf(2, 2, {{0.1f, 0.0f, 0.0f, 0.2f, 1.0f},
                          {0.3f, 0.0f, 0.0f, 0.4f, 1.0f},
                          {0.5f, 0.0f, 0.0f, 0.6f, 1.0f},
                          {0.9f, 0.0f, 0.0f, 0.8f, 1.0f}});
}

// Under the threshold rule only pixels above the threshold enter the colour mean, but the alpha
// sum also takes those turned away: (0.2 + 0.4 + 0.6 + 0.8) / 4 = 0.5 whether two, one or four
// pixels are admitted. The coverage rule averages all four colours and uses the threshold only to
// decide whether alpha is written. Thresholds meant to equal an alpha are widened from float,
// since 0.6f as a double is slightly more than 0.6 and would count as above it.
TEST(FramePass, SamplingRuleAndAlphaOutcomeOnOneTile) {
    constexpr float keep = -1.0f;  // alpha left as copied through
    struct Case {
        const char *name;
        int32_t type;
        double threshold;
        float red;
        float alpha;
    } cases[] = {
        {"threshold rule admits row 1", 3, 0.5, (0.5f + 0.9f) / 2.0f, 0.5f},
        {"coverage rule admits all", 0, 0.5, (((0.1f + 0.3f) + 0.5f) + 0.9f) / 4.0f, 1.0f},
        {"max alpha not above threshold", 0, double{0.8f}, (((0.1f + 0.3f) + 0.5f) + 0.9f) / 4.0f, keep},
        {"alpha equal to threshold turned away", 3, double{0.6f}, 0.9f, 0.5f},
        {"threshold below every alpha", 3, -1.0, (((0.1f + 0.3f) + 0.5f) + 0.9f) / 4.0f, 0.5f},
        {"threshold above every alpha", 3, 0.9, 0.0f, keep},
    };
    const FramePlanes input = rampTile();
    for (const Case &c : cases) {
        const PassResult pass = runPass(Settings{.pixelSize = 2, .type = c.type, .alphaThreshold = c.threshold}, input);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x) {
                const Pixel out = pixelAt(pass.output, x, y);
                const Pixel in = pixelAt(input, x, y);
                // None of the expected means is 0.0, so that value can mark the case in which the
                // tile is not painted and keeps its own colours.
                if (c.red == 0.0f) {
                    EXPECT_EQ(out.red, in.red) << c.name;
                } else {
                    EXPECT_EQ(out.red, c.red) << c.name << " at " << x << "," << y;
                }
                EXPECT_EQ(out.alpha, c.alpha == keep ? in.alpha : c.alpha) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(FramePass, CoverageRuleWithNegativeAlphasStillWritesOpaque) {
    const FramePlanes input = uniformFrame(2, 2, {0.2f, 0.2f, 0.2f, -0.5f, 1.0f});
    // The largest alpha in the tile, -0.5, is not above -0.3, yet 1.0 is expected: the outcome is
    // that of a maximum that starts from 0.0, which is above the threshold.
    const PassResult pass = runPass(Settings{.pixelSize = 2, .type = 0, .alphaThreshold = -0.3}, input);
    EXPECT_EQ(pass.output.alpha, std::vector<float>(4, 1.0f));
}

// Marks are tested as floats: -1.0 and NaN mark a pixel, -0.0 does not.
TEST(FramePass, MarkedValuesAndClipping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FramePlanes input = frameOf(2, 2, {{0.2f, 0.2f, 0.2f, 1.0f, -1.0f},
                                             {0.6f, 0.6f, 0.6f, 1.0f, -0.0f},
                                             {0.4f, 0.4f, 0.4f, 1.0f, nan},
                                             {0.8f, 0.8f, 0.8f, 1.0f, 0.0f}});
    // Only the two marked pixels, at (0, 0) and (0, 1), enter the mean. The unmarked 0.6 and 0.8
    // stay out of it even where clipping is off and they are painted over.
    const float mean = (0.2f + 0.4f) / 2.0f;
    struct Case {
        int32_t clip;
        bool paintsUnmarked;
    } cases[] = {{0, true}, {1, false}, {2, true}, {-1, true}};
    for (const Case &c : cases) {
        const PassResult pass = runPass(Settings{.pixelSize = 2, .type = 3, .clip = c.clip}, input);
        EXPECT_EQ(pixelAt(pass.output, 0, 0).red, mean) << "clip " << c.clip;
        EXPECT_EQ(pixelAt(pass.output, 0, 1).red, mean) << "clip " << c.clip;
        EXPECT_EQ(pixelAt(pass.output, 1, 0).red, c.paintsUnmarked ? mean : 0.6f) << "clip " << c.clip;
        EXPECT_EQ(pixelAt(pass.output, 1, 1).red, c.paintsUnmarked ? mean : 0.8f) << "clip " << c.clip;
    }
}

// Each tile is painted right after its statistic, each pixel colour first.
TEST(FramePass, PaintsTileByTileColourBeforeAlpha) {
    // The colour values are exact in binary, so the mean of equal pixels returns them unchanged.
    // The first tile has two opaque pixels out of an area of 4, the second, cut by the edge, one.
    const FramePlanes input = uniformFrame(3, 1, {0.5f, 0.25f, 1.0f, 1.0f, 1.0f});
    const PassResult pass = runPass(Settings{.pixelSize = 2, .type = 3}, input);
    const std::vector<FrameCall> expected = {
        colourCall(0, 0, 0.5f, 0.25f, 1.0f), alphaCall(0, 0, 0.5f),
        colourCall(1, 0, 0.5f, 0.25f, 1.0f), alphaCall(1, 0, 0.5f),
        colourCall(2, 0, 0.5f, 0.25f, 1.0f), alphaCall(2, 0, 0.25f),
    };
    EXPECT_EQ(pass.paintCalls(input), expected);
}

TEST(FramePass, PixelSizeBeyondTheFrameMakesOneTileOverItsFullArea) {
    const FramePlanes input = uniformFrame(2, 2, {0.5f, 0.5f, 0.5f, 0.5f, 1.0f});
    for (int32_t type : {1, 2, 3}) {
        const PassResult pass = runPass(Settings{.pixelSize = 5, .type = type}, input);
        // Four alphas of 0.5 make 2.0, divided by 5 x 5 = 25 and not by the 4 pixels present.
        EXPECT_EQ(pass.output.alpha, std::vector<float>(4, 0.08f)) << "type " << type;
    }
}

TEST(FramePass, MissingRowLeavesTheFrameUnwritten) {
    const FramePlanes input = mixedFrame();
    for (int32_t code : {BUFFER_RED, BUFFER_ALPHA, BUFFER_MASK}) {
        InstancePtr instance = makeInstance({.pixelSize = 2, .type = 0});
        const PassResult pass = runPass(instance.get(), input, {{code, 1}});
        // A missing row does not stop the fetching: both rows of all five planes are still
        // requested, even when the gap is in red, the first plane. The check comes after that and
        // before the copy-through, so nothing at all is written.
        EXPECT_EQ(pass.rowReads, 10u) << "code " << code;
        EXPECT_EQ(pass.colourWrites + pass.alphaWrites, 0u) << "code " << code;
    }
}

TEST(FramePass, FailedRowTableLeavesTheHostUncalled) {
    const FramePlanes input = mixedFrame();
    for (int failing = 1; failing <= 5; ++failing) {
        InstancePtr instance = makeInstance({.pixelSize = 2, .type = 0});
        // Armed only after makeInstance, so that the failure falls in the pass and not in setting
        // up the instance.
        failNthAllocation(failing);
        const PassResult pass = runPass(instance.get(), input);
        const int requests = allocationsSinceArmed();
        failNthAllocation(0);
        EXPECT_TRUE(pass.calls.empty()) << "failing request " << failing;
        // A failed table does not cut the others short: even when the first request fails, the
        // remaining four are still made.
        EXPECT_GE(requests, 5) << "all five tables are requested";
    }
}

TEST(FramePass, FailedDominantTablesKeepTheCopyThrough) {
    const FramePlanes input = mixedFrame();
    // The first five requests are the row tables, so the sixth and seventh are the two tables of
    // the dominant colour. By then the rows are there and the copy-through can run; only the
    // painting is given up. Size 1 is held to the same result, though its tiles hold a single
    // pixel.
    for (int32_t size : {1, 2})
        for (int failing : {6, 7}) {
            InstancePtr instance = makeInstance({.pixelSize = size, .type = 1});
            failNthAllocation(failing);
            const PassResult pass = runPass(instance.get(), input);
            // Disarmed before the comparison, because fetchAndCopyThrough allocates too and must
            // not meet a failure still pending.
            failNthAllocation(0);
            EXPECT_EQ(pass.calls, fetchAndCopyThrough(input))
                << "size " << size << ", failing request " << failing;
        }
}

}  // namespace
}  // namespace pixamo::testing
