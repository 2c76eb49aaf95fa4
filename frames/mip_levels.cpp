/*
 * Makes a mip-mapped file again from level 0 alone. The part's channels are gathered into one
 * float buffer, a second spec carries the tile size, pixel types, compression and filter for the
 * output, and OpenImageIO's make_texture computes the lower levels and writes the file. The
 * filter's name is dug out of the header's text and used only when OpenImageIO lists it.
 */
#include "frames/mip_levels.h"

#include <OpenImageIO/filter.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <sstream>

namespace pixamo::frames {

namespace {

// The first marker found decides, even when no name follows it. In "--filter lanczos3 in.exr" the
// name starts after the marker's space and ends before the next one, giving "lanczos3".
std::string filterNamedIn(const std::string &text) {
    for (const std::string marker : {"--filter ", "filter="}) {
        const std::size_t at = text.find(marker);
        if (at == std::string::npos) continue;
        const std::size_t start = at + marker.size();
        const std::size_t end = text.find_first_of(" \"':", start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return {};
}

bool knownFilter(const std::string &name) {
    for (int i = 0; i < OIIO::Filter2D::num_filters(); ++i) {
        OIIO::FilterDesc desc;
        OIIO::Filter2D::get_filterdesc(i, &desc);
        if (name == desc.name) return true;
    }
    return false;
}

}  // namespace

// A missing attribute counts as 1, and a zero or negative one is raised to 1.
int mipLevelsOf(const OIIO::ImageSpec &spec) { return std::max(1, spec.get_int_attribute(mipLevelsAttribute, 1)); }

// A name OpenImageIO does not list is passed over and the next key is tried.
std::string mipFilterOf(const OIIO::ImageSpec &spec) {
    for (const char *key : {"Software", "Exif:ImageHistory", "ImageDescription"}) {
        const std::string name = filterNamedIn(spec.get_string_attribute(key));
        if (!name.empty() && knownFilter(name)) return name;
    }
    return "box";
}

std::optional<std::string> writeMipMapped(const std::string &path, const std::string &formatName,
                                          const ImagePart &level0, const OIIO::ImageSpec &spec) {
    // Level 0 as float: every type the input can have goes back to it exactly
    // through float but uint32 and double, which textures do not use.
    OIIO::ImageSpec floats = spec;
    floats.set_format(OIIO::TypeFloat);
    floats.channelformats.clear();
    OIIO::ImageBuf source(floats);
    for (int c = 0; c < spec.nchannels; ++c) {
        const std::vector<float> values = level0.channel(c);
        // The plane wraps the vector's memory without copying it, so values must live until the
        // paste is done.
        OIIO::ImageBuf plane(OIIO::ImageSpec(spec.width, spec.height, 1, OIIO::TypeFloat), const_cast<float *>(values.data()));
        plane.set_origin(spec.x, spec.y);
        OIIO::ImageBufAlgo::paste(source, spec.x, spec.y, 0, c, plane);
    }
    OIIO::ImageSpec config;
    config.tile_width = spec.tile_width > 0 ? spec.tile_width : 64;
    config.tile_height = spec.tile_height > 0 ? spec.tile_height : 64;
    config.tile_depth = 1;
    config.set_format(spec.format);
    // This has to follow set_format, which clears the per-channel types.
    if (!spec.channelformats.empty()) config.channelformats = spec.channelformats;
    config.attribute("maketx:filtername", mipFilterOf(spec));
    config.attribute("maketx:fileformatname", formatName);
    // With these detections on, a flat image could shrink to one tile, grey RGB to one channel,
    // and an opaque alpha could be dropped.
    config.attribute("maketx:checknan", 0);
    config.attribute("maketx:constant_color_detect", 0);
    config.attribute("maketx:monochrome_detect", 0);
    config.attribute("maketx:opaque_detect", 0);
    config.attribute("maketx:compute_average", 0);
    const std::string compression = spec.get_string_attribute("compression");
    if (!compression.empty()) config.attribute("compression", compression);
    std::ostringstream messages;
    if (!OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, source, path, config, &messages)) {
        // The returned text may be empty, so a caller must test the optional itself to tell
        // failure from success.
        const std::string error = OIIO::geterror();
        return error.empty() ? messages.str() : error;
    }
    return std::nullopt;
}

}  // namespace pixamo::frames
