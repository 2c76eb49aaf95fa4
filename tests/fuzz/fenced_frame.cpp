/*
 * Plays the host for processFrame. The constructor allocates five planes of zeroed rows, a caller
 * fills them through at, and process hands the pass three callbacks that serve those rows and log
 * the calls. The write callbacks touch the log alone, so a second pass over the same frame reads
 * the same input.
 */
#include "tests/fuzz/fenced_frame.h"

#include "mosaic/frame_pass.h"

namespace pixamo::fuzzing {

namespace {
// The callbacks' signatures have no context argument, so they reach their frame through this
// pointer, which process sets before the pass and clears after it.
thread_local FencedFrame *currentFrame = nullptr;
}  // namespace

FencedFrame::FencedFrame(int32_t width, int32_t height) : width_(width), height_(height) {
    for (auto &plane : rows_) {
        plane.reserve(static_cast<size_t>(height));
        // new float[0] is a distinct pointer that owns no byte, so even a
        // frame of width 0 hands out rows that must not be read.
        for (int32_t y = 0; y < height; ++y)
            plane.emplace_back(new float[static_cast<size_t>(width)]());
    }
}

int FencedFrame::planeOf(int32_t code) {
    switch (code) {
    case BUFFER_RED: return 0;
    case BUFFER_GREEN: return 1;
    case BUFFER_BLUE: return 2;
    case BUFFER_ALPHA: return 3;
    case BUFFER_MASK: return 4;
    default: return -1;
    }
}

float &FencedFrame::at(int32_t code, int32_t x, int32_t y) {
    return rows_[planeOf(code)][static_cast<size_t>(y)][static_cast<size_t>(x)];
}

float FencedFrame::at(int32_t code, int32_t x, int32_t y) const {
    return rows_[planeOf(code)][static_cast<size_t>(y)][static_cast<size_t>(x)];
}

std::vector<host::FrameCall> FencedFrame::process(FilterInstance *instance) {
    FilterAccess record{};
    record.width = width_;
    record.height = height_;
    record.readLine = readLineOp;
    record.writeColour = writeColourOp;
    record.writeAlpha = writeAlphaOp;
    // The previous run moved calls_ out, and a moved-from vector has no specified contents, so
    // each run starts by emptying it.
    calls_.clear();
    currentFrame = this;
    processFrame(instance, &record);
    currentFrame = nullptr;
    return std::move(calls_);
}

const float *FencedFrame::readLineOp(int32_t code, int32_t y) {
    FencedFrame *self = currentFrame;
    // Logged before the range checks, so a fetch answered with null still appears in the log.
    self->calls_.push_back({host::FrameCall::readLine, code, y, {}});
    const int plane = planeOf(code);
    if (plane < 0 || y < 0 || y >= self->height_) return nullptr;
    return self->rows_[plane][static_cast<size_t>(y)].get();
}

void FencedFrame::writeColourOp(int32_t x, int32_t y, const float rgb[3]) {
    currentFrame->calls_.push_back({host::FrameCall::writeColour, x, y, {rgb[0], rgb[1], rgb[2]}});
}

void FencedFrame::writeAlphaOp(int32_t x, int32_t y, float alpha) {
    currentFrame->calls_.push_back({host::FrameCall::writeAlpha, x, y, {alpha, 0.0f, 0.0f}});
}

}  // namespace pixamo::fuzzing
