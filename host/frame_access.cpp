#include "host/frame_access.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace pixamo::host {

namespace {
// The writes to an output that starts unset hold the row of the last
// write in the frame, its planes and spans found once for all the writes
// to it: a pass writes row after row in its copy-through, and a tile's rows
// in turn. Its width is 0 while no row is held, so that no write is taken
// to be in it. While no span of the row is made and its input row is,
// plainWidth is its width too: a write there is only compared with the
// input, with no span to look up, as in a copy-through's every write.
struct HeldRow {
    int32_t y = 0;
    uint32_t width = 0, plainWidth = 0;
    const uint8_t *spans = nullptr;
    float *pixels = nullptr;
    const float *red = nullptr, *green = nullptr, *blue = nullptr, *alpha = nullptr;
};

// The current access and what its writes read on every call, in the
// calling thread's own storage: each is one load away, where a member of
// the access would be a load of the access first. A write waits on a chain
// of loads the shorter for it. The counts are the access's since it was
// made current.
struct CurrentPass {
    FrameAccess *access = nullptr;
    uint32_t width = 0, height = 0;
    std::size_t spansPerRow = 0;
    const uint8_t *spansMade = nullptr, *rowsPlain = nullptr;
    float *pixels = nullptr;
    const float *red = nullptr, *green = nullptr, *blue = nullptr, *alpha = nullptr;
    HeldRow row;
    uint64_t colourWrites = 0, alphaWrites = 0, strayWrites = 0;
};

// Initial-exec: the host library is linked into programs, never loaded late,
// and the default model for position-independent code would cost a call per
// pixel written.
[[gnu::tls_model("initial-exec")]] thread_local CurrentPass current;

// The input's colour and alpha, side by side; the filter never writes a
// mask, so the output has none.
UnsetVector<float> interleavedColourAndAlpha(const PlaneRows &input) {
    UnsetVector<float> pixels(4 * input.pixelCount());
    interleaveColourAndAlpha(input, 0, input.pixelCount(), pixels.data());
    return pixels;
}

// A row with no pixels has one span all the same, empty, so that every row
// has a first span to tell whether it is made.
int32_t spansOver(int32_t width) {
    return std::max(width / FrameAccess::spanPixels + (width % FrameAccess::spanPixels != 0), 1);
}

std::size_t spansOf(const PlaneRows &input) {
    return static_cast<std::size_t>(spansOver(input.width)) * static_cast<std::size_t>(input.height);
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
    : input_(input), startsUnset_(false), pixels_(interleavedColourAndAlpha(input)), pixelData_(pixels_.data()),
      spansPerRow_(spansOver(input.width)), spansMade_(spansOf(input), spanMade),
      rowsPlain_(static_cast<std::size_t>(input.height), 0) {
    setUpRecord();
}

FrameAccess::FrameAccess(const PlaneRows &input, std::span<float> output, OutputStart start)
    : input_(input), startsUnset_(start == OutputStart::unset), pixelData_(output.data()),
      spansPerRow_(spansOver(input.width)),
      spansMade_(spansOf(input), start == OutputStart::input ? spanMade : spanUnmade),
      rowsPlain_(static_cast<std::size_t>(input.height), start == OutputStart::unset) {
    if (output.size() != 4 * input.pixelCount())
        throw std::invalid_argument("frame access: an output of " + std::to_string(output.size()) + " values for " +
                                    std::to_string(input.pixelCount()) + " pixels");
    setUpRecord();
}

void FrameAccess::setUpRecord() {
    record_.width = input_.width;
    record_.height = input_.height;
    recordCalls(false);
}

void FrameAccess::recordCalls(bool on) {
    record_.readLine = on ? readLineRecordingOp : readLineOp;
    record_.writeColour = on ? writeColourRecordingOp : startsUnset_ ? writeColourToUnsetOp : writeColourOp;
    record_.writeAlpha = on ? writeAlphaRecordingOp : startsUnset_ ? writeAlphaToUnsetOp : writeAlphaOp;
}

void FrameAccess::makeInputRowsWith(std::function<void(int32_t y)> makeRow) {
    if (std::find(spansMade_.begin(), spansMade_.end(), spanMade) != spansMade_.end())
        throw std::logic_error("frame access: input rows made on demand under an output already made");
    makeInputRow_ = std::move(makeRow);
    std::fill(spansMade_.begin(), spansMade_.end(), spanOfUnmadeRow);
    std::fill(rowsPlain_.begin(), rowsPlain_.end(), 0);
}

void FrameAccess::makeInputRow(int32_t y) const {
    makeInputRow_(y);
    const auto row = spansMade_.begin() + static_cast<std::ptrdiff_t>(spanOf(0, y));
    std::replace(row, row + spansPerRow_, spanOfUnmadeRow, spanUnmade);
    rowsPlain_[static_cast<std::size_t>(y)] = 1;  // no span of it could be made before it
}

void FrameAccess::makeSpan(std::size_t span) const {
    const auto across = static_cast<std::size_t>(spansPerRow_), width = static_cast<std::size_t>(input_.width);
    if (spansMade_[span] == spanOfUnmadeRow) makeInputRow(static_cast<int32_t>(span / across));
    const std::size_t x = span % across * static_cast<std::size_t>(spanPixels);
    const std::size_t first = span / across * width + x;
    interleaveColourAndAlpha(input_, first, std::min(width - x, std::size_t{spanPixels}), pixelData_ + 4 * first);
    spansMade_[span] = spanMade;
    rowsPlain_[span / across] = 0;
    if (current.access == this) current.row.plainWidth = 0;  // its span may be this one
}

void FrameAccess::makeEverySpan() const {
    for (std::size_t span = 0; span < spansMade_.size(); ++span)
        if (spansMade_[span] != spanMade) makeSpan(span);
}

const FramePlanes &FrameAccess::output() const {
    if (outputWrites_ == colourWrites_ + alphaWrites_) return output_;
    makeEverySpan();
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

FrameAccess::Current::Current(FrameAccess *access) : previous(current.access) {
    if (previous != nullptr) previous->takeCounts();
    access->becomeCurrent();
}

FrameAccess::Current::~Current() {
    current.access->takeCounts();
    if (previous != nullptr)
        previous->becomeCurrent();
    else
        current = {};
}

void FrameAccess::becomeCurrent() {
    current = {this,
               static_cast<uint32_t>(record_.width),
               static_cast<uint32_t>(record_.height),
               static_cast<std::size_t>(spansPerRow_),
               spansMade_.data(),
               rowsPlain_.data(),
               pixelData_,
               input_.red,
               input_.green,
               input_.blue,
               input_.alpha,
               HeldRow{}};
}

void FrameAccess::takeCounts() {
    colourWrites_ += std::exchange(current.colourWrites, 0);
    alphaWrites_ += std::exchange(current.alphaWrites, 0);
    strayWrites_ += std::exchange(current.strayWrites, 0);
}

namespace {
uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// Bit for bit, so that a write of -0.0 over 0.0, or of another NaN, is a
// change. The input's planes are the whole frame's (CurrentPass, at a pixel
// of the frame) or a held row's (HeldRow, at a pixel of the row).
template <typename InputPlanes>
bool inputColour(const InputPlanes &input, std::size_t pixel, const float rgb[3]) {
    return bitsOf(rgb[0]) == bitsOf(input.red[pixel]) && bitsOf(rgb[1]) == bitsOf(input.green[pixel]) &&
           bitsOf(rgb[2]) == bitsOf(input.blue[pixel]);
}

void storeColour(float *pixel, const float rgb[3]) {
    pixel[0] = rgb[0];
    pixel[1] = rgb[1];
    pixel[2] = rgb[2];
}

// One unsigned comparison per coordinate also turns away negative ones.
bool inFrame(const CurrentPass &pass, int32_t x, int32_t y) {
    return static_cast<uint32_t>(x) < pass.width && static_cast<uint32_t>(y) < pass.height;
}

std::size_t pixelAt(const CurrentPass &pass, int32_t x, int32_t y) {
    return static_cast<std::size_t>(y) * pass.width + static_cast<std::size_t>(x);
}

// Row y, which is in the frame, held for the writes that follow.
void holdRow(CurrentPass &pass, int32_t y) {
    const std::size_t first = static_cast<std::size_t>(y) * pass.width;
    pass.row = {y,
                pass.width,
                pass.rowsPlain[y] != 0 ? pass.width : 0,
                pass.spansMade + static_cast<std::size_t>(y) * pass.spansPerRow,
                pass.pixels + 4 * first,
                pass.red + first,
                pass.green + first,
                pass.blue + first,
                pass.alpha + first};
}

uint8_t spanAt(const CurrentPass &pass, int32_t x, int32_t y) {
    return pass.spansMade[static_cast<std::size_t>(y) * pass.spansPerRow +
                          static_cast<uint32_t>(x) / static_cast<uint32_t>(FrameAccess::spanPixels)];
}

uint8_t spanInRow(const HeldRow &row, uint32_t x) {
    return row.spans[x / static_cast<uint32_t>(FrameAccess::spanPixels)];
}

}  // namespace

// Out of line, and reached by tail calls: a write makes its span, or its
// input row, once at most, and the writes that make neither are most of a
// pass.
[[gnu::noinline]] void FrameAccess::writeColourToUnmade(int32_t x, int32_t y, std::size_t pixel, const float rgb[3]) {
    const std::size_t span = spanOf(x, y);
    if (spansMade_[span] == spanOfUnmadeRow) makeInputRow(y);
    if (!inputColour(current, pixel, rgb)) {
        makeSpan(span);
        storeColour(pixelData_ + 4 * pixel, rgb);
    }
}

[[gnu::noinline]] void FrameAccess::writeAlphaToUnmade(int32_t x, int32_t y, std::size_t pixel, float alpha) {
    const std::size_t span = spanOf(x, y);
    if (spansMade_[span] == spanOfUnmadeRow) makeInputRow(y);
    if (bitsOf(alpha) != bitsOf(input_.alpha[pixel])) {
        makeSpan(span);
        pixelData_[4 * pixel + 3] = alpha;
    }
}

void FrameAccess::record(FrameCall::Kind kind, int32_t x, int32_t y, float first, float second,
                         float third) {
    calls_.push_back({kind, x, y, {first, second, third}});
}

const float *FrameAccess::readLineOp(int32_t code, int32_t y) {
    FrameAccess *self = current.access;
    ++self->rowReads_;
    const float *plane = self->input_.plane(code);
    if (plane == nullptr || y < 0 || y >= self->input_.height) return nullptr;
    if (self->spansMade_[self->spanOf(0, y)] == spanOfUnmadeRow) [[unlikely]]
        self->makeInputRow(y);
    if (!self->withheld_.empty() && self->withheld_.count({code, y}) != 0) return nullptr;
    return plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(self->input_.width);
}

void FrameAccess::writeColourOp(int32_t x, int32_t y, const float rgb[3]) {
    CurrentPass &pass = current;
    ++pass.colourWrites;
    if (!inFrame(pass, x, y)) [[unlikely]] {
        ++pass.strayWrites;
        return;
    }
    const std::size_t pixel = pixelAt(pass, x, y);
    if (const uint8_t span = spanAt(pass, x, y); span == spanMade)
        storeColour(pass.pixels + 4 * pixel, rgb);
    else if (span != spanUnmade || !inputColour(pass, pixel, rgb))
        return pass.access->writeColourToUnmade(x, y, pixel, rgb);
}

void FrameAccess::writeAlphaOp(int32_t x, int32_t y, float alpha) {
    CurrentPass &pass = current;
    ++pass.alphaWrites;
    if (!inFrame(pass, x, y)) [[unlikely]] {
        ++pass.strayWrites;
        return;
    }
    const std::size_t pixel = pixelAt(pass, x, y);
    if (const uint8_t span = spanAt(pass, x, y); span == spanMade)
        pass.pixels[4 * pixel + 3] = alpha;
    else if (span != spanUnmade || bitsOf(alpha) != bitsOf(pass.alpha[pixel]))
        return pass.access->writeAlphaToUnmade(x, y, pixel, alpha);
}

// A write to a row with no span made, of the input's own colour or alpha,
// asks for nothing else: that is every write of a pass's copy-through.
// Every other write is left to the functions out of line below, so that
// these save no registers.
void FrameAccess::writeColourToUnsetOp(int32_t x, int32_t y, const float rgb[3]) {
    CurrentPass &pass = current;
    ++pass.colourWrites;
    const HeldRow &row = pass.row;
    const auto column = static_cast<uint32_t>(x);
    if (y == row.y && column < row.plainWidth && inputColour(row, column, rgb)) [[likely]]
        return;
    return writeColourToUnsetRow(x, y, rgb);
}

void FrameAccess::writeAlphaToUnsetOp(int32_t x, int32_t y, float alpha) {
    CurrentPass &pass = current;
    ++pass.alphaWrites;
    const HeldRow &row = pass.row;
    const auto column = static_cast<uint32_t>(x);
    if (y == row.y && column < row.plainWidth && bitsOf(alpha) == bitsOf(row.alpha[column])) [[likely]]
        return;
    return writeAlphaToUnsetRow(x, y, alpha);
}

// Holds row y for a write to it and hands the write on; out of line, so
// that the writes to the row held save no registers. A write outside the
// frame is counted and holds none.
template <auto write, typename Value>
[[gnu::noinline]] void FrameAccess::holdRowThen(int32_t x, int32_t y, Value value) {
    CurrentPass &pass = current;
    if (!inFrame(pass, x, y)) [[unlikely]] {
        ++pass.strayWrites;
        return;
    }
    holdRow(pass, y);
    return write(x, y, value);
}

[[gnu::noinline]] void FrameAccess::writeColourToUnsetRow(int32_t x, int32_t y, const float rgb[3]) {
    CurrentPass &pass = current;
    const HeldRow &row = pass.row;
    const auto column = static_cast<uint32_t>(x);
    if (y != row.y || column >= row.width) return holdRowThen<writeColourToUnsetRow>(x, y, rgb);
    if (const uint8_t span = spanInRow(row, column); span == spanUnmade) {
        if (inputColour(row, column, rgb)) return;
    } else if (span == spanMade) {
        return storeColour(row.pixels + 4 * std::size_t{column}, rgb);
    }
    return pass.access->writeColourToUnmade(x, y, pixelAt(pass, x, y), rgb);
}

[[gnu::noinline]] void FrameAccess::writeAlphaToUnsetRow(int32_t x, int32_t y, float alpha) {
    CurrentPass &pass = current;
    const HeldRow &row = pass.row;
    const auto column = static_cast<uint32_t>(x);
    if (y != row.y || column >= row.width) return holdRowThen<writeAlphaToUnsetRow>(x, y, alpha);
    if (const uint8_t span = spanInRow(row, column); span == spanUnmade) {
        if (bitsOf(alpha) == bitsOf(row.alpha[column])) return;
    } else if (span == spanMade) {
        row.pixels[4 * std::size_t{column} + 3] = alpha;
        return;
    }
    return pass.access->writeAlphaToUnmade(x, y, pixelAt(pass, x, y), alpha);
}

const float *FrameAccess::readLineRecordingOp(int32_t code, int32_t y) {
    current.access->record(FrameCall::readLine, code, y);
    return readLineOp(code, y);
}

void FrameAccess::writeColourRecordingOp(int32_t x, int32_t y, const float rgb[3]) {
    writeColourOp(x, y, rgb);
    current.access->record(FrameCall::writeColour, x, y, rgb[0], rgb[1], rgb[2]);
}

void FrameAccess::writeAlphaRecordingOp(int32_t x, int32_t y, float alpha) {
    writeAlphaOp(x, y, alpha);
    current.access->record(FrameCall::writeAlpha, x, y, alpha);
}

}  // namespace pixamo::host
