// Every committed fuzz input, seeds and findings alike, through the same
// entries the fuzzers run, so the ordinary suite keeps them covered.
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/replay_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace pixamo::fuzzing {

namespace {

TEST(FuzzReplay, FramePassInputsHold) {
    const std::vector<fs::path> files = inputsOf("frame_pass");
    ASSERT_FALSE(files.empty()) << "no committed inputs under " << fuzzDir.string();
    replay(fuzzFramePass, files);
}

TEST(FuzzReplay, SceneInputsHold) {
    const std::vector<fs::path> files = inputsOf("scene");
    ASSERT_FALSE(files.empty()) << "no committed inputs under " << fuzzDir.string();
    replay(fuzzScene, files);
}

#ifdef PIXAMO_FUZZ_FRAME_ARGUMENTS
TEST(FuzzReplay, FrameArgumentInputsHold) {
    const std::vector<fs::path> files = inputsOf("frame_arguments");
    ASSERT_FALSE(files.empty()) << "no committed inputs under " << fuzzDir.string();
    replay(fuzzFrameArguments, files);
}
#endif

}  // namespace

}  // namespace pixamo::fuzzing
