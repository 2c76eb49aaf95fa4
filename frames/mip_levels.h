// Mip-mapped inputs: level 0 is filtered, and every lower level is made
// again from the filtered level 0 by OpenImageIO's own texture-making, with
// the input's tile size and, as far as its metadata tells, its filter (box
// otherwise), so that no level shows what level 0 hides.
#pragma once

#include "frames/image_file.h"

#include <optional>
#include <string>

namespace pixamo::frames {

// Kept in the part's spec while the image is in memory; never written.
inline constexpr char mipLevelsAttribute[] = "pixamo:mipLevels";

// The levels the input had (1 when it is no mip-map).
int mipLevelsOf(const OIIO::ImageSpec &spec);

// The filter named in the header's history ("--filter NAME" or
// "filter=NAME" of the tool that made it), when OpenImageIO knows it, else
// "box".
std::string mipFilterOf(const OIIO::ImageSpec &spec);

// Writes level 0 and the levels made from it to path in the named file
// format; returns what went wrong, or nothing.
std::optional<std::string> writeMipMapped(const std::string &path, const std::string &formatName,
                                          const ImagePart &level0, const OIIO::ImageSpec &spec);

}  // namespace pixamo::frames
