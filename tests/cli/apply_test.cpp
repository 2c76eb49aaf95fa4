// apply on single images: what the plug-in wrote reaches the file exactly as
// the module's own pass gives it, and everything else of the file stays.
#include "host/scene_file.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pixamo::cli::testing {
namespace {

using pixamo::testing::Settings;

// With tiles of 8, the width leaves 5 pixels over and the height 7. Both are prime, so no tile
// size from 2 to 22 divides either.
constexpr int width = 37, height = 23;  // tiles of every size are cut at the edges

// Marked in a band and a few scattered pixels, with negative values (marked)
// and negative zero (unmarked).
float maskValue(int x, int y) {
    // The band is 17 x 13 pixels and is tested first, so the scattered values below fall outside
    // it.
    if (x >= 9 && x < 26 && y >= 4 && y < 17) return 1.0f;
    // Tested before negative zero: pixel (0, 0) meets both conditions and gets -1.
    if ((x * 7 + y * 3) % 11 == 0) return -1.0f;
    // Pixel (5, 0) comes here: 35 % 11 is 2, and 5 % 5 is 0. The value equals 0.0 in a comparison
    // but has its sign bit set.
    if ((x + y) % 5 == 0) return -0.0f;
    return 0.0f;
}

// A float render with alpha, a mask, depth, a 32-bit ID channel, a half
// layer and metadata.
void writeRender(const std::string &path) {
    // Each noise channel has its own seed, so swapped channels would show. The IDs start at
    // 16777217, which is 2^24 + 1 and the first whole number a float cannot hold: an ID that went
    // through float would come back changed. They are therefore given by the separate integer
    // function, with nullptr in the place of the float one.
    writeTestImage(path, width, height,
                   {{"R", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 1); }},
                    {"G", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 2); }},
                    {"B", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 3); }},
                    {"A", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 4); }},
                    {"mask", OIIO::TypeFloat, maskValue},
                    {"Z", OIIO::TypeFloat, [](int x, int y) { return 10.0f + noise(x, y, 5) * 90.0f; }},
                    {"id", OIIO::TypeUInt32, nullptr,
                     [](int x, int y) { return 16777217u + static_cast<uint32_t>(x * 1000 + y); }},
                    {"diffuse.R", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 6); }},
                    {"diffuse.G", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 7); }}},
                   {{"pixamo:shot", "sq010_sh020"}, {"Copyright", "the test"}});
}

// What the module's pass gives for the planes, through the stand-in access.
host::FramePlanes expectedOutput(const host::FramePlanes &input, const Settings &settings) {
    return pixamo::testing::runPass(settings, input).output;
}

// Spells settings as the command line that should lead to the same pass, so that a test can give
// one Settings value to both the command and expectedOutput.
std::vector<std::string> settingFlags(const Settings &settings) {
    std::ostringstream threshold;
    // Nine significant digits bring any float back unchanged: 0.3f is written as 0.300000012. The
    // stream's default of six would give 0.3, which is enough for this value but not for every
    // float.
    threshold.precision(9);
    threshold << settings.alphaThreshold;
    std::vector<std::string> flags = {"--size", std::to_string(settings.pixelSize), "--type",
                                      std::to_string(settings.type), "--alpha-threshold", threshold.str()};
    // Clip 0 adds no flag and so relies on the command's default being off.
    if (settings.clip == 1) flags.push_back("--clip");
    return flags;
}

// Compares representations, not values: -0.0 differs from 0.0, and a NaN matches a NaN of the same
// bits, where == on the vectors would say the opposite in both cases. The sizes are compared
// first, so memcmp stays inside both buffers.
bool sameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Apply, ExrOutputEqualsTheModulesOwnPassForEverySetting) {
    // Each row is size, type, clip and alpha threshold; types 0 to 5 each occur. Thresholds such
    // as double(0.3f) are already rounded to single precision, as the command's value will be. A
    // plain 0.3 would be another double and could decide differently on a pixel at the limit.
    const Settings cases[] = {
        {8, 0, 0, 0.0},
        {5, 1, 1, double(0.3f)},
        {3, 2, 0, 0.5},
        {4, 3, 1, 0.25},
        {7, 4, 0, 0.0},
        {6, 5, 1, double(0.1f)},
        {1, 0, 0, 0.0},
        {40, 3, 0, 0.0},   // one tile larger than the frame
        {0, 1, 0, 0.0},    // passed on unchecked
        {-4, 0, 1, 0.0},
        {8, 9, 0, 0.0},    // no statistic: copy-through only
        {8, 0, 0, -0.5},
    };
    TempFolder folder;
    writeRender(folder / "render.exr");
    // The expected pass starts from the planes read back from the file, so both sides work on the
    // same stored values.
    const host::FramePlanes input = planesOf(folder / "render.exr", "mask");
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const Settings &settings = cases[row];
        // A name of its own for each row: an output left by an earlier row cannot pass for this
        // one's.
        const std::string output = folder / ("out" + std::to_string(row) + ".exr");
        std::vector<std::string> args = {"apply", folder / "render.exr", "-o", output};
        for (const std::string &flag : settingFlags(settings)) args.push_back(flag);
        const CommandResult result = runCommand(args);
        // Stops the test here, since the channel reads below need the output file.
        ASSERT_EQ(result.status, 0) << "row " << row << "\n" << describe(result);
        EXPECT_EQ(result.err, "") << "row " << row;

        const host::FramePlanes expected = expectedOutput(input, settings);
        EXPECT_TRUE(sameBits(readChannel(output, "R"), expected.red)) << "row " << row;
        EXPECT_TRUE(sameBits(readChannel(output, "G"), expected.green)) << "row " << row;
        EXPECT_TRUE(sameBits(readChannel(output, "B"), expected.blue)) << "row " << row;
        // Alpha is compared like colour, because the pass may write it too.
        EXPECT_TRUE(sameBits(readChannel(output, "A"), expected.alpha)) << "row " << row;
    }
}

// Checks what the filter has no business with: the order and names of channels, their storage
// types, their data and the header's attributes.
TEST(Apply, KeepsOtherChannelsTypesNamesAndMetadata) {
    TempFolder folder;
    const std::string input = folder / "render.exr", output = folder / "out.exr";
    writeRender(input);
    const CommandResult result = runCommand({"apply", input, "-o", output, "--size", "4"});
    ASSERT_EQ(result.status, 0) << describe(result);

    const OIIO::ImageSpec before = readSpec(input), after = readSpec(output);
    EXPECT_EQ(after.channelnames, before.channelnames);
    ASSERT_EQ(after.nchannels, before.nchannels);
    // The types are compared channel by channel because the render mixes float, half and 32-bit
    // integers in one file.
    for (int c = 0; c < before.nchannels; ++c)
        EXPECT_EQ(after.channelformat(c), before.channelformat(c)) << before.channel_name(c);
    // Read in their stored type, so an ID is compared as an integer. R, G, B and A are left out,
    // as the pass may change them.
    for (const char *name : {"mask", "Z", "id", "diffuse.R", "diffuse.G"})
        EXPECT_EQ(readNativeChannel(output, name), readNativeChannel(input, name)) << name;
    EXPECT_EQ(after.get_string_attribute("pixamo:shot"), "sq010_sh020");
    EXPECT_EQ(after.get_string_attribute("Copyright"), "the test");
    EXPECT_EQ(after.get_string_attribute("compression"), before.get_string_attribute("compression"));
    // The date has to be the one of the input, not the time of this run.
    EXPECT_EQ(after.get_string_attribute("DateTime"), before.get_string_attribute("DateTime"));
    // Colour did change: the band is marked.
    EXPECT_NE(readChannel(output, "R"), readChannel(input, "R"));
    // Nothing but the output is left in the folder.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"out.exr", "render.exr"}));
}

// A second part of a multi-part EXR goes through untouched.
TEST(Apply, KeepsFurtherSubimages) {
    TempFolder folder;
    const std::string input = folder / "parts.exr", output = folder / "out.exr";
    // The depth part holds 4 x 4 pixels of an 8 x 8 display window, so its data window has to be
    // kept apart from the display window on the way through.
    OIIO::ImageSpec beauty(8, 8, 5, OIIO::TypeFloat), depth(4, 4, 1, OIIO::TypeHalf);
    beauty.channelnames = {"R", "G", "B", "A", "mask"};
    beauty.attribute("name", "beauty");
    depth.channelnames = {"Z"};
    depth.full_width = depth.full_height = 8;  // parts share one display window
    depth.attribute("name", "depth");
    const OIIO::ImageSpec specs[] = {beauty, depth};
    std::vector<float> pixels(8 * 8 * 5), zs(16);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = noise(static_cast<int>(i), 0, 9);
    // Multiples of 0.5 up to 7.5 are exact in half, so the plain comparison with the values read
    // back holds.
    for (std::size_t i = 0; i < zs.size(); ++i) zs[i] = static_cast<float>(i) * 0.5f;
    {
        std::unique_ptr<OIIO::ImageOutput> file = OIIO::ImageOutput::create(input);
        // A multi-part EXR has the headers of its parts at the front, so both specs are given at
        // the first open. The later open with AppendSubimage only moves on to the second part.
        ASSERT_TRUE(file->open(input, 2, specs)) << file->geterror();
        ASSERT_TRUE(file->write_image(OIIO::TypeFloat, pixels.data()));
        ASSERT_TRUE(file->open(input, depth, OIIO::ImageOutput::AppendSubimage)) << file->geterror();
        ASSERT_TRUE(file->write_image(OIIO::TypeFloat, zs.data()));
        // Closing writes out what is still pending; the command must find a complete file.
        ASSERT_TRUE(file->close());
    }
    const CommandResult result = runCommand({"apply", input, "-o", output, "--size", "3"});
    ASSERT_EQ(result.status, 0) << describe(result);

    std::unique_ptr<OIIO::ImageInput> file = OIIO::ImageInput::open(output);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->seek_subimage(1, 0));
    EXPECT_EQ(file->spec().get_string_attribute("name"), "depth");
    std::vector<float> back(16);
    ASSERT_TRUE(file->read_image(1, 0, 0, 1, OIIO::TypeFloat, back.data()));
    EXPECT_EQ(back, zs);
    // The first part did go through the filter, so the second was not kept merely because the file
    // was copied.
    EXPECT_NE(readChannel(output, "R"), readChannel(input, "R"));
}

// Covers two things at once: that a repeated run writes the same bytes, and that the number of
// threads has no influence on them.
TEST(Apply, RunsOverTheSameInputGiveIdenticalFiles) {
    TempFolder folder;
    writeRender(folder / "render.exr");
    // An input without DateTime: the EXR writer would otherwise stamp the clock.
    writeTestImage(folder / "bare.png", 9, 9,
                   {{"R", OIIO::TypeUInt8, [](int x, int y) { return noise(x, y, 1); }},
                    {"G", OIIO::TypeUInt8, [](int x, int y) { return noise(x, y, 2); }},
                    {"B", OIIO::TypeUInt8, [](int x, int y) { return noise(x, y, 3); }}});
    // Makes sure that the input really lacks the attribute, without which the second round would
    // prove nothing about the date.
    ASSERT_FALSE(readSpec(folder / "bare.png").find_attribute("DateTime"));
    // Both rounds use the same two output names, so the second also writes over existing files.
    for (const char *input : {"render.exr", "bare.png"}) {
        for (const char *output : {"first.exr", "second.exr"}) {
            // The first letter of the name picks the threads: first.exr is made with one,
            // second.exr with four. G serves as the mask because bare.png has no mask channel.
            const CommandResult result =
                runCommand({"apply", folder / input, "-o", folder / output, "--mask-channel", "G",
                            "--threads", output[0] == 'f' ? "1" : "4"});
            ASSERT_EQ(result.status, 0) << describe(result);
        }
        // Whole files are compared, headers included, so a differing attribute fails the test even
        // when the pixels agree.
        std::ifstream first(folder / "first.exr", std::ios::binary), second(folder / "second.exr", std::ios::binary);
        std::stringstream a, b;
        a << first.rdbuf();
        b << second.rdbuf();
        EXPECT_EQ(a.str(), b.str()) << input;
    }
}

TEST(Apply, AnInputWithoutAlphaGetsOneAndIsWrittenBackWithoutIt) {
    TempFolder folder;
    const std::string input = folder / "rgb.exr", output = folder / "out.exr";
    writeTestImage(input, width, height,
                   {{"R", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 1); }},
                    {"G", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 2); }},
                    {"B", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 3); }},
                    {"mask", OIIO::TypeHalf, maskValue}});
    // Type 3 writes tile alpha from the alpha sum: only 1.0 everywhere keeps it 1.
    const Settings settings{5, 3, 0, 0.0};
    // The name average2 stands for type 3, the type in settings above.
    const CommandResult result = runCommand({"apply", input, "-o", output, "--size", "5", "--type", "average2"});
    ASSERT_EQ(result.status, 0) << describe(result);

    const OIIO::ImageSpec spec = readSpec(output);
    // The alpha added for the pass must not turn up as a fifth channel.
    EXPECT_EQ(spec.channelnames, (std::vector<std::string>{"R", "G", "B", "mask"}));
    EXPECT_EQ(spec.channelformat(0), OIIO::TypeHalf);
    const host::FramePlanes expected = expectedOutput(planesOf(input, "mask"), settings);
    // The file stores half, so the expected floats take the same rounding before their bits are
    // compared.
    EXPECT_TRUE(sameBits(readChannel(output, "R"), roundedThrough(expected.red, OIIO::TypeHalf)));
    EXPECT_TRUE(sameBits(readChannel(output, "B"), roundedThrough(expected.blue, OIIO::TypeHalf)));
}

TEST(Apply, FormatWritesEveryChannelInTheTypeAsked) {
    TempFolder folder;
    const std::string input = folder / "render.exr", output = folder / "out.exr";
    writeRender(input);
    const CommandResult result = runCommand({"apply", input, "-o", output, "--format", "half"});
    ASSERT_EQ(result.status, 0) << describe(result);
    const OIIO::ImageSpec spec = readSpec(output);
    // This includes the channels the filter does not touch, such as the float Z and the integer
    // id.
    for (int c = 0; c < spec.nchannels; ++c) EXPECT_EQ(spec.channelformat(c), OIIO::TypeHalf) << c;
    // No setting is given on the command line, so the command's defaults and those of Settings
    // have to agree.
    const host::FramePlanes expected = expectedOutput(planesOf(input, "mask"), Settings{});
    EXPECT_TRUE(sameBits(readChannel(output, "G"), roundedThrough(expected.green, OIIO::TypeHalf)));
    EXPECT_TRUE(sameBits(readChannel(output, "Z"), roundedThrough(readChannel(input, "Z"), OIIO::TypeHalf)));
}

// A PNG and a separate mask image, the mask taken each of the three ways.
TEST(Apply, PngWithASeparateMaskImage) {
    TempFolder folder;
    const int w = 29, h = 17;
    // Rounds the noise down to whole 255ths, the steps an 8-bit channel can store: 0.5 becomes
    // 127/255. The file then holds the intended byte whichever way the writer rounds.
    const auto byteNoise = [](int seed) {
        return [seed](int x, int y) { return std::floor(noise(x, y, seed) * 255.0f) / 255.0f; };
    };
    writeTestImage(folder / "photo.png", w, h,
                   {{"R", OIIO::TypeUInt8, byteNoise(1)},
                    {"G", OIIO::TypeUInt8, byteNoise(2)},
                    {"B", OIIO::TypeUInt8, byteNoise(3)},
                    {"A", OIIO::TypeUInt8, byteNoise(4)}});
    // Marks x from 6 to 19 and y from 4 to 11, a block of 14 x 8 pixels. The values 0 and 1
    // survive both uint8 and half, so the three mask files below carry the same mask.
    const auto region = [](int x, int y) { return x > 5 && x < 20 && y > 3 && y < 12 ? 1.0f : 0.0f; };
    writeTestImage(folder / "grey.png", w, h, {{"Y", OIIO::TypeUInt8, region}});
    // The colours are black, so the region can be found in alpha alone; reading the luminance
    // would mark nothing.
    writeTestImage(folder / "matte.png", w, h,
                   {{"R", OIIO::TypeUInt8, [](int, int) { return 0.0f; }},
                    {"G", OIIO::TypeUInt8, [](int, int) { return 0.0f; }},
                    {"B", OIIO::TypeUInt8, [](int, int) { return 0.0f; }},
                    {"A", OIIO::TypeUInt8, region}});
    // R is black here as well, so the mask has to come from the named layer.
    writeTestImage(folder / "layers.exr", w, h,
                   {{"R", OIIO::TypeHalf, [](int, int) { return 0.0f; }},
                    {"matte.Y", OIIO::TypeHalf, region}});

    struct MaskCase {
        const char *file;
        std::vector<std::string> how;
    };
    // All rows must lead to one result, which is why expected is worked out once. The first row
    // leaves --mask-from out; the last two name the same channel by its layer and in full.
    const MaskCase cases[] = {
        {"grey.png", {}},
        {"grey.png", {"--mask-from", "luminance"}},
        {"matte.png", {"--mask-from", "alpha"}},
        {"layers.exr", {"--mask-from", "channel:matte"}},
        {"layers.exr", {"--mask-from", "channel:matte.Y"}},
    };
    // The photo has no mask channel, so R is named only to get the planes, and its values are
    // replaced below.
    host::FramePlanes input = planesOf(folder / "photo.png", "R");
    input.mask.clear();
    // Filled row by row with x running fastest, to line up with the colour planes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) input.mask.push_back(region(x, y));
    const Settings settings{4, 2, 0, 0.0};
    const host::FramePlanes expected = expectedOutput(input, settings);
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const std::string output = folder / ("out" + std::to_string(row) + ".png");
        std::vector<std::string> args = {"apply", folder / "photo.png", "-o", output, "--size", "4",
                                         "--type", "color", "--mask", folder / cases[row].file};
        args.insert(args.end(), cases[row].how.begin(), cases[row].how.end());
        const CommandResult result = runCommand(args);
        ASSERT_EQ(result.status, 0) << "row " << row << "\n" << describe(result);
        EXPECT_EQ(readSpec(output).channelformat(0), OIIO::TypeUInt8);
        EXPECT_TRUE(sameBits(readChannel(output, "R"), roundedThrough(expected.red, OIIO::TypeUInt8))) << row;
        EXPECT_TRUE(sameBits(readChannel(output, "A"), roundedThrough(expected.alpha, OIIO::TypeUInt8))) << row;
        // Guards against a mask that marks nothing, with which the photo would come out as it went
        // in.
        EXPECT_NE(readChannel(output, "R"), readChannel(folder / "photo.png", "R")) << row;
    }
}

TEST(Apply, MaskChannelNamesALayer) {
    TempFolder folder;
    const std::string input = folder / "layered.exr", output = folder / "out.exr";
    writeTestImage(input, width, height,
                   {{"R", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 1); }},
                    {"G", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 2); }},
                    {"B", OIIO::TypeFloat, [](int x, int y) { return noise(x, y, 3); }},
                    {"crypto.Y", OIIO::TypeFloat, maskValue}});
    // The layer holds the single channel crypto.Y, and the layer name alone has to find it. The
    // expected pass below names it in full.
    const CommandResult result = runCommand({"apply", input, "-o", output, "--mask-channel", "crypto"});
    ASSERT_EQ(result.status, 0) << describe(result);
    const host::FramePlanes expected = expectedOutput(planesOf(input, "crypto.Y"), Settings{});
    EXPECT_TRUE(sameBits(readChannel(output, "R"), expected.red));
}

// Three runs: the first takes flags and saves a scene, the second takes that scene without flags,
// and the third changes part of it by flags.
TEST(Apply, SavedSceneGivesTheSameOutputAndFlagsOverrideIt) {
    TempFolder folder;
    const std::string input = folder / "render.exr";
    writeRender(input);
    const std::vector<std::string> flags = {"--size", "5", "--type", "area", "--clip", "--alpha-threshold", "0.1"};
    std::vector<std::string> first = {"apply", input, "-o", folder / "flags.exr", "--save-scene", folder / "s.pxs"};
    first.insert(first.end(), flags.begin(), flags.end());
    CommandResult result = runCommand(first);
    ASSERT_EQ(result.status, 0) << describe(result);

    // The scene holds what the instance saved, the threshold as a float.
    const host::Scene scene = host::readSceneFile(folder / "s.pxs");
    // The checks below index the blocks, so a wrong count must end the test first. They follow the
    // order header, size, type, clip and threshold.
    ASSERT_EQ(scene.blocks.size(), 5u);
    EXPECT_EQ(scene.blocks[0].id, host::blockId("HED1"));
    EXPECT_EQ(scene.blocks[1].values[0].integer, 5);
    EXPECT_EQ(scene.blocks[2].values[0].integer, 1);
    EXPECT_EQ(scene.blocks[3].values[0].integer, 1);
    EXPECT_EQ(scene.blocks[4].values[0].real, 0.1f);

    result = runCommand({"apply", input, "-o", folder / "scene.exr", "--scene", folder / "s.pxs"});
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_TRUE(sameBits(readChannel(folder / "scene.exr", "R"), readChannel(folder / "flags.exr", "R")));
    EXPECT_TRUE(sameBits(readChannel(folder / "scene.exr", "A"), readChannel(folder / "flags.exr", "A")));

    // Size goes from 5 to 3 and clip from 1 to 0, while type 1 and the threshold still come from
    // the scene. That gives the settings expected below, with the threshold as the float that was
    // saved.
    result = runCommand({"apply", input, "-o", folder / "override.exr", "--scene", folder / "s.pxs",
                         "--size", "3", "--no-clip"});
    ASSERT_EQ(result.status, 0) << describe(result);
    const host::FramePlanes expected =
        expectedOutput(planesOf(input, "mask"), Settings{3, 1, 0, double(0.1f)});
    EXPECT_TRUE(sameBits(readChannel(folder / "override.exr", "R"), expected.red));
}

// The load reads five blocks of the filter's IDs and no more, so a flag is
// read whatever the scene repeats and however many blocks it holds.
TEST(Apply, FlagsAreReadWhateverTheSceneRepeats) {
    TempFolder folder;
    const std::string input = folder / "render.exr";
    writeRender(input);
    // In the first row SIZE 4 and 16 are both among the five blocks, and the later one wins. In
    // the others the two TYPE blocks use up the place of SIZE 9, which comes sixth: with a flag
    // the size is 3, without one it stays at the default 8, never 9.
    const struct Case {
        const char *blocks;
        std::vector<std::string> flags;
        int32_t size, type;
    } cases[] = {
        {"HED1 { 0 } SIZE { 4 } SIZE { 16 } CLIP { 0 } ALPA { 0 }", {"--type", "area"}, 16, 1},
        {"HED1 { 0 } TYPE { 2 } TYPE { 5 } CLIP { 0 } ALPA { 0 } SIZE { 9 }", {"--size", "3"}, 3, 5},
        {"HED1 { 0 } TYPE { 2 } TYPE { 5 } CLIP { 0 } ALPA { 0 } SIZE { 9 }", {}, 8, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocks);
        // The unnamed stream closes at the end of this statement, so the scene is on disk before
        // the command starts.
        std::ofstream(folder / "given.pxs") << "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\n"
                                            << c.blocks << "\nend\n";
        std::vector<std::string> args = {"apply", input, "-o", folder / "out.exr", "--scene", folder / "given.pxs",
                                         "--save-scene", folder / "saved.pxs"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CommandResult result = runCommand(args);
        ASSERT_EQ(result.status, 0) << describe(result);
        // The saved scene shows the values the filter ended up with, which pixels would show only
        // indirectly.
        const host::Scene saved = host::readSceneFile(folder / "saved.pxs");
        EXPECT_EQ(saved.integer(host::blockId("SIZE")), c.size);
        EXPECT_EQ(saved.integer(host::blockId("TYPE")), c.type);
    }
}

}  // namespace
}  // namespace pixamo::cli::testing
