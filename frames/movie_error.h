// What goes wrong with a movie file, and libav's own words for its codes.
#pragma once

#include <stdexcept>
#include <string>

namespace pixamo::frames {

// Every message starts with the file's path.
struct MovieError : std::runtime_error {
    using runtime_error::runtime_error;
};

// libav's text for an AVERROR code, e.g. "Invalid data found when processing input".
std::string avErrorText(int code);

}  // namespace pixamo::frames
