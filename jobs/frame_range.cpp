/*
 * Turns the text of a frame list into sorted, distinct frame numbers. The text is cut at its
 * commas, and each item is read strictly from front to back by taking numbers and separators off a
 * shrinking view, so whatever is left over is an error. Each item is then expanded into one
 * vector, which is sorted and stripped of duplicates at the end. Every refusal is a
 * FrameRangeError, and no partial list is returned.
 */
#include "jobs/frame_range.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace pixamo::jobs {

namespace {

[[noreturn]] void refuse(std::string_view item, const std::string &why) {
    throw FrameRangeError("--frames: \"" + std::string(item) + "\": " + why);
}

// Reads a signed 32-bit number from the front of text and drops it from there.
int32_t takeNumber(std::string_view &text, std::string_view item, bool signAllowed) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    // A '-' is skipped here only where a sign is allowed. from_chars would accept one by itself,
    // so this check is what refuses "1-10x-2".
    const char *digits = signAllowed && begin != end && *begin == '-' ? begin + 1 : begin;
    if (digits == end || *digits < '0' || *digits > '9') refuse(item, "expected a frame number");
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // On overflow of 64 bits from_chars leaves value at 0, which would pass the range tests, so
    // its error code is tested too.
    if (error == std::errc::result_out_of_range || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        refuse(item, "frame number out of 32-bit range");
    text.remove_prefix(static_cast<std::size_t>(stop - begin));
    return static_cast<int32_t>(value);
}

struct Span {
    int32_t first, last, step;
};

// In "-10--1" the first number takes "-10", the next '-' is the separator, and "-1" is the last
// frame.
Span parseItem(std::string_view item) {
    std::string_view rest = item;
    Span span{};
    span.first = takeNumber(rest, item, true);
    span.last = span.first;
    span.step = 1;
    if (rest.empty()) return span;
    if (rest.front() != '-') refuse(item, "expected '-' after the first frame");
    rest.remove_prefix(1);
    span.last = takeNumber(rest, item, true);
    if (!rest.empty()) {
        if (rest.front() != 'x') refuse(item, "expected 'x' and a step after the range");
        rest.remove_prefix(1);
        span.step = takeNumber(rest, item, false);
        if (span.step < 1) refuse(item, "the step must be at least 1");
        if (!rest.empty()) refuse(item, "unexpected text after the step");
    }
    if (span.last < span.first) refuse(item, "the range ends before it starts");
    return span;
}

}  // namespace

std::vector<int32_t> parseFrameRange(std::string_view text) {
    const std::string whole(text);
    std::vector<int32_t> frames;
    int64_t total = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // Also catches an empty list and a trailing comma, which leaves an empty text for the last
        // round.
        if (item.empty()) throw FrameRangeError("--frames: \"" + whole + "\": empty item");
        const Span span = parseItem(item);
        // "1-100x2" gives 99 / 2 + 1 = 50 frames. The difference is taken in 64 bits because a
        // full 32-bit range overflows int32_t, and the limit is tested before the item is
        // expanded. Frames named twice count twice here.
        total += (int64_t{span.last} - span.first) / span.step + 1;
        if (total > maxFramesInRange)
            refuse(item, "more than " + std::to_string(maxFramesInRange) + " frames");
        // The counter is 64-bit so that stepping past the largest 32-bit frame ends the loop
        // instead of overflowing.
        for (int64_t frame = span.first; frame <= span.last; frame += span.step)
            frames.push_back(static_cast<int32_t>(frame));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

}  // namespace pixamo::jobs
