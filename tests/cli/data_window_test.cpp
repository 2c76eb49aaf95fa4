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

// One part of a test image: its name, where its pixels lie in the display
// window, and its channels, valued at display coordinates.
struct TestPart {
    std::string name;
    OIIO::ROI data;
    std::vector<TestChannel> channels;
};

// A multi-part EXR of float channels over the display window.
void writeTestParts(const std::string &path, const std::vector<TestPart> &parts) {
    std::vector<OIIO::ImageSpec> specs;
    for (const TestPart &part : parts) {
        OIIO::ImageSpec spec(part.data.width(), part.data.height(), static_cast<int>(part.channels.size()),
                             OIIO::TypeFloat);
        spec.x = part.data.xbegin, spec.y = part.data.ybegin;
        spec.full_x = display.xbegin, spec.full_y = display.ybegin;
        spec.full_width = display.width(), spec.full_height = display.height();
        spec.channelnames.clear();
        for (const TestChannel &channel : part.channels) spec.channelnames.push_back(channel.name);
        spec.alpha_channel = spec.channelindex("A");
        spec.attribute("name", part.name);
        specs.push_back(spec);
    }
    std::unique_ptr<OIIO::ImageOutput> file = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(file->open(path, static_cast<int>(specs.size()), specs.data())) << file->geterror();
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) {
            ASSERT_TRUE(file->open(path, specs[index], OIIO::ImageOutput::AppendSubimage)) << file->geterror();
        }
        const TestPart &part = parts[index];
        std::vector<float> pixels;
        for (int y = part.data.ybegin; y < part.data.yend; ++y)
            for (int x = part.data.xbegin; x < part.data.xend; ++x)
                for (const TestChannel &channel : part.channels) pixels.push_back(channel.value(x, y));
        ASSERT_TRUE(file->write_image(OIIO::TypeFloat, pixels.data()));
    }
    ASSERT_TRUE(file->close());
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
    writeTestParts(folder / "parts.exr", {{"beauty", display, renderChannels(false)},
                                          {"matte", stored, {{"mask", OIIO::TypeFloat, storedMask}}}});
    const CommandResult result =
        runCommand({"apply", "parts.exr", "-o", "out.exr", "--size", "8"}, folder.path().string());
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

// Parts and frames whose pixels lie over different windows: the marks are
// made over every part's window, and held marks stay where they are in the
// picture.
class MarkedWindows : public ::testing::Test {
protected:
    // Runs apply in the folder with these arguments, and expects success.
    void apply(std::vector<std::string> args) {
        args.insert(args.begin(), "apply");
        const CommandResult result = runCommand(args, folder.path().string());
        ASSERT_EQ(result.status, 0) << describe(result);
    }

    TempFolder folder;
    const OIIO::ROI crop{100, 160, 50, 90};
};

// Whatever the mask is made from, a part beside a cropped first part comes
// out as it would alone.
TEST_F(MarkedWindows, EveryPartIsFilteredAsIfItWereAlone) {
    writeWindowedTestImage(folder / "matte.exr", display, display, {{"Y", OIIO::TypeFloat, markedRegion}});
    writeWindowedTestImage(folder / "empty.exr", display, display,
                           {{"Y", OIIO::TypeFloat, [](int, int) { return 0.0f; }}});
    struct Case {
        const char *source;
        bool ownChannel;  // the second part holds the mask
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"its own mask channel", true, {}},
        {"its own mask channel, grown", true, {"--grow", "5"}},
        {"a mask file", false, {"--mask", "matte.exr"}},
        {"an empty mask file, inverted", false, {"--mask", "empty.exr", "--invert-mask"}},
    };
    for (const Case &test : cases) {
        const std::vector<TestChannel> second = renderChannels(test.ownChannel);
        writeTestParts(folder / "parts.exr", {{"beauty", crop, renderChannels(false)}, {"aov", display, second}});
        writeWindowedTestImage(folder / "alone.exr", display, display, second);
        for (const std::string name : {"parts", "alone"}) {
            std::vector<std::string> args = {name + ".exr", "-o", name + "-out.exr", "--size", "8", "--layers", "all"};
            args.insert(args.end(), test.options.begin(), test.options.end());
            apply(args);
        }
        for (const char *name : {"R", "G", "B", "A"})
            EXPECT_EQ(partChannel(folder / "parts-out.exr", 1, name), readChannel(folder / "alone-out.exr", name))
                << test.source << ", channel " << name;
    }
}

// A mask channel none of the parts has: the message lists each part's.
TEST_F(MarkedWindows, AMissingMaskChannelIsSoughtInEveryPart) {
    writeTestParts(folder / "parts.exr",
                   {{"beauty", crop, renderChannels(false)}, {"aov", display, renderChannels(true)}});
    const CommandResult result =
        runCommand({"apply", "parts.exr", "-o", "out.exr", "--mask-channel", "matte"}, folder.path().string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pixamo: parts.exr: no mask channel \"matte\"; channels: part 0 (beauty): R, G, B, A; "
                          "part 1 (aov): R, G, B, A, mask\n");
}

// The channel called "mask" in any part comes before a layer called mask
// in an earlier part.
TEST_F(MarkedWindows, AnExactlyNamedMaskChannelComesBeforeALayer) {
    std::vector<TestChannel> beauty = renderChannels(false);
    beauty.push_back({"mask.Y", OIIO::TypeFloat, [](int, int) { return 0.0f; }});
    writeTestParts(folder / "parts.exr",
                   {{"beauty", display, beauty}, {"matte", display, {{"mask", OIIO::TypeFloat, markedRegion}}}});
    writeWindowedTestImage(folder / "alone.exr", display, display, renderChannels(true));
    apply({"parts.exr", "-o", "parts-out.exr", "--size", "8"});
    apply({"alone.exr", "-o", "alone-out.exr", "--size", "8"});
    for (const char *name : {"R", "G", "B", "A"})
        EXPECT_EQ(partChannel(folder / "parts-out.exr", 0, name), readChannel(folder / "alone-out.exr", name)) << name;
}

// A mark stored just outside a cropped frame grows into it as into the
// full frame.
TEST_F(MarkedWindows, AMarkJustOutsideACropGrowsIntoIt) {
    const auto edge = [](int x, int y) { return x >= 94 && x < 98 && y >= 60 && y < 80 ? 1.0f : 0.0f; };
    writeWindowedTestImage(folder / "edge.exr", display, display, {{"Y", OIIO::TypeFloat, edge}});
    writeWindowedTestImage(folder / "full.exr", display, display, renderChannels(false));
    writeWindowedTestImage(folder / "crop.exr", crop, display, renderChannels(false));
    for (const std::string name : {"full", "crop"})
        apply({name + ".exr", "-o", name + "-out.exr", "--size", "4", "--mask", "edge.exr", "--grow", "6"});
    expectSameTiles(folder / "full-out.exr", folder / "crop-out.exr", {4, crop});
    EXPECT_NE(readChannel(folder / "crop-out.exr", "R"), readChannel(folder / "crop.exr", "R"));
}

// Frames cropped to windows at different places, one of another size: a
// mark held from the middle frame covers the same picture pixels in its
// neighbours.
TEST_F(MarkedWindows, AHeldMarkStaysInPlaceAcrossWindows) {
    const OIIO::ROI windows[] = {{0, 200, 0, 120}, {56, 256, 40, 160}, {10, 230, 5, 150}};
    const auto marked = [](int x, int y) { return x >= 150 && x < 190 && y >= 80 && y < 110 ? 1.0f : 0.0f; };
    const auto unmarked = [](int, int) { return 0.0f; };
    for (int frame = 1; frame <= 3; ++frame) {
        const OIIO::ROI &window = windows[frame - 1];
        std::vector<TestChannel> channels = renderChannels(false), held = channels;
        channels.push_back({"mask", OIIO::TypeFloat, frame == 2 ? std::function<float(int, int)>(marked) : unmarked});
        held.push_back({"mask", OIIO::TypeFloat, marked});
        const std::string number = "000" + std::to_string(frame);
        writeWindowedTestImage(folder / ("shot." + number + ".exr"), window, display, channels);
        writeWindowedTestImage(folder / ("held." + number + ".exr"), window, display, held);
    }
    apply({"shot.####.exr", "-o", "out.####.exr", "--hold", "1", "--size", "8"});
    apply({"held.####.exr", "-o", "expected.####.exr", "--size", "8"});
    for (const std::string frame : {"0001", "0002", "0003"})
        for (const char *name : {"R", "G", "B", "A"})
            EXPECT_EQ(readChannel(folder / ("out." + frame + ".exr"), name),
                      readChannel(folder / ("expected." + frame + ".exr"), name))
                << "frame " << frame << ", channel " << name;
}

}  // namespace
}  // namespace pixamo::cli::testing
