// What of the input's file the output keeps: compression parameters, tiles
// and mip-map levels (rebuilt from the filtered level 0), and only the
// channels a format can hold, a mask never taken for alpha.
#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pixamo::cli::testing {
namespace {

// Writes small half-float images, runs the command on them and reads the output back through
// OpenImageIO to see which traits of the input file survived. The compression test compares stored
// bytes outside the filtered lines, the tile and mip-map tests walk the output's specs and levels,
// and the last converts to PNG and checks which channels arrive. render supplies the input to each
// test, and maskValue fixes which pixels may change. Tiled and mip-mapped inputs are made by
// oiiotool, which must be on the path.
constexpr int width = 64, height = 48;

// Marks columns 16 to 39 of rows 8 to 31. The tests rely on row 32 and everything below it being
// unmarked.
float maskValue(int x, int y) { return x >= 16 && x < 40 && y >= 8 && y < 32 ? 1.0f : 0.0f; }

std::vector<TestChannel> render(bool alpha) {
    std::vector<TestChannel> channels = {{"R", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 1); }},
                                         {"G", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 2); }},
                                         {"B", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 3); }}};
    // Alpha steps from 1.0 to 0.5 at column 32, so the two values can be told apart on either
    // side.
    if (alpha) channels.push_back({"A", OIIO::TypeHalf, [](int x, int) { return x < 32 ? 1.0f : 0.5f; }});
    // The mask goes last. Without alpha it is then the fourth channel, just where a careless RGBA
    // conversion would take it for alpha.
    channels.push_back({"mask", OIIO::TypeHalf, maskValue});
    return channels;
}

TEST(OutputFormat, DwaLevelIsKeptAndItsLossSaidOnce) {
    TempFolder folder;
    for (int frame = 1; frame <= 3; ++frame)
        writeTestImage(folder / ("dwa.000" + std::to_string(frame) + ".exr"), width, height, render(true),
                       {{"compression", "dwaa:200"}});
    // Checks the input first: if the level had not been stored there, finding it in the output
    // would prove nothing.
    ASSERT_EQ(readSpec(folder / "dwa.0001.exr").get_float_attribute("openexr:dwaCompressionLevel"), 200.0f);
    const CommandResult result = runCommand(
        {"apply", "dwa.####.exr", "-o", "out.####.exr", "--progress", "none", "--threads", "2"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    // The whole error output is compared, so three frames on two workers must give this note
    // exactly once and nothing else.
    EXPECT_EQ(result.err, "pixamo: note: dwaa compression is lossy: the output's untouched pixels in the line "
                          "blocks the filter changes cannot stay exact through the re-encode\n");
    const OIIO::ImageSpec spec = readSpec(folder / "out.0002.exr");
    EXPECT_EQ(spec.get_string_attribute("compression"), "dwaa");
    EXPECT_EQ(spec.get_float_attribute("openexr:dwaCompressionLevel"), 200.0f);
    // The mask ends above line 32, where the second block of 32 lines starts:
    // that block is the input's, every sample as it was.
    for (const char *name : {"R", "G", "B", "A", "mask"}) {
        // Stored bytes rather than converted floats, so that the slightest change from a re-encode
        // shows.
        const std::vector<std::byte> in = readNativeChannel(folder / "dwa.0002.exr", name),
                                     out = readNativeChannel(folder / "out.0002.exr", name);
        ASSERT_EQ(in.size(), out.size());
        // The byte offset of row 32. A half channel has 64 * 48 * 2 = 6144 bytes, 128 a row, so
        // the comparison starts at 4096 and covers the last 16 rows.
        const std::size_t lowerHalf = in.size() / height * 32;
        EXPECT_TRUE(std::equal(in.begin() + static_cast<std::ptrdiff_t>(lowerHalf), in.end(),
                               out.begin() + static_cast<std::ptrdiff_t>(lowerHalf))) << name;
    }
    // A plain copy of the input would pass the checks above; R must differ to show that the filter
    // ran.
    EXPECT_NE(readNativeChannel(folder / "dwa.0002.exr", "R"), readNativeChannel(folder / "out.0002.exr", "R"));
}

TEST(OutputFormat, TiledInputsStayTiled) {
    TempFolder folder;
    const OIIO::ROI whole(0, width, 0, height);
    writeTestImage(folder / "flat.exr", width, height, render(true));
    // The tile's width and height differ, so swapping them would show.
    ASSERT_EQ(std::system(("oiiotool " + folder / "flat.exr" + " --tile 16 32 -o " + folder / "tiled.exr").c_str()), 0);
    const CommandResult result = runCommand({"apply", "tiled.exr", "-o", "out.exr"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    const OIIO::ImageSpec spec = readSpec(folder / "out.exr");
    EXPECT_EQ(spec.tile_width, 16);
    EXPECT_EQ(spec.tile_height, 32);
}

// Level after level, every one of the input's, each a box average of the
// filtered level above it (every size here halves evenly down to 2 x 1).
TEST(OutputFormat, MipMapLevelsAreRebuiltFromTheFilteredLevelZero) {
    TempFolder folder;
    writeTestImage(folder / "flat.exr", width, height, render(true));
    // -otex makes oiiotool write a texture with its mip-map levels.
    ASSERT_EQ(std::system(("oiiotool " + folder / "flat.exr" + " --tile 32 32 -otex " + folder / "mip.exr").c_str()), 0);
    const CommandResult result = runCommand({"apply", "mip.exr", "-o", "out.exr", "--size", "8"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);

    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(folder / "mip.exr");
    std::unique_ptr<OIIO::ImageInput> out = OIIO::ImageInput::open(folder / "out.exr");
    ASSERT_TRUE(in && out);
    std::vector<float> above;
    int levels = 0;
    // The input decides how many levels there are: the loop ends when it has no more, and the
    // output must have each one on the way.
    for (int level = 0; in->seek_subimage(0, level); ++level) {
        ASSERT_TRUE(out->seek_subimage(0, level)) << "level " << level << " missing";
        const OIIO::ImageSpec spec = out->spec();
        EXPECT_EQ(spec.tile_width, 32);
        EXPECT_EQ(spec.width, in->spec().width);
        std::vector<float> pixels(spec.image_pixels() * static_cast<std::size_t>(spec.nchannels));
        ASSERT_TRUE(out->read_image(0, level, 0, spec.nchannels, OIIO::TypeFloat, pixels.data()));
        // Level 0 has nothing above it, and a level one pixel wide or high is not made of 2 x 2
        // blocks. From 64 x 48, the sizes compared are 32 x 24, 16 x 12, 8 x 6 and 4 x 3.
        if (level > 0 && spec.width > 1 && spec.height > 1) {
            const int w = spec.width, n = spec.nchannels, upper = w * 2;
            for (int y = 0; y < spec.height; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < n; ++c) {
                        // Samples are interleaved by channel, and the level above is taken to be
                        // exactly twice as wide. Pixel (3, 1) averages (6, 2), (7, 2), (6, 3) and
                        // (7, 3).
                        const auto at = [&](int ux, int uy) { return above[static_cast<std::size_t>((uy * upper + ux) * n + c)]; };
                        const float mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                            at(2 * x + 1, 2 * y + 1)) / 4.0f;
                        // The tolerance leaves room for rounding in storage: between 0.5 and 1,
                        // neighbouring half floats are 1/2048 apart.
                        ASSERT_NEAR(pixels[static_cast<std::size_t>((y * w + x) * n + c)], mean, 2e-3)
                            << "level " << level << " (" << x << "," << y << ") channel " << c;
                    }
        }
        // Keeps the output's own level, not the input's, so each level is measured against the
        // filtered pixels above it.
        above = pixels;
        ++levels;
    }
    // Guards against an input with few or no levels, for which the loop would pass with little
    // compared.
    EXPECT_GT(levels, 4);
    // levels is now the index one past the input's last level.
    EXPECT_FALSE(out->seek_subimage(0, levels)) << "a level the input did not have";
}

TEST(OutputFormat, AFormatOfFewerChannelsGetsColourAndRealAlphaNeverTheMask) {
    TempFolder folder;
    writeTestImage(folder / "rgbm.exr", width, height, render(false));
    writeTestImage(folder / "rgbam.exr", width, height, render(true));
    // rgbm has four channels, as many as an RGBA PNG holds, yet must give three. rgbam has five
    // and must give four, losing the mask.
    for (const auto &[input, channels] : {std::pair{std::string("rgbm"), 3}, std::pair{std::string("rgbam"), 4}}) {
        const CommandResult result = runCommand({"apply", input + ".exr", "-o", input + ".png"}, folder.path().string());
        ASSERT_EQ(result.status, 0) << describe(result);
        const OIIO::ImageSpec spec = readSpec(folder / (input + ".png"));
        EXPECT_EQ(spec.nchannels, channels) << input;
        if (channels == 4) {
            EXPECT_EQ(spec.alpha_channel, 3);
            const std::vector<float> alpha = readChannel(folder / (input + ".png"), "A");
            // The input's alpha, filtered: 1.0 left of x = 32 outside the marked region.
            EXPECT_EQ(alpha[static_cast<std::size_t>(40 * width + 2)], 1.0f);
            // Half of 255 is 127.5, which 8 bits cannot hold, so the expected value goes through
            // the same rounding. Row 40 lies below the mask, so the filter leaves both sampled
            // pixels alone.
            EXPECT_EQ(alpha[static_cast<std::size_t>(40 * width + 50)], roundedThrough({0.5f}, OIIO::TypeUInt8)[0]);
        }
    }
}

}  // namespace
}  // namespace pixamo::cli::testing
