// The output's header as the input had it: compression parameters that the
// writer would otherwise set to its defaults, and whether the compression
// loses detail, so that untouched pixels cannot stay exact.
#pragma once

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>

namespace pixamo::frames {

// Puts the input's own compression parameters where the writer takes them:
// OpenEXR's DWA level is read as an attribute but written from the
// compression's name ("dwaa:200").
void keepCompressionParameters(OIIO::ImageSpec &spec);

// The name of a lossy compression the output is written with (DWA, B44,
// PXR24, JPEG, ...), or nothing.
std::optional<std::string> lossyCompression(const OIIO::ImageSpec &spec, const std::string &formatName);

// The same for an image written to path, in the format its name gives.
std::optional<std::string> lossyCompressionFor(const std::string &path, const OIIO::ImageSpec &spec);

}  // namespace pixamo::frames
