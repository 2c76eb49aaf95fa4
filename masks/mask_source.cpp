#include "masks/mask_source.h"

#include "frames/frame_channels.h"

namespace pixamo::masks {

namespace {

constexpr char channelPrefix[] = "channel:";

bool sameSize(const OIIO::ImageSpec &a, const OIIO::ImageSpec &b) {
    return a.width == b.width && a.height == b.height;
}

std::string sizeText(const OIIO::ImageSpec &spec) {
    return std::to_string(spec.width) + "x" + std::to_string(spec.height);
}

std::vector<float> luminanceOf(const frames::ImageFile &mask) {
    const frames::ImagePart &part = mask.parts.front();
    const OIIO::ImageSpec &spec = part.spec;
    const int red = spec.channelindex("R"), green = spec.channelindex("G"),
              blue = spec.channelindex("B");
    if (red >= 0 && green >= 0 && blue >= 0) {
        std::vector<float> values = part.channel(red);
        const std::vector<float> g = part.channel(green), b = part.channel(blue);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = 0.2126f * values[i] + 0.7152f * g[i] + 0.0722f * b[i];
        return values;
    }
    const int grey = spec.channelindex("Y") >= 0 ? spec.channelindex("Y")
                     : spec.nchannels == 1        ? 0
                                                  : -1;
    if (grey < 0)
        throw frames::ImageError(mask.path + ": no R, G, B or Y channels for a luminance mask; channels: " +
                         frames::channelList(spec));
    return part.channel(grey);
}

std::vector<float> alphaOf(const frames::ImageFile &mask) {
    const frames::ImagePart &part = mask.parts.front();
    int alpha = part.spec.channelindex("A");
    if (alpha < 0) alpha = part.spec.alpha_channel;
    if (alpha < 0)
        throw frames::ImageError(mask.path + ": no alpha channel for the mask; channels: " +
                         frames::channelList(part.spec));
    return part.channel(alpha);
}

std::vector<float> channelOf(const frames::ImageFile &mask, const std::string &name) {
    const frames::ImagePart &part = mask.parts.front();
    const int channel = frames::findChannel(part.spec, name);
    if (channel < 0)
        throw frames::ImageError(mask.path + ": no channel \"" + name + "\"; channels: " +
                         frames::channelList(part.spec));
    return part.channel(channel);
}

}  // namespace

MaskFrom MaskFrom::parse(const std::string &text) {
    if (text == "alpha") return {alpha, {}};
    if (text == "luminance") return {luminance, {}};
    if (text.rfind(channelPrefix, 0) == 0 && text.size() > sizeof channelPrefix - 1)
        return {channel, text.substr(sizeof channelPrefix - 1)};
    throw std::invalid_argument("--mask-from: \"" + text +
                                "\" is not alpha, luminance or channel:NAME");
}

std::string MaskFrom::text() const {
    switch (kind) {
    case alpha: return "alpha";
    case luminance: return "luminance";
    case channel: return channelPrefix + channelName;
    }
    return {};
}

std::vector<float> maskFromInput(const frames::ImageFile &input, const std::string &channelName) {
    const OIIO::ImageSpec &first = input.parts.front().spec;
    for (const frames::ImagePart &part : input.parts) {
        if (!sameSize(part.spec, first)) continue;
        const int channel = frames::findChannel(part.spec, channelName);
        if (channel >= 0) return part.channel(channel);
    }
    throw frames::ImageError(input.path + ": no mask channel \"" + channelName + "\"; channels: " +
                     frames::channelList(first));
}

std::vector<float> maskFromImage(const frames::ImageFile &mask, const MaskFrom &from,
                                 const frames::ImagePart &input) {
    const OIIO::ImageSpec &spec = mask.parts.front().spec;
    if (!sameSize(spec, input.spec))
        throw frames::ImageError(mask.path + ": mask is " + sizeText(spec) + ", the input is " +
                         sizeText(input.spec));
    switch (from.kind) {
    case MaskFrom::alpha: return alphaOf(mask);
    case MaskFrom::luminance: return luminanceOf(mask);
    case MaskFrom::channel: return channelOf(mask, from.channelName);
    }
    return {};
}

}  // namespace pixamo::masks
