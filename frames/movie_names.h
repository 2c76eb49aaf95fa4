// Which paths name movies, and the codec a movie's extension suggests.
#pragma once

#include <string>

namespace pixamo::frames {

// By extension (.mp4, .mov, .mkv, .avi, ...), case-insensitive.
bool isMovieName(const std::string &path);

// "ffv1" for .mkv, .avi and .nut, "prores" for .mov, "h264" for .mp4 and
// .m4v; empty for others, which need --codec.
std::string defaultCodecFor(const std::string &path);

}  // namespace pixamo::frames
