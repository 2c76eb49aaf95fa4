// The words a finished run is summed up in, the same for the command and
// the Python module.
#pragma once

#include "jobs/sequence_runner.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pixamo::jobs {

// "1 frame", "3 frames".
std::string countOf(std::size_t count, const char *word);

// The failed frames' numbers (or inputs, for single images), comma-separated.
std::string failedFrameList(const std::vector<FailedFrame> &failed);

// "2 of 40 frames failed: 12, 14".
std::string failedFramesLine(const RunReport &report, std::size_t total);

}  // namespace pixamo::jobs
