#include "host/frame_access.h"

#include <cstring>

namespace pixamo::host {

namespace {
// Initial-exec: the host library is linked into programs, never loaded late,
// and the default model for position-independent code would cost a call per
// pixel written.
[[gnu::tls_model("initial-exec")]] thread_local FrameAccess *currentAccess = nullptr;
}  // namespace

bool FrameCall::operator==(const FrameCall &other) const {
    // Bitwise, so that NaN values compare equal to themselves.
    return kind == other.kind && x == other.x && y == other.y &&
           std::memcmp(values, other.values, sizeof values) == 0;
}

FrameAccess::FrameAccess(const FramePlanes &input) : input_(input), output_(input) {
    output_.mask.clear();
    record_.width = input.width;
    record_.height = input.height;
    record_.readLine = readLineOp;
    record_.writeColour = writeColourOp;
    record_.writeAlpha = writeAlphaOp;
}

FrameAccess::Current::Current(FrameAccess *access) : previous(currentAccess) {
    currentAccess = access;
}

FrameAccess::Current::~Current() { currentAccess = previous; }

bool FrameAccess::inside(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < input_.width && y < input_.height;
}

const float *FrameAccess::readLineOp(int32_t code, int32_t y) {
    FrameAccess *self = currentAccess;
    ++self->rowReads_;
    if (self->recording_) self->calls_.push_back({FrameCall::readLine, code, y, {}});
    const std::vector<float> *plane = self->input_.plane(code);
    if (plane == nullptr || y < 0 || y >= self->input_.height) return nullptr;
    if (self->withheld_.count({code, y}) != 0) return nullptr;
    return plane->data() + self->input_.index(0, y);
}

void FrameAccess::writeColourOp(int32_t x, int32_t y, const float rgb[3]) {
    FrameAccess *self = currentAccess;
    ++self->colourWrites_;
    if (self->recording_) self->calls_.push_back({FrameCall::writeColour, x, y, {rgb[0], rgb[1], rgb[2]}});
    if (!self->inside(x, y)) {
        ++self->strayWrites_;
        return;
    }
    const size_t i = self->output_.index(x, y);
    self->output_.red[i] = rgb[0];
    self->output_.green[i] = rgb[1];
    self->output_.blue[i] = rgb[2];
}

void FrameAccess::writeAlphaOp(int32_t x, int32_t y, float alpha) {
    FrameAccess *self = currentAccess;
    ++self->alphaWrites_;
    if (self->recording_) self->calls_.push_back({FrameCall::writeAlpha, x, y, {alpha, 0.0f, 0.0f}});
    if (!self->inside(x, y)) {
        ++self->strayWrites_;
        return;
    }
    self->output_.alpha[self->output_.index(x, y)] = alpha;
}

}  // namespace pixamo::host
