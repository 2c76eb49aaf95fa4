// The committed inputs of the entries on images (the planning and the
// OpenEXR layout), in a program of their own: it links OpenImageIO, whose
// libraries keep allocations to the end that a leak check over the other
// entries' replay would count.
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/replay_inputs.h"

#include <gtest/gtest.h>

#include <vector>

namespace pixamo::fuzzing {

namespace {

TEST(FuzzReplay, ImagePlanningInputsHold) {
    const std::vector<fs::path> files = inputsOf("image_planning");
    ASSERT_FALSE(files.empty()) << "no committed inputs under " << fuzzDir.string();
    replay(fuzzImagePlanning, files);
}

TEST(FuzzReplay, ExrLayoutInputsHold) {
    const std::vector<fs::path> files = inputsOf("exr_layout");
    ASSERT_FALSE(files.empty()) << "no committed inputs under " << fuzzDir.string();
    replay(fuzzExrLayout, files);
}

}  // namespace

}  // namespace pixamo::fuzzing
