/*
 * Reads and adjusts the compression named in an image's spec. Names are compared in lower case and
 * without their parameter, so "DWAA:45" counts as dwaa. The loss test looks at the file format
 * first and at the spec's compression only when the format doesn't settle it.
 */
#include "frames/output_header.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace pixamo::frames {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "dwaa:200" is dwaa.
std::string methodOf(const std::string &compression) { return lowered(compression.substr(0, compression.find(':'))); }

}  // namespace

void keepCompressionParameters(OIIO::ImageSpec &spec) {
    const std::string compression = spec.get_string_attribute("compression");
    const std::string method = methodOf(compression);
    // A name that already carries a level keeps it. Otherwise "dwaa" with a level of 45.0 becomes
    // "dwaa:45", any fraction being cut off.
    if ((method == "dwaa" || method == "dwab") && compression.find(':') == std::string::npos) {
        const OIIO::ParamValue *level = spec.find_attribute("openexr:dwaCompressionLevel");
        if (level != nullptr) {
            const float value = level->get_float();
            spec.attribute("compression", method + ":" + std::to_string(static_cast<int>(value)));
        }
    }
}

std::optional<std::string> lossyCompression(const OIIO::ImageSpec &spec, const std::string &formatName) {
    const std::string format = lowered(formatName);
    if (format == "jpeg" || format == "jpeg2000" || format == "heif") return format;
    // Only the exact word "lossless" clears WebP; a missing attribute counts as lossy.
    if (format == "webp" && spec.get_string_attribute("compression") != "lossless") return format;
    const std::string method = methodOf(spec.get_string_attribute("compression"));
    for (const char *lossy : {"dwaa", "dwab", "b44", "b44a", "jpeg"})
        if (method == lossy) return method;
    // PXR24 rounds 32-bit floats to 24 bits.
    if (method == "pxr24") return method;
    return std::nullopt;
}

std::optional<std::string> lossyCompressionFor(const std::string &path, const OIIO::ImageSpec &spec) {
    // Creating the writer only picks a format and opens no file. A path no writer takes gives
    // nothing, just as a lossless one does.
    const std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) return std::nullopt;
    return lossyCompression(spec, output->format_name());
}

}  // namespace pixamo::frames
