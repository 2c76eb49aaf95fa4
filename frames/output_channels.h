// The channels an output file format can hold. A format of fixed channels
// (PNG, JPEG, ...) takes colour and a real alpha only: a fourth channel would
// become its alpha, and a mask written there would make the picture
// transparent outside the marked region. What it cannot hold is dropped.
#pragma once

#include "frames/image_file.h"

#include <vector>

namespace pixamo::frames {

// What the output's format holds.
struct FormatChannels {
    bool anyChannels = true;  // as many channels as there are, named
    bool alpha = true;        // a channel taken as alpha
};

FormatChannels formatChannelsOf(const OIIO::ImageOutput &output);

// The input channels the output keeps, in their order: every one for a
// format of any channels; otherwise R, G, B (or a lone Y) and the real
// alpha, the only one that becomes the output's alpha.
std::vector<int> keptChannels(const OIIO::ImageSpec &spec, const FormatChannels &format);

// The part with only these channels, each with its name, type and samples;
// alpha_channel follows its channel, or is -1 when dropped.
ImagePart withChannels(const ImagePart &part, const std::vector<int> &channels);

}  // namespace pixamo::frames
