// Cryptomatte layers of an image, found from its header attributes
// (cryptomatte/<key>/name, hash, conversion, manifest or manif_file) and its
// rank channels <name>00, <name>01, ..., two ranks each.
#pragma once

#include "frames/image_file.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::masks {

// The channels of one rank: its ID and its coverage.
struct RankChannels {
    std::string id, coverage;
};

struct CryptomatteLayer {
    std::string key, name;
    std::string hash, conversion;           // as written; empty when missing
    std::optional<std::string> manifest;    // the JSON text written in the header
    std::optional<std::string> manifestFile;  // relative to the image's folder
    std::vector<RankChannels> ranks;        // in rank order
    std::string problem;                    // why the layer cannot be used; empty when it can
};

// Every layer declared in any part of the image, in the order of their
// names. Layers the image declares badly carry their problem.
std::vector<CryptomatteLayer> findCryptomatteLayers(const frames::ImageFile &image);

// Names and their ID bits. Throws frames::ImageError naming the file and the
// layer when the manifest cannot be read; nullopt when the layer has none.
std::optional<std::map<std::string, uint32_t>> readManifest(const frames::ImageFile &image,
                                                            const CryptomatteLayer &layer);

// "FILE: Cryptomatte layer NAME: " for messages.
std::string layerPrefix(const frames::ImageFile &image, const CryptomatteLayer &layer);

}  // namespace pixamo::masks
