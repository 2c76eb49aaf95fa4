// One chunk of a frame list, as a farm hands one task its share: the list
// split in order into runs whose lengths differ by at most one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixamo::jobs {

struct FrameChunk {
    int64_t index = 0;  // from 0 to count - 1, as an array job numbers its tasks
    int64_t count = 1;
};

// "K/N", or "slurm/N" with K from SLURM_ARRAY_TASK_ID. Throws UsageError
// naming --chunk, the text and what is wrong.
FrameChunk parseFrameChunk(const std::string &text);

// The chunk's frames: the longer runs come first, so that with L frames in
// N chunks, the first L mod N chunks hold one frame more than the others.
std::vector<int32_t> framesOfChunk(const std::vector<int32_t> &frames, const FrameChunk &chunk);

// How many chunks of at most size frames a list of this many frames takes.
int64_t chunkCountFor(std::size_t frames, int64_t size);

}  // namespace pixamo::jobs
