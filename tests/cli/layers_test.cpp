// --layers: which colour layers of which parts go through the filter, each
// in its own pass with the same mask; Cryptomatte and the mask's own layer
// never; and a note naming every colour layer left as it was.
#include "tests/cli/cli_fixture.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

namespace pixamo::cli::testing {
namespace {

// Neither side is a multiple of the size 6 used below: 29 = 4 * 6 + 5 and 21 = 3 * 6 + 3.
constexpr int width = 29, height = 21;
// The expected planes and the command line both draw on this, so a changed pixelSize reaches both;
// the other fields are not passed as flags.
const pixamo::testing::Settings settings{6, 0, 0, 0.0};

// Marks x 7 to 21 and y 3 to 14, 15 * 12 = 180 of the 609 pixels, leaving a border on every side.
float maskValue(int x, int y) { return x >= 7 && x < 22 && y >= 3 && y < 15 ? 1.0f : 0.0f; }

// The generator captures seed by value because it is called after this function has returned.
TestChannel noiseChannel(const std::string &name, int seed, OIIO::TypeDesc type = OIIO::TypeFloat) {
    return {name, type, [seed](int x, int y) { return noise(x, y, seed); }};
}

// Main RGBA and mask, two AOVs (OpenEXR keeps channels in name order) (one with alpha), a Cryptomatte of two
// ranks with its preview, a matte layer and a depth channel.
void writeLayered(const std::string &path, const std::string &cryptoKey = "cryptomatte/f834d0a/name") {
    // The main layer and the mask are float while every other channel is half, so expected values
    // for the other layers must be rounded before comparing.
    std::vector<TestChannel> channels = {noiseChannel("R", 1), noiseChannel("G", 2), noiseChannel("B", 3),
                                         noiseChannel("A", 4), {"mask", OIIO::TypeFloat, maskValue}};
    // Each channel gets its own seed, from 10 for diffuse.R to 31 for Z, clear of the main layer's
    // 1 to 4. A pass that mixed up channels or layers would therefore show in the values.
    int seed = 10;
    for (const char *name : {"diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B",
                             "specular.A", "crypto.R", "crypto.G", "crypto.B", "crypto00.R", "crypto00.G",
                             "crypto00.B", "crypto00.A", "crypto01.R", "crypto01.G", "crypto01.B", "crypto01.A",
                             "matte.R", "matte.G", "matte.B", "Z"})
        channels.push_back(noiseChannel(name, seed++, OIIO::TypeHalf));
    // The name entry's value, crypto, is what ties the header to the crypto, crypto00 and crypto01
    // channels. Only this key varies with cryptoKey; the hash entry keeps its spelling.
    writeTestImage(path, width, height, channels, {{cryptoKey, "crypto"}, {"cryptomatte/f834d0a/hash", "MurmurHash3_32"}});
}

// The planes the host hands the plug-in for one layer ("" for the main one).
host::FramePlanes layerPlanes(const std::string &path, const std::string &layer, const std::string &mask = "mask") {
    // The main layer's channels have no prefix, while "diffuse" leads to "diffuse.R" and so on.
    const std::string prefix = layer.empty() ? "" : layer + ".";
    host::FramePlanes planes;
    planes.width = width;
    planes.height = height;
    planes.red = readChannel(path, prefix + "R");
    planes.green = readChannel(path, prefix + "G");
    planes.blue = readChannel(path, prefix + "B");
    // A layer without alpha, such as diffuse or matte, gets an opaque plane of ones. pixelCount()
    // depends on the width and height set above, so those assignments have to come first.
    planes.alpha = readSpec(path).channelindex(prefix + "A") >= 0 ? readChannel(path, prefix + "A")
                                                                   : std::vector<float>(planes.pixelCount(), 1.0f);
    // The mask is read by its full channel name, without the layer prefix, so every layer shares
    // the same one.
    planes.mask = readChannel(path, mask);
    return planes;
}

// Runs the reference pass on the input's layer and compares its red plane with the one written.
// Works for a layer masked by the channel "mask", the default of layerPlanes.
void expectFiltered(const std::string &input, const std::string &output, const std::string &layer) {
    const host::FramePlanes expected = pixamo::testing::runPass(settings, layerPlanes(input, layer)).output;
    const host::FramePlanes written = layerPlanes(output, layer);
    // The pass yields floats but the file may hold half, so the expected values take the same
    // rounding as the stored channel before the exact comparison. The type is looked up from the
    // output's own red channel.
    const std::vector<float> rounded = roundedThrough(expected.red, readSpec(output).channelformat(
                                                                         readSpec(output).channelindex(
                                                                             (layer.empty() ? "" : layer + ".") + "R")));
    EXPECT_EQ(written.red, rounded) << layer;
    // Without this, a pass that changed nothing would satisfy the comparison above.
    EXPECT_NE(written.red, layerPlanes(input, layer).red) << layer << ": the mask marks pixels";
}

// Compares samples in their stored type, so a conversion there and back that altered a bit would
// be noticed.
void expectUntouched(const std::string &input, const std::string &output, const std::vector<std::string> &channels) {
    for (const std::string &name : channels)
        EXPECT_EQ(readNativeChannel(output, name), readNativeChannel(input, name)) << name;
}

// Covers the preview and both ranks with a few channels each, plus the mask and the depth, which
// no choice of layers may change.
const std::vector<std::string> cryptoChannels = {"crypto.R",   "crypto.G",   "crypto.B",   "crypto00.R",
                                                 "crypto00.A", "crypto01.G", "crypto01.A", "mask", "Z"};

std::vector<std::string> flags(const std::vector<std::string> &extra) {
    std::vector<std::string> args = {"apply", "in.exr", "-o", "out.exr", "--size", std::to_string(settings.pixelSize)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Each test gets a fresh folder with its own in.exr. Repeated runs within one test write the same
// out.exr, so results must be checked before the next run.
class Layers : public ::testing::Test {
protected:
    void SetUp() override { writeLayered(folder / "in.exr"); }
    CommandResult run(const std::vector<std::string> &extra) { return runCommand(flags(extra), folder.path().string()); }
    TempFolder folder;
};

TEST_F(Layers, MainFiltersTheMainLayerAndNamesTheOthersOnce) {
    // No flag and an explicit main must behave alike, down to the note.
    for (const std::vector<std::string> &extra : {std::vector<std::string>{}, {"--layers", "main"}}) {
        const CommandResult result = run(extra);
        ASSERT_EQ(result.status, 0) << describe(result);
        // The whole error output is compared, so a repeated note fails. The names are in
        // alphabetical order, and the Cryptomatte, mask and depth channels are not among them.
        EXPECT_EQ(result.err, "pixamo: note: colour layers left unfiltered: diffuse, matte, specular "
                              "(filter them with --layers all or --layers LIST)\n");
        expectFiltered(folder / "in.exr", folder / "out.exr", "");
        expectUntouched(folder / "in.exr", folder / "out.exr",
                        {"diffuse.R", "diffuse.B", "specular.G", "specular.A", "matte.R"});
        expectUntouched(folder / "in.exr", folder / "out.exr", cryptoChannels);
    }
}

// Giving a layer name as the mask channel selects its first channel, matte.R, and takes the whole
// matte layer out of the filtering. No colour layer is then left to mention, so the error output
// is empty.
TEST_F(Layers, AllFiltersEveryColourLayerButCryptomatteAndTheMasks) {
    const CommandResult result = run({"--layers", "all", "--mask-channel", "matte"});
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    // Each layer's pass has the matte's first channel as its mask.
    for (const std::string layer : {"", "diffuse", "specular"}) {
        // Blue and alpha are checked here, where expectFiltered looks at red. The rounding type
        // follows writeLayered: float for the main layer, half for the others. For diffuse, which
        // stores no alpha, both sides of the alpha check are ones.
        const host::FramePlanes expected =
            pixamo::testing::runPass(settings, layerPlanes(folder / "in.exr", layer, "matte.R")).output;
        EXPECT_EQ(layerPlanes(folder / "out.exr", layer, "matte.R").blue,
                  roundedThrough(expected.blue, layer.empty() ? OIIO::TypeFloat : OIIO::TypeHalf))
            << layer;
        EXPECT_EQ(layerPlanes(folder / "out.exr", layer, "matte.R").alpha,
                  roundedThrough(expected.alpha, layer.empty() ? OIIO::TypeFloat : OIIO::TypeHalf))
            << layer;
    }
    // The channel named "mask" is in this list too: it is not the mask in this run, yet it must
    // still come through unchanged.
    expectUntouched(folder / "in.exr", folder / "out.exr", cryptoChannels);
    expectUntouched(folder / "in.exr", folder / "out.exr", {"matte.R", "matte.G", "matte.B"});
}

TEST_F(Layers, AListFiltersTheLayersItNames) {
    // The list puts main last, so its position carries no meaning; named explicitly, main is
    // filtered along with diffuse.
    const CommandResult result = run({"--layers", "diffuse,main"});
    ASSERT_EQ(result.status, 0) << describe(result);
    // The note shrinks to what the list left out: diffuse is gone from it, matte and specular
    // remain.
    EXPECT_EQ(result.err, "pixamo: note: colour layers left unfiltered: matte, specular "
                          "(filter them with --layers all or --layers LIST)\n");
    expectFiltered(folder / "in.exr", folder / "out.exr", "");
    expectFiltered(folder / "in.exr", folder / "out.exr", "diffuse");
    expectUntouched(folder / "in.exr", folder / "out.exr", {"specular.R", "specular.A"});
}

TEST_F(Layers, CryptomatteIsKnownByItsHeaderWithOrWithoutThePrefix) {
    // Replaces the file SetUp wrote with one whose name entry carries the exr/ prefix; the
    // channels are the same.
    writeLayered(folder / "in.exr", "exr/cryptomatte/f834d0a/name");
    const CommandResult result = run({"--layers", "all"});
    ASSERT_EQ(result.status, 0) << describe(result);
    expectUntouched(folder / "in.exr", folder / "out.exr", cryptoChannels);
    // Here matte is an ordinary colour layer and is filtered, since the mask is the channel "mask"
    // rather than one of its own.
    expectFiltered(folder / "in.exr", folder / "out.exr", "matte");
    // Listed by name, it is not a colour layer.
    const CommandResult listed = run({"--layers", "crypto"});
    // A well-formed name that the file does not offer ends with status 1, whereas a malformed list
    // ends with 2, as the next test shows. The message lists main first and the rest
    // alphabetically.
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "pixamo: in.exr: no colour layer \"crypto\"; colour layers: main, diffuse, matte, specular\n");
}

TEST_F(Layers, BadChoicesAreRefused) {
    // An empty name is refused wherever it arises: as the whole value, between two commas, or on
    // both sides of a lone comma.
    for (const std::string text : {"", "diffuse,,specular", ","}) {
        const CommandResult result = run({"--layers", text});
        EXPECT_EQ(result.status, 2) << text;
        // Just the first error line is pinned down; the command may print more after it.
        EXPECT_EQ(result.errorLines().at(0), "pixamo: --layers: \"" + text +
                                                 "\": empty layer name; give main, all or a list such as "
                                                 "diffuse,specular or part/layer");
    }
}

// Parts beauty (with the mask), diffuse (its own R, G, B), and a
// Cryptomatte part; every part's channels hold noise.
void writeParts(const std::string &path) {
    // The channel counts must agree with the name lists below, as the pixel buffer is sized from
    // nchannels.
    OIIO::ImageSpec beauty(width, height, 5, OIIO::TypeFloat), diffuse(width, height, 3, OIIO::TypeFloat),
        crypto(width, height, 4, OIIO::TypeFloat);
    beauty.channelnames = {"R", "G", "B", "A", "mask"};
    beauty.alpha_channel = 3;
    beauty.attribute("name", "beauty");
    diffuse.channelnames = {"R", "G", "B"};
    diffuse.attribute("name", "diffuse");
    crypto.channelnames = {"cm00.R", "cm00.G", "cm00.B", "cm00.A"};
    crypto.attribute("name", "cm");
    // The value cm marks the channels cm00.R to cm00.A as Cryptomatte data, so this part must come
    // through unfiltered.
    crypto.attribute("cryptomatte/0a1b2c3/name", "cm");
    const OIIO::ImageSpec specs[] = {beauty, diffuse, crypto};
    std::unique_ptr<OIIO::ImageOutput> file = OIIO::ImageOutput::create(path);
    // All three headers are declared at the first open, because a multi-part OpenEXR file stores
    // them ahead of any pixels.
    ASSERT_TRUE(file->open(path, 3, specs)) << file->geterror();
    for (int part = 0; part < 3; ++part) {
        const OIIO::ImageSpec &spec = specs[part];
        // The first open already stands at part 0. Each later part is reached by appending, in the
        // order in which the specs were declared.
        if (part > 0) {
            ASSERT_TRUE(file->open(path, spec, OIIO::ImageOutput::AppendSubimage)) << file->geterror();
        }
        // Samples are interleaved, channel varying fastest, then x, then y, which is the
        // contiguous layout write_image takes by default. Seeds are part * 10 + c, so diffuse's G
        // uses 11 and no two noise channels are alike.
        std::vector<float> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < spec.nchannels; ++c)
                    pixels.push_back(part == 0 && c == 4 ? maskValue(x, y) : noise(x, y, part * 10 + c));
        ASSERT_TRUE(file->write_image(OIIO::TypeFloat, pixels.data()));
    }
    ASSERT_TRUE(file->close());
}

TEST(LayerParts, EveryPartsColourIsFilteredWithTheSameMask) {
    TempFolder folder;
    writeParts(folder / "in.exr");
    // Without --layers just the beauty part's main layer is filtered, and the diffuse part is
    // named in the note by its part name, since its channels carry no prefix.
    const CommandResult main = runCommand(flags({}), folder.path().string());
    ASSERT_EQ(main.status, 0) << describe(main);
    EXPECT_EQ(main.err, "pixamo: note: colour layers left unfiltered: diffuse "
                        "(filter them with --layers all or --layers LIST)\n");
    // Three spellings that all include the diffuse part; they differ in whether the beauty part
    // goes through as well.
    for (const std::string &which : {std::string("all"), std::string("diffuse"), std::string("main,diffuse")}) {
        const CommandResult result = runCommand(flags({"--layers", which}), folder.path().string());
        ASSERT_EQ(result.status, 0) << describe(result);
        // Built by hand because the colour and the mask come from different parts: R, G and B from
        // part 1, the mask from part 0. The part has no alpha, so it is filled with ones.
        host::FramePlanes diffuse(width, height);
        diffuse.red = partChannel(folder / "in.exr", 1, "R");
        diffuse.green = partChannel(folder / "in.exr", 1, "G");
        diffuse.blue = partChannel(folder / "in.exr", 1, "B");
        diffuse.alpha.assign(diffuse.pixelCount(), 1.0f);
        diffuse.mask = partChannel(folder / "in.exr", 0, "mask");
        const host::FramePlanes expected = pixamo::testing::runPass(settings, diffuse).output;
        // No rounding is needed, as this part is stored as float.
        EXPECT_EQ(partChannel(folder / "out.exr", 1, "G"), expected.green) << which;
        for (const char *name : {"cm00.R", "cm00.A"})
            EXPECT_EQ(partChannel(folder / "out.exr", 2, name), partChannel(folder / "in.exr", 2, name)) << name;
        // Beauty's red must be unchanged exactly when diffuse alone was chosen; for all and
        // main,diffuse it must differ. One equality covers both directions.
        EXPECT_EQ(partChannel(folder / "out.exr", 0, "R") == partChannel(folder / "in.exr", 0, "R"),
                  which == "diffuse")
            << which;
    }
}

// Luminance beside R, G and B, or chroma beside Y, is the same picture, and
// no pass filters it: such a frame is refused with the command that leaves
// the channels out, unless the channel is the mask or no layer of the
// picture is filtered at all.
TEST(PictureChannels, LuminanceOrChromaBesideTheMainLayerStopsTheFrame) {
    // One frame to build, the flags to run it with and the outcome expected; the channel names
    // decide whether a conflict exists.
    struct Case {
        std::vector<std::string> channels;
        std::vector<std::string> flags;
        std::string error;  // empty: the frame goes through
    };
    // The first two frames are refused, and the suggested oiiotool command keeps the mask. The
    // other three pass: Y with alpha is itself the main picture, Y is the mask, or just diffuse is
    // filtered so the main picture stays whole.
    const std::vector<Case> cases = {
        {{"R", "G", "B", "Y", "mask"}, {},
         "pixamo: in.exr: channel Y holds the picture's luminance beside R, G and B and would be written "
         "unfiltered; leave it out first (oiiotool in.exr --ch R,G,B,mask -o OUT)"},
        {{"Y", "RY", "BY", "mask"}, {},
         "pixamo: in.exr: channels BY, RY hold the picture's colour beside Y and would be written unfiltered; "
         "convert the frames to R, G, B or leave them out first (oiiotool in.exr --ch Y,mask -o OUT)"},
        {{"Y", "A", "mask"}, {}, ""},
        {{"R", "G", "B", "Y"}, {"--mask-channel", "Y"}, ""},
        {{"R", "G", "B", "Y", "mask", "diffuse.R", "diffuse.G", "diffuse.B"}, {"--layers", "diffuse"}, ""},
    };
    for (const Case &c : cases) {
        TempFolder folder;
        std::vector<TestChannel> channels;
        // The seed is the number of channels added so far plus one, so the first channel uses 1
        // and no two noise channels are equal.
        for (const std::string &name : c.channels)
            channels.push_back(name == "mask" ? TestChannel{name, OIIO::TypeFloat, maskValue}
                                              : noiseChannel(name, static_cast<int>(channels.size()) + 1));
        writeTestImage(folder / "in.exr", width, height, channels);
        std::vector<std::string> args = {"apply", "in.exr", "-o", "out.exr", "--size", "6"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CommandResult result = runCommand(args, folder.path().string());
        // Labels a failure by first and last channel, such as R..mask for the first case.
        const std::string what = c.channels.front() + ".." + c.channels.back();
        // For a frame that goes through just the status is checked, so notes about unfiltered
        // layers may still appear.
        if (c.error.empty()) {
            EXPECT_EQ(result.status, 0) << what << "\n" << describe(result);
            continue;
        }
        EXPECT_EQ(result.status, 1) << what;
        // Compares the complete list of error lines, so the refusal has to be the one line
        // printed.
        EXPECT_EQ(result.errorLines(), std::vector<std::string>{c.error}) << what;
        // The refusal must leave no output behind, not even a partial file.
        EXPECT_FALSE(std::filesystem::exists(folder / "out.exr")) << what;
    }
}

}  // namespace
}  // namespace pixamo::cli::testing
