/*
 * Turns combinations of frame, type and tile size into the list of cases to run, and derives from
 * each case its name and the ratios it is held to. Both list builders walk the frames and leave
 * the rest to addFrame, which asks a predicate about each combination. The headline predicate in
 * turn asks floorTarget, so a change to the targets also changes which passes run. Recipe cases
 * carry type -1, as they have no type.
 */
#include "bench/bench_case.h"

namespace pixamo::bench {

namespace {

constexpr Image images[] = {Image::smooth, Image::noise};
constexpr Coverage coverages[] = {Coverage::none, Coverage::blob, Coverage::full};
constexpr int32_t pixelSizes[] = {1, 8, 32, 64};
// Lies outside the 0 to 5 that addFrame loops over, so the copy-through can't be mistaken for a
// type.
constexpr int32_t copyThroughOnly = 99;

bool isMean(int32_t type) { return type == 0 || type == 3; }

// The recipes and the copy-through come first for each frame, then the types.
void addFrame(std::vector<BenchCase> &cases, const FrameCase &frame, const std::vector<int32_t> &sizes,
              bool (*wanted)(const FrameCase &, int32_t type, int32_t size)) {
    for (int32_t size : sizes) {
        // The three recipes are taken or dropped together, on one answer for the size.
        if (!wanted(frame, -1, size)) continue;
        cases.push_back({Subject::openCv, frame, -1, size});
        cases.push_back({Subject::openCvMasked, frame, -1, size});
        cases.push_back({Subject::vips, frame, -1, size});
    }
    // Added at most once a frame and at size 8 whatever the list of sizes holds, since this case
    // paints no tiles.
    if (wanted(frame, copyThroughOnly, 8)) cases.push_back({Subject::pass, frame, copyThroughOnly, 8});
    for (int32_t type = 0; type <= 5; ++type)
        for (int32_t size : sizes)
            if (wanted(frame, type, size)) cases.push_back({Subject::pass, frame, type, size});
}

}  // namespace

std::string BenchCase::name() const {
    const std::string frameName = frameCaseName(frame);
    const std::string sizeName = "size" + std::to_string(pixelSize);
    switch (subject) {
    case Subject::pass:
        return "pass/" + frameName + "/" + (type == copyThroughOnly ? std::string("copy") : "type" + std::to_string(type)) +
               "/" + sizeName;
    case Subject::openCv: return "opencv/" + frameName + "/" + sizeName;
    case Subject::openCvMasked: return "opencv_masked/" + frameName + "/" + sizeName;
    case Subject::vips: return "vips/" + frameName + "/" + sizeName;
    }
    return {};
}

// Types 0 and 3 lose their target at size 64 only: type 0 gets 1.3 at size 32 and none at 64,
// while type 1 gets 1.3 and then 1.5.
std::optional<double> BenchCase::floorTarget() const {
    if (subject != Subject::pass || type == copyThroughOnly) return {};
    if (pixelSize == 1) return 1.5;                     // every type
    if (pixelSize == 8 || pixelSize == 32) return 1.3;  // every type
    if (isMean(type)) return {};
    return 1.5;  // size 64: the dominant and the darkest colour
}

std::optional<double> BenchCase::openCvTarget() const {
    if (subject != Subject::pass || type == copyThroughOnly) return {};
    if (frame.coverage == Coverage::blob) return 1.0;
    if (frame.coverage == Coverage::full) return 1.2;
    return {};
}

std::vector<BenchCase> headlineCases() {
    std::vector<BenchCase> cases;
    // Must capture nothing, as addFrame takes a plain function pointer.
    const auto wanted = [](const FrameCase &frame, int32_t type, int32_t size) {
        const bool smooth = frame.image == Image::smooth, full = frame.coverage == Coverage::full;
        // Drops the recipes on noise with no mask or a blob. That leaves 4 frames x 4 sizes x 3
        // recipes = 48 cases, beside 6 x 22 typed passes and one copy-through, 181 in all.
        if (type < 0) return smooth || full;
        if (type == copyThroughOnly) return smooth && full;
        return BenchCase{Subject::pass, frame, type, size}.floorTarget().has_value();
    };
    for (Image image : images)
        for (Coverage coverage : coverages)
            addFrame(cases, {ultraHd, image, coverage}, {std::begin(pixelSizes), std::end(pixelSizes)}, wanted);
    return cases;
}

std::vector<BenchCase> fullMatrix() {
    std::vector<BenchCase> cases;
    // Each of the 12 frames gives 12 recipe cases, one copy-through and 24 typed passes, so 444
    // cases.
    const auto everything = [](const FrameCase &, int32_t, int32_t) { return true; };
    for (const FrameShape &shape : {fullHd, ultraHd})
        for (Image image : images)
            for (Coverage coverage : coverages)
                addFrame(cases, {shape, image, coverage}, {std::begin(pixelSizes), std::end(pixelSizes)}, everything);
    return cases;
}

}  // namespace pixamo::bench
