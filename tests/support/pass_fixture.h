// Runs the frame pass of the module directly over small frames held in
// float planes, and keeps what it wrote and the calls it made.
#pragma once

#include "host/frame_access.h"
#include "instance/filter_instance.h"
#include "mosaic/frame_pass.h"

#include <memory>
#include <vector>

namespace pixamo::testing {

// The defaults are those of a new instance, so a test names only the settings it changes.
struct Settings {
    int32_t pixelSize = 8;
    int32_t type = 0;
    int32_t clip = 0;
    double alphaThreshold = 0.0;
};

struct Pixel {
    float red, green, blue, alpha, mask;
};

struct InstanceDeleter {
    void operator()(FilterInstance *instance) const { destroyInstance(instance); }
};
using InstancePtr = std::unique_ptr<FilterInstance, InstanceDeleter>;

// Sets the fields directly, with no range check, so a test can also run the pass with out-of-range
// values.
inline InstancePtr makeInstance(const Settings &settings) {
    InstancePtr instance(createInstance(nullptr, nullptr));
    instance->pixelSize = settings.pixelSize;
    instance->type = settings.type;
    instance->clip = settings.clip;
    instance->alphaThreshold = settings.alphaThreshold;
    return instance;
}

// Writes the mask too, so the frame needs a mask plane; pixelAt below also accepts a frame without
// one and then reads its mask as 0.
inline void setPixel(host::FramePlanes &frame, int32_t x, int32_t y, const Pixel &pixel) {
    const size_t i = frame.index(x, y);
    frame.red[i] = pixel.red;
    frame.green[i] = pixel.green;
    frame.blue[i] = pixel.blue;
    frame.alpha[i] = pixel.alpha;
    frame.mask[i] = pixel.mask;
}

inline Pixel pixelAt(const host::FramePlanes &frame, int32_t x, int32_t y) {
    const size_t i = frame.index(x, y);
    return {frame.red[i], frame.green[i], frame.blue[i], frame.alpha[i],
            frame.mask.empty() ? 0.0f : frame.mask[i]};
}

// A frame of one colour, alpha and mask value.
inline host::FramePlanes uniformFrame(int32_t width, int32_t height, const Pixel &pixel) {
    host::FramePlanes frame(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) setPixel(frame, x, y, pixel);
    return frame;
}

// Pixels given row by row.
inline host::FramePlanes frameOf(int32_t width, int32_t height, const std::vector<Pixel> &pixels) {
    // The list must hold at least width * height pixels. In a frame 3 wide, the pixel at x 1, y 2
    // is element 2 * 3 + 1 = 7.
    host::FramePlanes frame(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) setPixel(frame, x, y, pixels[static_cast<size_t>(y * width + x)]);
    return frame;
}

struct PassResult {
    host::FramePlanes output;
    std::vector<host::FrameCall> calls;
    uint64_t rowReads = 0, colourWrites = 0, alphaWrites = 0, strayWrites = 0;

    // The calls after the copy-through and the row fetches: what the tiles painted.
    std::vector<host::FrameCall> paintCalls(const host::FramePlanes &input) const {
        // Counts on the pass making its five fetches per row and two copy writes per pixel before
        // any tile is painted. For a 4 by 2 frame that is 10 + 16 = 26 calls, so painting starts
        // at index 26.
        const size_t fetches = 5 * static_cast<size_t>(input.height);
        const size_t copies = 2 * input.pixelCount();
        // A shorter log has no painting in it, and the iterator below would lie past its end.
        if (calls.size() < fetches + copies) return {};
        return {calls.begin() + static_cast<std::ptrdiff_t>(fetches + copies), calls.end()};
    }
};

// Uses the caller's instance as it stands, so several passes can share one. Each withheld row is a
// pair of channel code and y.
inline PassResult runPass(FilterInstance *instance, const host::FramePlanes &input,
                          const std::vector<std::pair<int32_t, int32_t>> &withheldRows = {}) {
    host::FrameAccess access(input);
    // Recording and withheld rows are set up before the run, as they must be in force from its
    // first call.
    access.recordCalls(true);
    for (auto [code, y] : withheldRows) access.withholdRow(code, y);
    access.run([&](const FilterAccess *record) { processFrame(instance, record); });
    // Fills PassResult by position, so the order here must follow its members.
    return {access.output(), access.calls(), access.rowReads(), access.colourWrites(),
            access.alphaWrites(), access.strayWrites()};
}

// Makes a new instance for this one pass, so nothing carries over between calls.
inline PassResult runPass(const Settings &settings, const host::FramePlanes &input) {
    InstancePtr instance = makeInstance(settings);
    return runPass(instance.get(), input);
}

}  // namespace pixamo::testing
