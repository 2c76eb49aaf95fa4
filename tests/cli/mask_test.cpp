// apply with the mask sources and steps: Cryptomatte by name and wildcard
// over a sequence, grown by a disk and held over frames, the same with any
// number of workers; sources uniting; --require-mask; info FILE.
#include "tests/cli/cryptomatte_render.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

// Draws a five-frame Cryptomatte sequence from one formula, runs the command on it and compares
// the written frames with the module's own pass. ranksAt is the single description of the scene:
// SetUp writes it to the EXR files, and expectedMask reads it again by brute force to get the mask
// without the command's help. apply runs the command inside the temporary folder; expectMasked
// then puts such a mask on the input planes and requires equal floats in R and G. Further runs
// within a test write under another stem, so that the first run's frames stay for comparison.
constexpr int width = 20, height = 12;
// ranksAt picks names by position, so the order matters. The third holds quotes, a comma and a
// space to try the quoting in the manifest and on the command line.
const std::vector<std::string> objects = {"actor_01", "actor_02", "set/prop \"crate\", 2"};

// actor_01 moves right two pixels a frame, with a half-covered left edge,
// over the prop, which fills the bottom rows; it is lost in frame 3, as a
// broken render would lose it. actor_02 stands at the right in frame 5 only.
std::vector<std::pair<std::string, float>> ranksAt(int frame, int x, int y) {
    std::vector<std::pair<std::string, float>> ranks;
    const int left = 2 * frame;
    // In frame 2 left is 4, so the actor covers columns 4 to 6 of rows 3 to 6.
    const bool actor = frame != 3 && y >= 3 && y < 7 && x >= left && x < left + 3;
    const bool prop = y >= 6;
    // Row 6 is the one row both objects share. Their coverages add up to 1 there: 0.5 and 0.5 on
    // the left edge, 0.7 and 0.3 elsewhere.
    if (actor && prop) ranks = {{objects[0], x == left ? 0.5f : 0.7f}, {objects[2], x == left ? 0.5f : 0.3f}};
    else if (actor) ranks = {{objects[0], x == left ? 0.5f : 1.0f}};
    else if (prop) ranks = {{objects[2], 1.0f}};
    // Neither actor_01 nor the prop reaches this pixel, so a mark here can only come from
    // actor_02.
    if (frame == 5 && x == 18 && y == 1) ranks.push_back({objects[1], 0.25f});
    return ranks;
}

// Four padded digits match the #### of the patterns: frame 3 of shot is shot.0003.exr.
std::string frameName(const char *stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.exr", stem, frame);
    return name;
}

std::string fileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the command must mark: the objects whose names start with prefix,
// where they have coverage, grown by the disk of the radius, united over the
// frames within hold of it (1 to 5 exist).
std::vector<float> expectedMask(int frame, int grow, int hold, const std::string &prefix = "actor_") {
    std::vector<float> mask(width * height, 0.0f);
    // The window is cut to the frames that exist: with a hold of 1, frame 1 unites 1 and 2, and
    // frame 5 unites 4 and 5.
    for (int other = std::max(1, frame - hold); other <= std::min(5, frame + hold); ++other)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int v = 0; v < height; ++v)
                    for (int u = 0; u < width; ++u) {
                        float actor = 0.0f;
                        for (const auto &[name, coverage] : ranksAt(other, u, v))
                            if (name.rfind(prefix, 0) == 0) actor += coverage;
                        // Whole-number squared distances, limit included: a grow of 2 reaches an
                        // offset of (2, 0), as 4 <= 4, but not (2, 1), which gives 5. A grow of 0
                        // leaves just the pixel itself.
                        if (actor != 0.0f && (u - x) * (u - x) + (v - y) * (v - y) <= grow * grow)
                            mask[y * width + x] = 1.0f;
                    }
    return mask;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and the
// five unfiltered frames.
class Masks : public ::testing::Test {
protected:
    void SetUp() override {
        for (int frame = 1; frame <= 5; ++frame)
            writeCryptoRender(folder / frameName("shot", frame),
                              {width, height, [frame](int x, int y) { return ranksAt(frame, x, y); }, objects,
                               {}, OIIO::TypeFloat, frame * 10});
    }

    // Gives no mask source itself; the tests pass theirs in extra. The size and type here must
    // agree with the Settings in expectMasked, or the comparison fails for reasons that have
    // nothing to do with masks.
    CommandResult apply(std::vector<std::string> extra, const std::string &output = "out.####.exr") {
        std::vector<std::string> args = {"apply", "shot.####.exr", "-o", output, "--size", "2",
                                         "--type", "area", "--progress", "none"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runCommand(args, folder.path().string());
    }

    void expectMasked(int frame, const std::vector<float> &mask, const std::string &stem = "out") {
        host::FramePlanes input = planesOf(folder / frameName("shot", frame), "R");
        // Replaces the mask planesOf filled in, so that the expected result rests on the mask the
        // test worked out.
        input.mask = mask;
        const host::FramePlanes expected =
            pixamo::testing::runPass(pixamo::testing::Settings{2, 1, 0, 0.0}, input).output;
        EXPECT_EQ(readChannel(folder / frameName(stem.c_str(), frame), "R"), expected.red) << frame;
        EXPECT_EQ(readChannel(folder / frameName(stem.c_str(), frame), "G"), expected.green) << frame;
    }

    TempFolder folder;
};

// The wildcard takes both actors and leaves the prop. Frame 3 has no actor of its own, so its
// marks must be held over from frames 2 and 4; actor_02, seen in frame 5 alone, must also mark
// frame 4.
TEST_F(Masks, CryptomatteByWildcardGrownAndHeldOverTheSequence) {
    const std::vector<std::string> line = {"--mask-crypto", "CryptoObject:actor_*", "--grow", "2", "--hold", "1"};
    std::vector<std::string> single = line, several = line;
    single.insert(single.end(), {"--threads", "1"});
    several.insert(several.end(), {"--threads", "4"});
    CommandResult result = apply(single);
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame = 1; frame <= 5; ++frame) expectMasked(frame, expectedMask(frame, 2, 1));

    // Compared byte for byte with the single-threaded files, so headers and compressed data must
    // agree as well as pixels.
    result = apply(several, "par.####.exr");
    ASSERT_EQ(result.status, 0) << describe(result);
    for (int frame = 1; frame <= 5; ++frame)
        EXPECT_EQ(fileText(folder / frameName("par", frame)), fileText(folder / frameName("out", frame))) << frame;

    // Frames left out by --frames still lend their marks.
    std::vector<std::string> part = several;
    // Frame 3 is the telling choice: with no actor in it, it matches the full run only if frames 2
    // and 4 are read for their marks.
    part.insert(part.end(), {"--frames", "3"});
    result = apply(part, "one.####.exr");
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(fileText(folder / frameName("one", 3)), fileText(folder / frameName("out", 3)));
}

TEST_F(Masks, LostFrameWithoutHoldAndRequireMask) {
    CommandResult result = apply({"--mask-crypto", "actor_01", "--threads", "2"});
    ASSERT_EQ(result.status, 0) << describe(result);
    // With no hold the mask of frame 3 is all zero, and the run still succeeds and writes that
    // frame.
    for (int frame = 1; frame <= 5; ++frame) expectMasked(frame, expectedMask(frame, 0, 0, "actor_01"));

    // The same empty mask now fails frame 3 alone: the exit status is 1, its output is missing,
    // and frame 4 after it is still written.
    result = apply({"--mask-crypto", "actor_01", "--require-mask", "--threads", "2"}, "req.####.exr");
    EXPECT_EQ(result.status, 1) << describe(result);
    const std::vector<std::string> lines = result.errorLines();
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], "pixamo: frame 3: shot.0003.exr: the mask marks no pixel (--require-mask)");
    EXPECT_EQ(lines[1], "pixamo: 1 of 5 frames failed: 3");
    EXPECT_FALSE(fs::exists(folder / frameName("req", 3)));
    EXPECT_TRUE(fs::exists(folder / frameName("req", 4)));
}

TEST_F(Masks, SourcesUniteMinusSubtractedThenInverted) {
    writeTestImage(folder / "left.png", width, height,
                   {{"Y", OIIO::TypeUInt8, [](int x, int) { return x < 3 ? 1.0f : 0.0f; }}});
    // The name reaches the command with its outer quotes and backslashes, and has to match the
    // plain name in the manifest.
    CommandResult result = apply({"--frames", "2", "--mask-crypto", "actor_01", "--mask", "left.png",
                                  "--subtract-crypto", "\"set/prop \\\"crate\\\", 2\"", "--invert-mask"});
    ASSERT_EQ(result.status, 0) << describe(result);
    std::vector<float> mask = expectedMask(2, 0, 0, "actor_01");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float &value = mask[y * width + x];
            if (x < 3) value = 1.0f;
            if (y >= 6) value = 0.0f;
            // The order is unite, subtract, invert. Pixel (2, 7) is marked by left.png, cleared by
            // the prop and ends at 1; pixel (4, 4) is marked by the actor alone and ends at 0.
            value = value == 0.0f ? 1.0f : 0.0f;
        }
    expectMasked(2, mask);

    // Coverage of the half-covered edge is not above 0.6.
    result = apply({"--frames", "2", "--mask-crypto", "actor_01", "--mask-threshold", "0.6"}, "thr.####.exr");
    ASSERT_EQ(result.status, 0) << describe(result);
    mask = expectedMask(2, 0, 0, "actor_01");
    // Column 4 is the actor's left edge in frame 2, with coverage 0.5. Columns 5 and 6 have 1.0,
    // or 0.7 in row 6, and stay marked.
    for (int y = 0; y < height; ++y) mask[y * width + 4] = 0.0f;
    expectMasked(2, mask, "thr");
}

TEST_F(Masks, InfoListsLayersAndCryptomatteNames) {
    const CommandResult result = runCommand({"info", "shot.0001.exr"}, folder.path().string());
    ASSERT_EQ(result.status, 0) << describe(result);
    const std::string expected =
        "file: shot.0001.exr\n"
        "part 0: data window 20x12 at (0, 0), display window 20x12 at (0, 0)\n"
        "  channels: R float, G float, B float, A float, CryptoObject.R half, CryptoObject00.R float, "
        "CryptoObject00.G float, CryptoObject00.B float, CryptoObject00.A float, CryptoObject01.R float, "
        "CryptoObject01.G float, CryptoObject01.B float, CryptoObject01.A float\n"
        "  layers: (none): R G B A; CryptoObject: R; CryptoObject00: R G B A; CryptoObject01: R G B A\n"
        "Cryptomatte layers: 1\n"
        "  CryptoObject (key 0a1b2c3): 4 ranks (CryptoObject00.R/CryptoObject00.G, "
        "CryptoObject00.B/CryptoObject00.A, CryptoObject01.R/CryptoObject01.G, CryptoObject01.B/CryptoObject01.A)\n"
        "    3 names in the manifest\n"
        "    actor_01 <0xC7A2B5E3>\n"
        "    actor_02 <0x42801AFB>\n";
    // Compares just the start of the output, which must be exact down to the second name. The
    // prop's line is looked for separately, without fixing its hash.
    EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    EXPECT_NE(result.out.find("    set/prop \"crate\", 2 <0x"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace pixamo::cli::testing
