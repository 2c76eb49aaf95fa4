#include "host/frame_access.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace pixamo::host {

namespace {
// Initial-exec: the host library is linked into programs, never loaded late,
// and the default model for position-independent code would cost a call per
// pixel written.
[[gnu::tls_model("initial-exec")]] thread_local FrameAccess *currentAccess = nullptr;

// The input's colour and alpha, side by side; the filter never writes a
// mask, so the output has none.
UnsetVector<float> interleavedColourAndAlpha(const PlaneRows &input) {
    UnsetVector<float> pixels(4 * input.pixelCount());
    interleaveColourAndAlpha(input, 0, input.pixelCount(), pixels.data());
    return pixels;
}
}  // namespace

void interleaveColourAndAlpha(const PlaneRows &planes, std::size_t first, std::size_t count, float *to) {
    const float *red = planes.red + first, *green = planes.green + first, *blue = planes.blue + first,
                *alpha = planes.alpha + first;
    for (std::size_t i = 0; i < count; ++i, to += 4) {
        to[0] = red[i];
        to[1] = green[i];
        to[2] = blue[i];
        to[3] = alpha[i];
    }
}

bool FrameCall::operator==(const FrameCall &other) const {
    // Bitwise, so that NaN values compare equal to themselves.
    return kind == other.kind && x == other.x && y == other.y &&
           std::memcmp(values, other.values, sizeof values) == 0;
}

FrameAccess::FrameAccess(const FramePlanes &input) : FrameAccess(input.rows()) {}

FrameAccess::FrameAccess(const PlaneRows &input)
    : input_(input), pixels_(interleavedColourAndAlpha(input)), pixelData_(pixels_.data()) {
    setUpRecord();
}

FrameAccess::FrameAccess(const PlaneRows &input, std::span<float> output) : input_(input), pixelData_(output.data()) {
    if (output.size() != 4 * input.pixelCount())
        throw std::invalid_argument("frame access: an output of " + std::to_string(output.size()) + " values for " +
                                    std::to_string(input.pixelCount()) + " pixels");
    setUpRecord();
}

void FrameAccess::setUpRecord() {
    record_.width = input_.width;
    record_.height = input_.height;
    record_.readLine = readLineOp;
    record_.writeColour = writeColourOp;
    record_.writeAlpha = writeAlphaOp;
}

const FramePlanes &FrameAccess::output() const {
    if (outputWrites_ == colourWrites_ + alphaWrites_) return output_;
    output_.width = input_.width;
    output_.height = input_.height;
    const std::size_t count = input_.pixelCount();
    for (auto *plane : {&output_.red, &output_.green, &output_.blue, &output_.alpha}) plane->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        output_.red[i] = pixelData_[4 * i];
        output_.green[i] = pixelData_[4 * i + 1];
        output_.blue[i] = pixelData_[4 * i + 2];
        output_.alpha[i] = pixelData_[4 * i + 3];
    }
    outputWrites_ = colourWrites_ + alphaWrites_;
    return output_;
}

FramePlanes FrameAccess::takeOutput() {
    output();
    UnsetVector<float>().swap(pixels_);
    pixelData_ = nullptr;
    return std::move(output_);
}

FrameAccess::Current::Current(FrameAccess *access) : previous(currentAccess) {
    currentAccess = access;
}

FrameAccess::Current::~Current() { currentAccess = previous; }

// One unsigned comparison per coordinate also turns away negative ones.
inline bool FrameAccess::outputIndex(int32_t x, int32_t y, std::size_t &index) const {
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(record_.width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(record_.height))
        return false;
    index = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(record_.width) + static_cast<std::size_t>(x));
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
    const float *plane = self->input_.plane(code);
    if (plane == nullptr || y < 0 || y >= self->input_.height) return nullptr;
    if (!self->withheld_.empty() && self->withheld_.count({code, y}) != 0) return nullptr;
    return plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(self->input_.width);
}

// The write comes before the record of it, so that recording is a tail call
// and the usual unrecorded write saves no registers.
void FrameAccess::writeColourOp(int32_t x, int32_t y, const float rgb[3]) {
    FrameAccess *self = currentAccess;
    ++self->colourWrites_;
    if (std::size_t i; self->outputIndex(x, y, i)) [[likely]] {
        float *pixel = self->pixelData_ + i;
        pixel[0] = rgb[0];
        pixel[1] = rgb[1];
        pixel[2] = rgb[2];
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
        self->pixelData_[i + 3] = alpha;
    else
        ++self->strayWrites_;
    if (self->recording_) [[unlikely]]
        self->record(FrameCall::writeAlpha, x, y, alpha);
}

}  // namespace pixamo::host
