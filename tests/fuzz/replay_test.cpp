// Every committed fuzz input, seeds and findings alike, through the same
// entries the fuzzers run, so the ordinary suite keeps them covered.
#include "tests/fuzz/fuzz_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace pixamo::fuzzing {

namespace {

const fs::path fuzzDir = PIXAMO_FUZZ_DIR;

std::vector<fs::path> inputsOf(const std::string &entry) {
    std::vector<fs::path> files;
    for (const char *folder : {"corpus", "regressions"}) {
        const fs::path dir = fuzzDir / folder / entry;
        if (!fs::is_directory(dir)) continue;
        for (const fs::directory_entry &file : fs::directory_iterator(dir)) {
            if (file.is_regular_file()) files.push_back(file.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> contentOf(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(void (*entry)(const uint8_t *, size_t), const std::vector<fs::path> &files) {
    for (const fs::path &file : files) {
        const std::vector<uint8_t> data = contentOf(file);
        try {
            entry(data.data(), data.size());
        } catch (const PropertyViolation &violation) {
            ADD_FAILURE() << file.string() << ": " << violation.what();
        } catch (const std::exception &error) {
            ADD_FAILURE() << file.string() << ": escaped exception: " << error.what();
        }
    }
}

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

TEST(FuzzReplay, ImagePlanningInputsHold) {
    const std::vector<fs::path> files = inputsOf("image_planning");
    ASSERT_FALSE(files.empty()) << "no committed inputs under " << fuzzDir.string();
    replay(fuzzImagePlanning, files);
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
