// Untouched pixels keep their samples bit for bit whatever the channel's
// type: the command compares what the plug-in wrote with the float it was
// given, pixel by pixel, and stores only what changed.
#include "tests/cli/cli_fixture.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pixamo::cli::testing {
namespace {

// Every sample array in these tests holds 30 * 20 = 600 entries, and the mask rectangle must stay
// inside the frame with unmarked pixels around it.
constexpr int width = 30, height = 20;
// Shared by the reference pass and the command line. apply() hands over just pixelSize, so the
// comparison relies on the other fields matching what the command uses when no further flag is
// given.
const pixamo::testing::Settings settings{5, 0, 0, 0.0};

// Marks x 8 to 16 and y 4 to 11, upper bounds excluded: 9 * 8 = 72 of the 600 pixels. 0 and 1 are
// exact in half, so storing the mask as half does not alter it.
float maskValue(int x, int y) { return x >= 8 && x < 17 && y >= 4 && y < 12 ? 1.0f : 0.0f; }

// Words that float cannot hold: above 2^24, odd.
uint32_t wideWord(int x, int y, int seed) {
    // The base is odd and the added term even, so every word is odd. Noise of 0.5 gives 0x80000001
    // + 1000000000 = 3147483649; floats of that magnitude lie 256 apart, so a trip through float
    // would return 3147483648.
    return 0x80000001u + static_cast<uint32_t>(noise(x, y, seed) * 1.0e9f) * 2u;
}

// Doubles whose low bits float drops.
double fineReal(int x, int y, int seed) { return noise(x, y, seed) + 1.0e-12 * (x * 31 + y + 1); }

// The pixels the module's pass leaves as it got them, in every plane.
std::vector<bool> untouchedPixels(const std::string &path, const std::string &maskPath) {
    // Whatever mask planesOf sets is replaced on the next statement, because the mask may live in
    // another file than the colour.
    host::FramePlanes input = planesOf(path, "R");
    input.mask = readChannel(maskPath, "mask");
    const host::FramePlanes output = pixamo::testing::runPass(settings, input).output;
    std::vector<bool> untouched(input.pixelCount());
    for (std::size_t i = 0; i < untouched.size(); ++i) {
        bool same = true;
        // A pixel counts as untouched only if all four planes agree, so a change in one plane
        // excludes it for the others too. Comparing bytes tells 0.0 from -0.0 and lets identical
        // NaNs match, which == would not.
        for (const int32_t code : {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA})
            same = same && std::memcmp(&(*input.plane(code))[i], &(*output.plane(code))[i], sizeof(float)) == 0;
        untouched[i] = same;
    }
    return untouched;
}

// Decides from a reference pass on float planes which pixels had to stay, then checks those pixels
// in the two files in their stored type. maskPath may equal input when the mask is a channel of
// the same file.
void expectUntouchedExact(const std::string &input, const std::string &maskPath, const std::string &output,
                          const std::vector<std::string> &channels) {
    const std::vector<bool> untouched = untouchedPixels(input, maskPath);
    const auto kept = static_cast<std::size_t>(std::count(untouched.begin(), untouched.end(), true));
    // Both bounds keep the check from passing emptily: with no untouched pixel nothing would be
    // compared, and with all untouched the pass would have done nothing.
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, untouched.size()) << "the mask marks pixels";
    for (const std::string &name : channels) {
        // Raw stored bytes are compared, since reading both files as float would round away the
        // very differences looked for.
        const std::vector<std::byte> before = readNativeChannel(input, name), after = readNativeChannel(output, name);
        ASSERT_EQ(before.size(), after.size()) << name;
        // Bytes per sample, found from the data so that one loop serves every type: 2400 / 600 = 4
        // for uint32, 1200 / 600 = 2 for half, 4800 / 600 = 8 for double.
        const std::size_t size = before.size() / untouched.size();
        std::size_t differing = 0;
        for (std::size_t i = 0; i < untouched.size(); ++i)
            if (untouched[i]) differing += std::memcmp(&before[i * size], &after[i * size], size) != 0;
        EXPECT_EQ(differing, 0u) << name << ": untouched pixels whose samples changed";
    }
}

std::vector<std::string> apply(const std::string &in, const std::string &out) {
    return {"apply", in, "-o", out, "--size", std::to_string(settings.pixelSize)};
}

TEST(ExactSamples, Uint32ExrColourKeepsEveryUntouchedWord) {
    TempFolder folder;
    // The float generator is null for R, G and B because it could not deliver these words; the
    // integer one takes its place. Alpha is half, so the file mixes sample types.
    writeTestImage(folder / "ids.exr", width, height,
                   {{"R", OIIO::TypeUInt32, nullptr, [](int x, int y) { return wideWord(x, y, 1); }},
                    {"G", OIIO::TypeUInt32, nullptr, [](int x, int y) { return wideWord(x, y, 2); }},
                    {"B", OIIO::TypeUInt32, nullptr, [](int x, int y) { return wideWord(x, y, 3); }},
                    {"A", OIIO::TypeHalf, [](int x, int y) { return noise(x, y, 4); }},
                    {"mask", OIIO::TypeHalf, maskValue}});
    const CommandResult result = runCommand(apply("ids.exr", "out.exr"), folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    expectUntouchedExact(folder / "ids.exr", folder / "ids.exr", folder / "out.exr", {"R", "G", "B", "A"});
}

// The offset in fineReal runs from 1e-12 at the origin to 9.19e-10 at the last pixel, while floats
// just above 0.5 lie about 6e-8 apart, so going through float loses it.
TEST(ExactSamples, DoubleTiffKeepsEveryUntouchedSample) {
    TempFolder folder;
    writeTestImage(folder / "fine.tif", width, height,
                   {{"R", OIIO::TypeDesc(OIIO::TypeDesc::DOUBLE), nullptr, nullptr, [](int x, int y) { return fineReal(x, y, 1); }},
                    {"G", OIIO::TypeDesc(OIIO::TypeDesc::DOUBLE), nullptr, nullptr, [](int x, int y) { return fineReal(x, y, 2); }},
                    {"B", OIIO::TypeDesc(OIIO::TypeDesc::DOUBLE), nullptr, nullptr, [](int x, int y) { return fineReal(x, y, 3); }},
                    {"A", OIIO::TypeDesc(OIIO::TypeDesc::DOUBLE), nullptr, nullptr, [](int x, int y) { return fineReal(x, y, 4); }}});
    // TIFF names no channel beyond R, G, B, A: the mask comes from a file.
    writeTestImage(folder / "matte.exr", width, height, {{"mask", OIIO::TypeHalf, maskValue}});
    // Guards the premise: had the writer stored float, the low bits would be gone before the
    // command ran.
    ASSERT_EQ(readSpec(folder / "fine.tif").channelformat(0), OIIO::TypeDesc(OIIO::TypeDesc::DOUBLE));
    std::vector<std::string> args = apply("fine.tif", "out.tif");
    args.insert(args.end(), {"--mask", "matte.exr", "--mask-from", "channel:mask"});
    const CommandResult result = runCommand(args, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    expectUntouchedExact(folder / "fine.tif", folder / "matte.exr", folder / "out.tif", {"R", "G", "B", "A"});
}

TEST(ExactSamples, CmykTiffsAreRefusedNotConverted) {
    TempFolder folder;
    writeTestImage(folder / "print.tif", width, height,
                   {{"R", OIIO::TypeUInt8, [](int x, int y) { return noise(x, y, 1); }},
                    {"G", OIIO::TypeUInt8, [](int x, int y) { return noise(x, y, 2); }},
                    {"B", OIIO::TypeUInt8, [](int x, int y) { return noise(x, y, 3); }}},
                   {{"tiff:ColorSpace", "CMYK"}});
    ASSERT_EQ(readSpec(folder / "print.tif").get_int_attribute("tiff:PhotometricInterpretation"), 5);
    // Naming an existing channel as the mask keeps a missing mask from being the reason for the
    // refusal.
    const CommandResult result = runCommand({"apply", "print.tif", "-o", "out.tif", "--mask-channel", "R"},
                                            folder.path().string());
    EXPECT_EQ(result.status, 1);
    // Compares the whole error output, so an additional warning fails the test as well.
    EXPECT_EQ(result.err, "pixamo: print.tif: a CMYK TIFF: only RGB and grey TIFFs are filtered, never converted "
                          "to RGB and back\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tif"));
}

}  // namespace
}  // namespace pixamo::cli::testing
