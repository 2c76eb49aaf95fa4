// Command lines and files the command must refuse: each gives one line
// naming what is at fault, its exit status, and leaves no output behind.
#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

struct BadCase {
    std::vector<std::string> args;
    int status;
    const char *message;  // the start of standard error's first line
};

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        const auto value = [](int x, int y) { return noise(x, y, 1); };
        writeTestImage(folder / "render.exr", 8, 6,
                       {{"R", OIIO::TypeHalf, value}, {"G", OIIO::TypeHalf, value},
                        {"B", OIIO::TypeHalf, value}, {"A", OIIO::TypeHalf, value},
                        {"mask", OIIO::TypeHalf, value}});
        writeTestImage(folder / "nomask.exr", 8, 6,
                       {{"R", OIIO::TypeHalf, value}, {"G", OIIO::TypeHalf, value},
                        {"B", OIIO::TypeHalf, value}});
        writeTestImage(folder / "small.png", 4, 4, {{"Y", OIIO::TypeUInt8, value}});
        writeTestImage(folder / "nocolour.exr", 8, 6, {{"depth", OIIO::TypeFloat, value}});
        std::ofstream(folder / "blocker") << "a file where a folder should be";
        std::ofstream(folder / "notimage.exr") << "not an image at all";
        std::ofstream(folder / "notplugin.p") << "not a plug-in either";
        std::ofstream(folder / "bad.pxs") << "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nSIZE { x }\nend\n";
    }

    TempFolder folder;
};

TEST_F(BadInput, EachFailsWithItsMessageAndStatus) {
    const std::vector<std::string> apply = {"apply", "render.exr", "-o", "out.exr"};
    const auto with = [&apply](std::vector<std::string> extra) {
        std::vector<std::string> args = apply;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const BadCase cases[] = {
        // Files and channels: the run fails.
        {{"apply", "missing.exr", "-o", "out.exr"}, 1, "pixamo: missing.exr: no such file"},
        {with({"--mask-channel", "matte"}), 1,
         "pixamo: render.exr: no mask channel \"matte\"; channels: R, G, B, A, mask"},
        {{"apply", "nomask.exr", "-o", "out.exr"}, 1,
         "pixamo: nomask.exr: no mask channel \"mask\"; channels: R, G, B"},
        {{"apply", "nocolour.exr", "-o", "out.exr"}, 1,
         "pixamo: nocolour.exr: no colour channels R, G, B (or Y); channels: depth"},
        {with({"--mask", "small.png"}), 1, "pixamo: small.png: mask is 4x4, the input is 8x6"},
        {with({"--mask", "gone.png"}), 1, "pixamo: gone.png: no such file"},
        {with({"--mask", "small.png", "--mask-from", "alpha"}), 1, "pixamo: small.png: mask is 4x4"},
        {{"apply", "render.exr", "-o", "blocker/out.exr"}, 1, "pixamo: blocker/out.exr: blocker is not a folder"},
        {{"apply", "render.exr", "-o", "nofolder/out.exr"}, 1,
         "pixamo: nofolder/out.exr: the folder nofolder does not exist"},
        {{"apply", "notimage.exr", "-o", "out.exr"}, 1, "pixamo: notimage.exr: not a readable image"},
        {with({"--plugin", "notplugin.p"}), 1, "pixamo: notplugin.p: "},
        {with({"--plugin", "render.exr"}), 1, "pixamo: render.exr: "},
        {with({"--plugin", "nothere.p"}), 1, "pixamo: nothere.p: "},
        {with({"--scene", "bad.pxs"}), 1, "pixamo: bad.pxs:3: "},
        {with({"--scene", "none.pxs"}), 1, "pixamo: none.pxs"},
        {{"apply", "render.exr", "-o", "out.png"}, 1, "pixamo: out.png: PNG only supports 1-4 channels"},
        // The command line itself: refused before anything runs.
        {with({"--frames", "5-1"}), 2, "pixamo: --frames needs a frame pattern"},
        {{"apply", "r.####.exr", "-o", "o.####.exr", "--frames", "5-1"}, 2,
         "pixamo: --frames: \"5-1\": the range ends before it starts"},
        {{"apply", "r.####.exr", "-o", "o.####.exr", "--frames", "1-x"}, 2,
         "pixamo: --frames: \"1-x\": expected a frame number"},
        {with({"--type", "mosaic"}), 2, "pixamo: --type: \"mosaic\" is not a type"},
        {with({"--type", "2.5"}), 2, "pixamo: --type: \"2.5\" is not a type"},
        {with({"--size", "big"}), 2, "pixamo: --size: \"big\" is not a whole number"},
        {with({"--size", "8px"}), 2, "pixamo: --size: \"8px\" is not a whole number"},
        {with({"--size", "4294967296"}), 2, "pixamo: --size: \"4294967296\" is out of 32-bit range"},
        {with({"--size", "-2147483649"}), 2, "pixamo: --size: \"-2147483649\" is out of 32-bit range"},
        {with({"--alpha-threshold", "half"}), 2, "pixamo: --alpha-threshold: \"half\" is not a number"},
        {with({"--alpha-threshold", "1e99"}), 2, "pixamo: --alpha-threshold: \"1e99\" is out of single-precision range"},
        {with({"--threads", "0"}), 2, "pixamo: --threads: \"0\" must be at least 1"},
        {with({"--mask-from", "alpha"}), 2, "pixamo: --mask-from needs --mask FILE"},
        {with({"--mask", "small.png", "--mask-from", "red"}), 2,
         "pixamo: --mask-from: \"red\" is not alpha, luminance or channel:NAME"},
        {with({"--mask", "small.png", "--mask-channel", "mask"}), 2,
         "pixamo: --mask-channel and --mask exclude each other"},
        {with({"--format", "f32"}), 2, "pixamo: --format: \"f32\" is not half, float, uint8 or uint16"},
        {with({"--progress", "loud"}), 2, "pixamo: --progress: \"loud\" is not auto, bar, lines or none"},
        {{"apply", "render.exr", "-o", "./render.exr"}, 2, "pixamo: ./render.exr: the output would overwrite its input"},
        {with({"--mask", "out.exr"}), 2, "pixamo: out.exr: the output would overwrite its mask"},
        {{"apply", "r.####.exr", "-o", "out.exr"}, 2, "pixamo: out.exr: the input is a frame pattern"},
        {{"apply", "render.exr", "-o", "o.####.exr"}, 2, "pixamo: o.####.exr: the output is a frame pattern"},
        {{"apply", "r.##.##.exr", "-o", "o.##.exr"}, 2, "pixamo: r.##.##.exr: more than one frame-number placeholder"},
        {with({"--bogus"}), 2, "pixamo: The following argument was not expected: --bogus"},
        {with({"--size"}), 2, "pixamo: --size: 1 required N missing"},
        {{"apply", "render.exr"}, 2, "pixamo: --output is required"},
        {{}, 2, "pixamo: A subcommand is required"},
        {{"render"}, 2, "pixamo: "},
        {{"options"}, 2, "pixamo: --scene is required"},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const BadCase &bad = cases[row];
        const CommandResult result = runCommand(bad.args, folder.path().string());
        EXPECT_EQ(result.status, bad.status) << "row " << row << "\n" << describe(result);
        const std::vector<std::string> lines = result.errorLines();
        ASSERT_FALSE(lines.empty()) << "row " << row;
        EXPECT_EQ(lines[0].rfind(bad.message, 0), 0u) << "row " << row << ": " << lines[0];
        // One line about the failure; the argument library adds a hint.
        EXPECT_EQ(lines.size(), lines.size() == 2 && lines[1].rfind("Run 'pixamo --help'", 0) == 0 ? 2u : 1u)
            << "row " << row << "\n" << result.err;
        EXPECT_EQ(result.out, "") << "row " << row;
        EXPECT_FALSE(fs::exists(folder / "out.exr")) << "row " << row;
        for (const std::string &name : folder.names())
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "row " << row << ": " << name;
    }
}

}  // namespace
}  // namespace pixamo::cli::testing
