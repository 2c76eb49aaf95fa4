// Frames whose data window is not their display window: the tile grid and
// the mask belong to display coordinates, and the output keeps both windows.
#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

namespace pixamo::cli::testing {
namespace {

const OIIO::ROI display(0, 256, 0, 160);

float markedRegion(int x, int y) {
    if (x >= 90 && x < 200 && y >= 40 && y < 120) return 1.0f;
    return (x * 7 + y * 3) % 13 == 0 ? 1.0f : 0.0f;
}

std::vector<TestChannel> renderChannels(bool withMask = true) {
    std::vector<TestChannel> channels = {
        {"R", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 1); }},
        {"G", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 2); }},
        {"B", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 3); }},
        {"A", OIIO::TypeFloat, [](int x, int y) { return 0.5f + noise(x, y, 4) / 2.0f; }}};
    if (withMask) channels.push_back({"mask", OIIO::TypeFloat, markedRegion});
    return channels;
}

struct Tiles {
    int size;
    OIIO::ROI inside;  // the tiles that lie wholly in here are compared
};

// Every pixel of every tile of the grid from the display origin that lies
// wholly inside the region, in both files, channel by channel.
void expectSameTiles(const std::string &full, const std::string &part, const Tiles &tiles) {
    const OIIO::ImageSpec fullSpec = readSpec(full), partSpec = readSpec(part);
    int compared = 0;
    for (const char *name : {"R", "G", "B", "A"}) {
        const std::vector<float> a = readChannel(full, name), b = readChannel(part, name);
        for (int ty = 0; ty * tiles.size < display.yend; ++ty)
            for (int tx = 0; tx * tiles.size < display.xend; ++tx) {
                const int x0 = tx * tiles.size, y0 = ty * tiles.size;
                if (x0 < tiles.inside.xbegin || y0 < tiles.inside.ybegin || x0 + tiles.size > tiles.inside.xend ||
                    y0 + tiles.size > tiles.inside.yend)
                    continue;
                ++compared;
                for (int y = y0; y < y0 + tiles.size; ++y)
                    for (int x = x0; x < x0 + tiles.size; ++x) {
                        const float left = a[static_cast<std::size_t>((y - fullSpec.y) * fullSpec.width + x - fullSpec.x)];
                        const float right =
                            b[static_cast<std::size_t>((y - partSpec.y) * partSpec.width + x - partSpec.x)];
                        ASSERT_EQ(left, right) << name << " at (" << x << "," << y << ") size " << tiles.size;
                    }
            }
    }
    EXPECT_GT(compared, 0);
}

void expectWindows(const std::string &path, OIIO::ROI data) {
    const OIIO::ImageSpec spec = readSpec(path);
    EXPECT_EQ(OIIO::ROI(spec.x, spec.x + spec.width, spec.y, spec.y + spec.height), data) << path;
    EXPECT_EQ(OIIO::ROI(spec.full_x, spec.full_x + spec.full_width, spec.full_y, spec.full_y + spec.full_height),
              display)
        << path;
}

class DataWindows : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override { writeWindowedTestImage(folder / "full.exr", display, display, renderChannels()); }

    // The full render's output and the other one's, with the same settings.
    void runBoth(const std::string &other) {
        const auto [size, type] = GetParam();
        for (const std::string &name : {std::string("full"), other}) {
            const CommandResult result = runCommand({"apply", name + ".exr", "-o", name + "-out.exr", "--size",
                                                     std::to_string(size), "--type", std::to_string(type)},
                                                    folder.path().string());
            ASSERT_EQ(result.status, 0) << describe(result);
        }
    }

    TempFolder folder;
};

TEST_P(DataWindows, ACropRenderEqualsTheFullRenderInEveryTileInsideTheCrop) {
    const OIIO::ROI crop(100, 160, 50, 90);
    writeWindowedTestImage(folder / "crop.exr", crop, display, renderChannels());
    runBoth("crop");
    expectSameTiles(folder / "full-out.exr", folder / "crop-out.exr", {std::get<0>(GetParam()), crop});
    expectWindows(folder / "crop-out.exr", crop);
}

TEST_P(DataWindows, AnOverscanRenderEqualsTheFullRenderInEveryTileInsideTheDisplay) {
    const OIIO::ROI overscan(-12, 268, -12, 172);
    writeWindowedTestImage(folder / "over.exr", overscan, display, renderChannels());
    runBoth("over");
    expectSameTiles(folder / "full-out.exr", folder / "over-out.exr", {std::get<0>(GetParam()), display});
    expectWindows(folder / "over-out.exr", overscan);
}

// Sizes that the crop's and the overscan's origins are no multiple of, and
// a statistic of each kind.
INSTANTIATE_TEST_SUITE_P(SizesAndTypes, DataWindows,
                         ::testing::Values(std::tuple{8, 0}, std::tuple{7, 1}, std::tuple{16, 2},
                                           std::tuple{12, 3}, std::tuple{3, 0}));

// A mask stored over part of the picture marks nothing outside it.
float storedMask(int x, int y) {
    const bool inside = x >= 20 && x < 150 && y >= 30 && y < 100;
    return inside ? markedRegion(x, y) : 0.0f;
}

class MaskWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // The reference: the same mask as a channel of the input itself.
        std::vector<TestChannel> withMask = renderChannels(false);
        withMask.push_back({"mask", OIIO::TypeFloat, storedMask});
        writeWindowedTestImage(folder / "reference.exr", display, display, withMask);
        writeWindowedTestImage(folder / "plain.exr", display, display, renderChannels(false));
        ASSERT_EQ(runCommand({"apply", "reference.exr", "-o", "expected.exr", "--size", "8"}, folder.path().string())
                      .status,
                  0);
    }

    void expectLikeReference(const std::string &output) {
        for (const char *name : {"R", "G", "B", "A"})
            EXPECT_EQ(readChannel(folder / output, name), readChannel(folder / "expected.exr", name)) << name;
    }

    TempFolder folder;
    const OIIO::ROI stored{20, 150, 30, 100};
};

TEST_F(MaskWindows, AMaskFileIsAlignedByDisplayCoordinates) {
    writeWindowedTestImage(folder / "matte.exr", stored, display, {{"Y", OIIO::TypeFloat, storedMask}});
    const CommandResult result =
        runCommand({"apply", "plain.exr", "-o", "out.exr", "--size", "8", "--mask", "matte.exr"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    expectLikeReference("out.exr");
}

TEST_F(MaskWindows, AMaskChannelOfAnotherPartIsAlignedByDisplayCoordinates) {
    OIIO::ImageSpec beauty(256, 160, 4, OIIO::TypeFloat), matte(stored.width(), stored.height(), 1, OIIO::TypeFloat);
    beauty.channelnames = {"R", "G", "B", "A"};
    beauty.alpha_channel = 3;
    beauty.attribute("name", "beauty");
    matte.x = stored.xbegin;
    matte.y = stored.ybegin;
    matte.full_width = 256;
    matte.full_height = 160;
    matte.channelnames = {"mask"};
    matte.attribute("name", "matte");
    std::vector<float> colour, mask;
    const std::vector<TestChannel> channels = renderChannels(false);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 256; ++x)
            for (const TestChannel &channel : channels) colour.push_back(channel.value(x, y));
    for (int y = stored.ybegin; y < stored.yend; ++y)
        for (int x = stored.xbegin; x < stored.xend; ++x) mask.push_back(storedMask(x, y));
    const std::string input = folder / "parts.exr";
    const OIIO::ImageSpec specs[] = {beauty, matte};
    std::unique_ptr<OIIO::ImageOutput> file = OIIO::ImageOutput::create(input);
    ASSERT_TRUE(file->open(input, 2, specs)) << file->geterror();
    ASSERT_TRUE(file->write_image(OIIO::TypeFloat, colour.data()));
    ASSERT_TRUE(file->open(input, matte, OIIO::ImageOutput::AppendSubimage)) << file->geterror();
    ASSERT_TRUE(file->write_image(OIIO::TypeFloat, mask.data()));
    ASSERT_TRUE(file->close());

    const CommandResult result = runCommand({"apply", "parts.exr", "-o", "out.exr", "--size", "8"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    expectLikeReference("out.exr");
}

TEST_F(MaskWindows, OnlyADifferentDisplayWindowIsRefusedNamingBoth) {
    writeWindowedTestImage(folder / "other.exr", stored, OIIO::ROI(0, 200, 0, 160), {{"Y", OIIO::TypeFloat, storedMask}});
    const CommandResult result = runCommand({"apply", "plain.exr", "-o", "out.exr", "--mask", "other.exr"},
                                            folder.path().string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pixamo: other.exr: mask is 200x160, the input is 256x160 (display windows (0,0)-(199,159) "
                          "and (0,0)-(255,159))\n");
}

}  // namespace
}  // namespace pixamo::cli::testing
