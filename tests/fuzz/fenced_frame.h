// A frame handed to the pass the way a careful host would hand it to a
// suspect plug-in: every row of every buffer is its own heap block of exactly
// width floats, so AddressSanitizer catches a read one past a row's end, not
// only past the frame's; every call is logged in order.
#pragma once

#include "host/frame_access.h"
#include "instance/filter_instance.h"

#include <memory>
#include <vector>

namespace pixamo::fuzzing {

class FencedFrame {
public:
    FencedFrame(int32_t width, int32_t height);
    FencedFrame(const FencedFrame &) = delete;
    FencedFrame &operator=(const FencedFrame &) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // The value of a buffer (BUFFER_RED ... BUFFER_MASK) at a pixel.
    float &at(int32_t code, int32_t x, int32_t y);
    float at(int32_t code, int32_t x, int32_t y) const;

    // Runs processFrame over this frame and returns every call it made.
    std::vector<host::FrameCall> process(FilterInstance *instance);

private:
    static const float *readLineOp(int32_t code, int32_t y);
    static void writeColourOp(int32_t x, int32_t y, const float rgb[3]);
    static void writeAlphaOp(int32_t x, int32_t y, float alpha);
    static int planeOf(int32_t code);

    int32_t width_, height_;
    std::vector<std::unique_ptr<float[]>> rows_[5];  // by plane, then row
    std::vector<host::FrameCall> calls_;
};

}  // namespace pixamo::fuzzing
