/*
 * Narrows an image to the channels its output format can take. The format's abilities are asked of
 * the OpenImageIO writer, turned into a list of input channel indices, and that list drives a copy
 * of the pixels with a spec to match. The indices refer to the input spec throughout, so the list
 * must come from the same spec as the part it is applied to.
 */
#include "frames/output_channels.h"

#include <algorithm>
#include <cstring>

namespace pixamo::frames {

namespace {

// A channel named "A" wins over the index the spec marks as alpha; -1 when there is neither.
int realAlpha(const OIIO::ImageSpec &spec) {
    const int named = spec.channelindex("A");
    return named >= 0 ? named : spec.alpha_channel;
}

}  // namespace

FormatChannels formatChannelsOf(const OIIO::ImageOutput &output) {
    return {output.supports("nchannels") != 0, output.supports("alpha") != 0};
}

std::vector<int> keptChannels(const OIIO::ImageSpec &spec, const FormatChannels &format) {
    std::vector<int> kept;
    if (format.anyChannels) {
        for (int c = 0; c < spec.nchannels; ++c) kept.push_back(c);
        return kept;
    }
    // Found by name, so the order stored doesn't matter: channels A, B, G, R give 3, 2, 1 and then
    // alpha 0.
    const int red = spec.channelindex("R"), green = spec.channelindex("G"), blue = spec.channelindex("B");
    if (red >= 0 && green >= 0 && blue >= 0)
        kept = {red, green, blue};
    else if (const int grey = spec.channelindex("Y"); grey >= 0)
        kept = {grey};
    else if (spec.nchannels == 1)
        kept = {0};
    const int alpha = realAlpha(spec);
    // A lone channel may itself be the alpha, which must not be listed twice. With no colour found
    // the list stays empty.
    if (format.alpha && alpha >= 0 && std::find(kept.begin(), kept.end(), alpha) == kept.end() && !kept.empty())
        kept.push_back(alpha);
    return kept;
}

ImagePart withChannels(const ImagePart &part, const std::vector<int> &channels) {
    const OIIO::ImageSpec &from = part.spec;
    ImagePart out{from, {}};
    OIIO::ImageSpec &spec = out.spec;
    spec.nchannels = static_cast<int>(channels.size());
    spec.channelnames.clear();
    spec.channelformats.clear();
    spec.alpha_channel = -1;
    spec.z_channel = -1;
    const int alpha = realAlpha(from);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        spec.channelnames.push_back(from.channel_name(channels[i]));
        spec.channelformats.push_back(from.channelformat(channels[i]));
        if (channels[i] == alpha) spec.alpha_channel = static_cast<int>(i);
    }
    const bool uniform = std::all_of(spec.channelformats.begin(), spec.channelformats.end(),
                                     [&spec](OIIO::TypeDesc type) { return type == spec.channelformats.front(); });
    if (!spec.channelformats.empty()) spec.format = spec.channelformats.front();
    // An empty list means that all channels share spec.format, which was set from the first one
    // just before.
    if (uniform) spec.channelformats.clear();

    // Offsets and sizes of the kept channels within a pixel of the input.
    std::vector<std::size_t> offsets, sizes;
    for (const int c : channels) {
        std::size_t offset = 0;
        // Channels may differ in size: after three halves of 2 bytes, a float starts at byte 6.
        for (int before = 0; before < c; ++before) offset += from.channel_bytes(before, true);
        offsets.push_back(offset);
        sizes.push_back(from.channel_bytes(c, true));
    }
    const std::size_t inStride = from.pixel_bytes(true), outStride = spec.pixel_bytes(true);
    const std::size_t count = part.pixelCount();
    out.pixels.resize(count * outStride);
    for (std::size_t p = 0; p < count; ++p) {
        std::size_t at = p * outStride;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            std::memcpy(out.pixels.data() + at, part.pixels.data() + p * inStride + offsets[i], sizes[i]);
            at += sizes[i];
        }
    }
    return out;
}

}  // namespace pixamo::frames
