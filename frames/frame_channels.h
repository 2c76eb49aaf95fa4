// Which channels of an image the filter sees as colour, alpha and mask, and
// the moves between them and the host's float planes.
#pragma once

#include "frames/image_file.h"
#include "host/frame_planes.h"

#include <string>
#include <vector>

namespace pixamo::frames {

// Channel indices in subimage 0. A grey image has one channel for all
// three colours; alpha is -1 when the image has none.
struct ColourChannels {
    int red = -1, green = -1, blue = -1;
    int alpha = -1;

    bool grey() const { return red == green && green == blue; }
};

// "R", "G", "B" (or a lone "Y") and "A" by name. Throws ImageError listing
// the channels when there is no colour.
ColourChannels findColourChannels(const ImageFile &image);

// The channel called name, or else the first of the layer called name
// ("mask.Y" for "mask"); -1 when there is neither.
int findChannel(const OIIO::ImageSpec &spec, const std::string &name);

// The planes the plug-in reads: colour and alpha as float (alpha 1.0 when
// the image has none) and the mask given.
host::FramePlanes framePlanes(const ImagePart &part, const ColourChannels &channels,
                              std::vector<float> mask);

// Stores the filter's colour and alpha back into their channels, in their
// own types, where they differ from the planes it was given: every pixel
// the filter did not change keeps its samples bit for bit, and every other
// channel stays as it was. A grey image takes red.
void storeFrame(ImagePart &part, const ColourChannels &channels, const host::FramePlanes &output,
                const host::FramePlanes &given);

}  // namespace pixamo::frames
