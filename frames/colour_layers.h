// The colour layers of an image: every layer, in every part, that has R, G
// and B of its own (with its own A, or alpha 1.0), and which of them a run
// filters. Cryptomatte layers are never colour layers: their rank channels
// hold IDs and coverage, and their preview R, G, B only false colours.
#pragma once

#include "frames/frame_channels.h"
#include "frames/image_file.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::frames {

struct ColourLayer {
    int part = 0;
    std::string partName;  // empty in a file of one part
    std::string layer;     // "" for the part's own R, G, B
    ColourChannels channels;

    bool main() const { return part == 0 && layer.empty(); }
    // "main", "diffuse", "beauty/diffuse" or "diffuse" for a part's own R, G, B.
    std::string label() const;
};

// Which layers a run filters: --layers main|all|LIST.
struct LayerChoice {
    enum Kind { main, all, list } kind = main;
    std::vector<std::string> names;  // for list: "main", "layer", "part" or "part/layer"

    // Throws std::invalid_argument with a message that names --layers.
    static LayerChoice parse(const std::string &text);
};

// The names of the Cryptomatte layers the header declares in
// cryptomatte/<key>/name (with or without an exr/ prefix), in any part.
std::set<std::string> cryptomatteNames(const ImageFile &image);

// Every colour layer, the main one first when there is one, then part by
// part in channel order; without Cryptomatte layers.
std::vector<ColourLayer> colourLayers(const ImageFile &image);

// Without the layer that holds this channel of this part: the mask's layer
// is never filtered. The main layer stays.
std::vector<ColourLayer> withoutLayerHolding(std::vector<ColourLayer> layers, int part, int channel);

// The channels of the main layer's part, beside the layer's own, that hold
// the same picture: the luminance Y beside R, G and B, and the chroma RY
// and BY beside Y. No pass filters them, so a run that filters the main
// layer must not write them as they are.
std::vector<int> pictureChannelsBeside(const ImageFile &image, const ColourLayer &main);

// The layers to filter. Throws ImageError for a listed layer the image does
// not have, naming the ones it has, and for an image without colour.
std::vector<ColourLayer> chosenLayers(const ImageFile &image, const std::vector<ColourLayer> &layers,
                                      const LayerChoice &choice);

}  // namespace pixamo::frames
