/*
 * Turns the text of --chunk into an index and a count, then cuts a frame list into that many
 * consecutive runs. Parsing settles the count first, then the index, typed or taken from the
 * environment, and lets through only an index from 0 to count - 1. The split divides by the count
 * and checks nothing itself, so it relies on that range.
 */
#include "jobs/frame_chunk.h"

#include "jobs/usage_error.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace pixamo::jobs {

namespace {

constexpr char arrayVariable[] = "SLURM_ARRAY_TASK_ID";

bool readCount(const std::string &text, int64_t &value) {
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Trailing text such as "4x" fails on stop; the sign test also refuses "-0", which would parse
    // as 0.
    return error == std::errc() && stop == end && !text.empty() && text.front() != '-';
}

int64_t taskIndexFromSlurm(const std::string &text) {
    const char *value = std::getenv(arrayVariable);
    if (!value || !*value)
        throw UsageError("--chunk " + text + ": " + arrayVariable + " is not set (not a Slurm array task)");
    int64_t index = 0;
    if (!readCount(value, index))
        throw UsageError("--chunk " + text + ": " + arrayVariable + " \"" + value + "\" is not a task number");
    return index;
}

}  // namespace

FrameChunk parseFrameChunk(const std::string &text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw UsageError("--chunk: \"" + text + "\" is not K/N or slurm/N");
    const std::string first = text.substr(0, slash), second = text.substr(slash + 1);
    FrameChunk chunk;
    if (!readCount(second, chunk.count) || chunk.count < 1)
        throw UsageError("--chunk: \"" + text + "\": the chunk count must be a whole number of at least 1");
    if (first == "slurm") {
        chunk.index = taskIndexFromSlurm(text);
    } else if (!readCount(first, chunk.index)) {
        throw UsageError("--chunk: \"" + text + "\": the chunk must be a whole number or \"slurm\"");
    }
    if (chunk.index >= chunk.count)
        throw UsageError("--chunk " + text + ": chunk " + std::to_string(chunk.index) + " is not below " +
                         std::to_string(chunk.count) + " (chunks count from 0)");
    return chunk;
}

std::vector<int32_t> framesOfChunk(const std::vector<int32_t> &frames, const FrameChunk &chunk) {
    const auto total = static_cast<int64_t>(frames.size());
    const int64_t shortest = total / chunk.count, longer = total % chunk.count;
    // Each longer run before this one moves the start by one: 10 frames in 4 chunks give shortest
    // 2 and longer 2, so chunk 2 begins at 4 + 2 = 6.
    const int64_t begin = chunk.index * shortest + std::min(chunk.index, longer);
    const int64_t length = shortest + (chunk.index < longer ? 1 : 0);
    return {frames.begin() + begin, frames.begin() + begin + length};
}

int64_t chunkCountFor(std::size_t frames, int64_t size) {
    const auto total = static_cast<int64_t>(frames);
    // Rounds up, so 10 frames of size 4 take 3 chunks; an empty list still takes one. The size
    // must be at least 1.
    return std::max<int64_t>(1, (total + size - 1) / size);
}

}  // namespace pixamo::jobs
