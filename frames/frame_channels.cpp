#include "frames/frame_channels.h"

namespace pixamo::frames {

ColourChannels findColourChannels(const ImageFile &image) {
    const OIIO::ImageSpec &spec = image.parts.front().spec;
    ColourChannels channels;
    channels.red = spec.channelindex("R");
    channels.green = spec.channelindex("G");
    channels.blue = spec.channelindex("B");
    if (channels.red < 0 || channels.green < 0 || channels.blue < 0) {
        const int grey = spec.channelindex("Y");
        if (grey < 0)
            throw ImageError(image.path + ": no colour channels R, G, B (or Y); channels: " +
                             channelList(spec));
        channels.red = channels.green = channels.blue = grey;
    }
    channels.alpha = spec.channelindex("A");
    if (channels.alpha < 0 && spec.alpha_channel >= 0 && spec.alpha_channel != channels.red &&
        spec.alpha_channel != channels.green && spec.alpha_channel != channels.blue)
        channels.alpha = spec.alpha_channel;
    return channels;
}

int findChannel(const OIIO::ImageSpec &spec, const std::string &name) {
    const int exact = spec.channelindex(name);
    if (exact >= 0) return exact;
    const std::string layer = name + ".";
    for (int c = 0; c < spec.nchannels; ++c)
        if (std::string(spec.channel_name(c)).rfind(layer, 0) == 0) return c;
    return -1;
}

host::FramePlanes framePlanes(const ImagePart &part, const ColourChannels &channels,
                              std::vector<float> mask) {
    host::FramePlanes planes;
    planes.width = part.spec.width;
    planes.height = part.spec.height;
    planes.red = part.channel(channels.red);
    planes.green = channels.green == channels.red ? planes.red : part.channel(channels.green);
    planes.blue = channels.blue == channels.red ? planes.red : part.channel(channels.blue);
    if (channels.alpha >= 0)
        planes.alpha = part.channel(channels.alpha);
    else
        planes.alpha.assign(part.pixelCount(), 1.0f);
    planes.mask = std::move(mask);
    return planes;
}

void storeFrame(ImagePart &part, const ColourChannels &channels, const host::FramePlanes &output,
                const host::FramePlanes &given) {
    part.setChangedValues(channels.red, output.red, given.red);
    if (!channels.grey()) {
        part.setChangedValues(channels.green, output.green, given.green);
        part.setChangedValues(channels.blue, output.blue, given.blue);
    }
    if (channels.alpha >= 0) part.setChangedValues(channels.alpha, output.alpha, given.alpha);
}

}  // namespace pixamo::frames
