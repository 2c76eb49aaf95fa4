// Frames as numpy holds them, the way OpenImageIO's read_image returns
// them: (height, width, channels) float32, any strides. Checked, then
// moved into and out of the host's float planes without the interpreter.
#pragma once

#include "host/frame_planes.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>

namespace pixamo::python {

// Colour and alpha of (H, W, 3) or (H, W, 4) float32; without alpha the
// filter sees alpha 1.0.
struct ColourArray {
    int32_t width = 0, height = 0;
    int channels = 0;
    std::byte *data = nullptr;
    pybind11::ssize_t strides[3] = {};

    bool hasAlpha() const { return channels == 4; }
    float &at(int32_t x, int32_t y, int channel) const {
        return *reinterpret_cast<float *>(data + y * strides[0] + x * strides[1] + channel * strides[2]);
    }
};

// (H, W) or (H, W, 1) of a float type: float32, float64 or long double as
// it is, anything else (float16) as a float32 copy kept here.
struct MaskArray {
    pybind11::array held;
    const std::byte *data = nullptr;
    pybind11::ssize_t strides[2] = {};
    pybind11::ssize_t itemSize = 0;
};

// Throws TypeError naming a dtype other than float32 (nothing is cast),
// ValueError for a shape that is no frame, or a read-only array to write.
ColourArray colourArray(const pybind11::array &rgba, bool toWrite);
MaskArray maskArray(const pybind11::array &mask, const ColourArray &frame);

// What the plug-in reads. A mask value that is not 0 stays not 0 in single
// precision (a float64 of 1e-300 becomes the smallest float, not 0), since
// that is all the filter asks of it. Needs no interpreter lock.
host::FramePlanes framePlanes(const ColourArray &rgba, const MaskArray &mask);

// The filter's colour and alpha into the array, alpha only when it has one.
void storeFrame(const host::FramePlanes &output, const ColourArray &target);

}  // namespace pixamo::python
