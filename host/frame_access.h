// The host's side of a frame pass: a FilterAccess that reads rows of input
// planes and writes colour and alpha into output planes.
#pragma once

#include "host/frame_planes.h"
#include "host/unset_vector.h"

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace pixamo::host {

// One call the filter made through the access record.
struct FrameCall {
    enum Kind { readLine, writeColour, writeAlpha };
    Kind kind;
    int32_t x;  // for readLine: the buffer code
    int32_t y;
    float values[3];  // colour, or the alpha in values[0]

    bool operator==(const FrameCall &other) const;
};

// count pixels of the planes from pixel first on, side by side as an
// access keeps its output: red, green, blue and alpha.
void interleaveColourAndAlpha(const PlaneRows &planes, std::size_t first, std::size_t count, float *to);

// How the output an access is given starts: as the input's colour and
// alpha, put side by side as interleaveColourAndAlpha puts them, or unset.
enum class OutputStart { input, unset };

// The access record's operations take no context, so the access in use is
// the one made current on the calling thread by run(). Frames on different
// threads therefore never meet.
class FrameAccess {
public:
    // The output starts as a copy of the input's colour and alpha, so a pass
    // that writes nothing leaves the frame as it came. It has no mask plane.
    // It is kept as red, green, blue and alpha side by side, one pixel in
    // one place, so that each write touches one cache line, not four; the
    // planes are made from it when asked for.
    // The planes must outlive the access and stay as they are.
    explicit FrameAccess(const FramePlanes &input);
    explicit FrameAccess(const PlaneRows &input);
    // For a caller that keeps the storage. Output that starts as the input
    // takes the writes as they come. Output that starts unset is made from
    // the input a span of a row (below) at a time, when a write first gives
    // one of the span's pixels other bits than the input's; a write of the
    // input's own bits to a span not made leaves it unmade, as it is still
    // the input. A pass copies its input through before it paints, so then
    // most of a frame is never made and most writes store nothing, at the
    // cost of a comparison in every write.
    FrameAccess(const PlaneRows &input, std::span<float> output, OutputStart start);
    FrameAccess(const FrameAccess &) = delete;
    FrameAccess &operator=(const FrameAccess &) = delete;

    // For input planes whose colour and alpha rows are made as the pass
    // comes to them, so that each is still in the cache when it is read:
    // makeRow(y) makes row y of them, once, before the first read of the row
    // or write to it, and before a span of it is made. Only for output that
    // starts unset, and before run().
    void makeInputRowsWith(std::function<void(int32_t y)> makeRow);

    // Keeps every call in calls(), in order; before run(), as a filter may
    // keep the record's operations for the whole pass.
    void recordCalls(bool on);
    // readLine answers null for this buffer row, as a failing host would.
    void withholdRow(int32_t code, int32_t y) { withheld_.insert({code, y}); }

    // Runs process(record) with this access current on the calling thread.
    template <typename Process>
    void run(Process &&process) {
        Current current(this);
        process(&record_);
    }

    const FilterAccess *record() const { return &record_; }
    // The output as planes, made again only after further writes; every
    // span is made first.
    const FramePlanes &output() const;
    // The output as it is kept: red, green, blue and alpha per pixel, row
    // after row, for a reader that needs no planes. Only the spans made hold
    // it; the others are unset, and the output there is the input's.
    const float *colourPixels() const { return pixelData_; }
    // The output is made in spans of a row, each spanPixels wide but a
    // row's last. spansMade() holds one flag a span, row after row,
    // spansPerRow() a row: 1 where colourPixels() holds the span, another
    // value where it does not. Every span is made from the start unless the
    // caller gave the storage.
    static constexpr int32_t spanPixels = 64;
    const uint8_t *spansMade() const { return spansMade_.data(); }
    int32_t spansPerRow() const { return spansPerRow_; }
    // Leaves this access without output: no write may follow.
    FramePlanes takeOutput();
    const std::vector<FrameCall> &calls() const { return calls_; }
    uint64_t rowReads() const { return rowReads_; }
    uint64_t colourWrites() const { return colourWrites_; }
    uint64_t alphaWrites() const { return alphaWrites_; }
    // Writes aimed outside the frame; they are ignored.
    uint64_t strayWrites() const { return strayWrites_; }

private:
    // Makes an access the calling thread's current one, the one before it
    // current again when it ends.
    struct Current {
        explicit Current(FrameAccess *access);
        ~Current();
        FrameAccess *previous;
    };
    // Puts this access, as the thread's current one, where the operations
    // read it, with no writes counted.
    void becomeCurrent();
    // Adds the writes the current pass counted to this access's, which must
    // be the thread's current one.
    void takeCounts();
    void setUpRecord();
    static const float *readLineOp(int32_t code, int32_t y);
    static void writeColourOp(int32_t x, int32_t y, const float rgb[3]);
    static void writeAlphaOp(int32_t x, int32_t y, float alpha);
    // The writes to an output that starts unset, where most of a pass's
    // writes are compared with the input's pixels and store nothing: they
    // find the input's planes and the spans once a row, for every write to
    // the row that the last write was to. An output made whole keeps the
    // writes above, as the frame pass's benchmark times its interface floor
    // through them.
    static void writeColourToUnsetOp(int32_t x, int32_t y, const float rgb[3]);
    static void writeAlphaToUnsetOp(int32_t x, int32_t y, float alpha);
    // What those leave: a row with a span made, a change, another row
    // (which holdRowThen holds first).
    static void writeColourToUnsetRow(int32_t x, int32_t y, const float rgb[3]);
    static void writeAlphaToUnsetRow(int32_t x, int32_t y, float alpha);
    template <auto write, typename Value>
    static void holdRowThen(int32_t x, int32_t y, Value value);
    // The same, each call kept: a record of its own, so that the usual
    // unrecorded write asks nothing about recording.
    static const float *readLineRecordingOp(int32_t code, int32_t y);
    static void writeColourRecordingOp(int32_t x, int32_t y, const float rgb[3]);
    static void writeAlphaRecordingOp(int32_t x, int32_t y, float alpha);
    // A span not made is the input's: a write there that changes a pixel
    // makes the span first, and one of the input's own colour stores nothing.
    // A span whose input row is not made yet has that made first.
    static constexpr uint8_t spanUnmade = 0, spanMade = 1, spanOfUnmadeRow = 2;
    std::size_t spanOf(int32_t x, int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(spansPerRow_) +
               static_cast<uint32_t>(x) / static_cast<uint32_t>(spanPixels);
    }
    void writeColourToUnmade(int32_t x, int32_t y, std::size_t pixel, const float rgb[3]);
    void writeAlphaToUnmade(int32_t x, int32_t y, std::size_t pixel, float alpha);
    void makeInputRow(int32_t y) const;
    void makeSpan(std::size_t span) const;
    void makeEverySpan() const;
    void record(FrameCall::Kind kind, int32_t x, int32_t y, float first = 0.0f, float second = 0.0f,
                float third = 0.0f);

    const PlaneRows input_;
    const bool startsUnset_;
    UnsetVector<float> pixels_;  // red, green, blue, alpha per pixel, row after row, unless the caller's
    float *pixelData_;           // where they are, so that a write costs no vector lookup
    int32_t spansPerRow_;
    mutable std::vector<uint8_t> spansMade_;
    // A flag a row: 1 while its input row is made and none of its spans is.
    mutable std::vector<uint8_t> rowsPlain_;
    std::function<void(int32_t)> makeInputRow_;
    mutable FramePlanes output_;
    mutable uint64_t outputWrites_ = ~uint64_t{0};  // writes when output_ was made
    FilterAccess record_{};
    std::set<std::pair<int32_t, int32_t>> withheld_;
    std::vector<FrameCall> calls_;
    uint64_t rowReads_ = 0, colourWrites_ = 0, alphaWrites_ = 0, strayWrites_ = 0;
};

}  // namespace pixamo::host
