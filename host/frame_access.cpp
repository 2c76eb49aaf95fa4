#include "host/frame_access.h"

#include <cstring>

namespace pixamo::host {

namespace {
// Initial-exec: the host library is linked into programs, never loaded late,
// and the default model for position-independent code would cost a call per
// pixel written.
[[gnu::tls_model("initial-exec")]] thread_local FrameAccess *currentAccess = nullptr;

// The input's colour and alpha planes; the filter never writes a mask, so
// the output has none and costs no fifth plane.
FramePlanes colourAndAlphaOf(const FramePlanes &input) {
    FramePlanes output;
    output.width = input.width;
    output.height = input.height;
    output.red = input.red;
    output.green = input.green;
    output.blue = input.blue;
    output.alpha = input.alpha;
    return output;
}
}  // namespace

bool FrameCall::operator==(const FrameCall &other) const {
    // Bitwise, so that NaN values compare equal to themselves.
    return kind == other.kind && x == other.x && y == other.y &&
           std::memcmp(values, other.values, sizeof values) == 0;
}

FrameAccess::FrameAccess(const FramePlanes &input)
    : input_(input),
      output_(colourAndAlphaOf(input)),
      red_(output_.red.data()),
      green_(output_.green.data()),
      blue_(output_.blue.data()),
      alpha_(output_.alpha.data()) {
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

// One unsigned comparison per coordinate also turns away negative ones.
inline bool FrameAccess::outputIndex(int32_t x, int32_t y, std::size_t &index) const {
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(output_.width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(output_.height))
        return false;
    index = output_.index(x, y);
    return true;
}

void FrameAccess::record(FrameCall::Kind kind, int32_t x, int32_t y, float first, float second,
                         float third) {
    calls_.push_back({kind, x, y, {first, second, third}});
}

const float *FrameAccess::readLineOp(int32_t code, int32_t y) {
    FrameAccess *self = currentAccess;
    ++self->rowReads_;
    if (self->recording_) self->record(FrameCall::readLine, code, y);
    const std::vector<float> *plane = self->input_.plane(code);
    if (plane == nullptr || y < 0 || y >= self->input_.height) return nullptr;
    if (!self->withheld_.empty() && self->withheld_.count({code, y}) != 0) return nullptr;
    return plane->data() + self->input_.index(0, y);
}

// The write comes before the record of it, so that recording is a tail call
// and the usual unrecorded write saves no registers.
void FrameAccess::writeColourOp(int32_t x, int32_t y, const float rgb[3]) {
    FrameAccess *self = currentAccess;
    ++self->colourWrites_;
    if (std::size_t i; self->outputIndex(x, y, i)) [[likely]] {
        self->red_[i] = rgb[0];
        self->green_[i] = rgb[1];
        self->blue_[i] = rgb[2];
    } else {
        ++self->strayWrites_;
    }
    if (self->recording_) [[unlikely]]
        self->record(FrameCall::writeColour, x, y, rgb[0], rgb[1], rgb[2]);
}

void FrameAccess::writeAlphaOp(int32_t x, int32_t y, float alpha) {
    FrameAccess *self = currentAccess;
    ++self->alphaWrites_;
    if (std::size_t i; self->outputIndex(x, y, i)) [[likely]]
        self->alpha_[i] = alpha;
    else
        ++self->strayWrites_;
    if (self->recording_) [[unlikely]]
        self->record(FrameCall::writeAlpha, x, y, alpha);
}

}  // namespace pixamo::host
