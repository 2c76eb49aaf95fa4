// Where the host's buffer 0 comes from: a channel of the input, or a
// separate mask image.
#pragma once

#include "frames/image_file.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::masks {

// How a separate mask image yields its values.
struct MaskFrom {
    enum Kind { alpha, luminance, channel } kind = luminance;
    std::string channelName;  // for channel

    // "alpha", "luminance" or "channel:NAME"; throws std::invalid_argument.
    static MaskFrom parse(const std::string &text);
    std::string text() const;
};

// The mask channel (exact name or layer) of the input's subimages of the
// same size. Throws frames::ImageError listing the channels when there is none.
std::vector<float> maskFromInput(const frames::ImageFile &input, const std::string &channelName);

// The mask taken from a separate image, which must have the input's size.
// Luminance is Rec. 709 of R, G, B, or a grey image's one channel.
std::vector<float> maskFromImage(const frames::ImageFile &mask, const MaskFrom &from,
                                 const frames::ImagePart &input);

}  // namespace pixamo::masks
