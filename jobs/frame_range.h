// Frame lists as a user types them after --frames.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace pixamo::jobs {

// The message names the text at fault.
struct FrameRangeError : std::runtime_error {
    using runtime_error::runtime_error;
};

// More frames than this in one list is taken for a typing mistake.
inline constexpr int64_t maxFramesInRange = 10'000'000;

// Comma-separated items, each a frame ("7", "-3") or an inclusive range
// ("1-100", "-10--1") with an optional step ("1-100x2"). Frames are 32-bit;
// the result is ascending with every frame once.
std::vector<int32_t> parseFrameRange(std::string_view text);

}  // namespace pixamo::jobs
