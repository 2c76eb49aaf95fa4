// The module's frame pass called directly, through the stand-in frame access,
// for the Python tests to hold the array path against.
//
//   python_reference_pass IN OUT
// IN: width, height, pixelSize, type, clip (int32), alphaThreshold (float32),
// then the red, green, blue, alpha and mask planes (float32, row after row).
// OUT: the red, green, blue and alpha planes the pass wrote.
#include "tests/support/pass_fixture.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

template <typename Value>
bool readValue(std::ifstream &in, Value &value) {
    return static_cast<bool>(in.read(reinterpret_cast<char *>(&value), sizeof value));
}

bool readPlane(std::ifstream &in, std::vector<float> &plane) {
    return static_cast<bool>(in.read(reinterpret_cast<char *>(plane.data()),
                                     static_cast<std::streamsize>(plane.size() * sizeof(float))));
}

void writePlane(std::ofstream &out, const std::vector<float> &plane) {
    out.write(reinterpret_cast<const char *>(plane.data()),
              static_cast<std::streamsize>(plane.size() * sizeof(float)));
}

}  // namespace

int main(int argc, char **argv) {
    using namespace pixamo;
    if (argc != 3) {
        std::fprintf(stderr, "usage: python_reference_pass IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    int32_t width = 0, height = 0;
    testing::Settings settings;
    float threshold = 0.0f;
    if (!readValue(in, width) || !readValue(in, height) || !readValue(in, settings.pixelSize) ||
        !readValue(in, settings.type) || !readValue(in, settings.clip) || !readValue(in, threshold)) {
        std::fprintf(stderr, "%s: no header\n", argv[1]);
        return 1;
    }
    settings.alphaThreshold = static_cast<double>(threshold);
    host::FramePlanes input(width, height);
    for (std::vector<float> *plane : {&input.red, &input.green, &input.blue, &input.alpha, &input.mask})
        if (!readPlane(in, *plane)) {
            std::fprintf(stderr, "%s: too short\n", argv[1]);
            return 1;
        }
    const testing::InstancePtr instance = testing::makeInstance(settings);
    host::FrameAccess access(input);
    access.run([&](const FilterAccess *record) { processFrame(instance.get(), record); });
    const host::FramePlanes &output = access.output();
    std::ofstream out(argv[2], std::ios::binary);
    for (const std::vector<float> *plane : {&output.red, &output.green, &output.blue, &output.alpha})
        writePlane(out, *plane);
    return out ? 0 : 1;
}
