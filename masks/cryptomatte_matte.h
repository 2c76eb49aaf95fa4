// The matte of a Cryptomatte selection: per pixel, the summed coverage of
// the ranks whose ID is one of the selected ones.
#pragma once

#include "frames/display_window.h"
#include "frames/image_file.h"
#include "masks/crypto_names.h"

#include <cstdint>
#include <vector>

namespace pixamo::masks {

// The IDs a selection stands for in this image's layer: names hashed,
// wildcards expanded against the image's own manifest, raw IDs as given. A
// name or wildcard that matches nothing in the manifest throws
// frames::ImageError unless allowEmpty.
std::vector<uint32_t> selectedIds(const frames::ImageFile &image, const CryptoSelection &selection,
                                  bool allowEmpty);

// One value per pixel of a window of the image's picture, by default its
// first part's data window. Throws frames::ImageError naming the file and
// the layer for a layer it cannot use.
std::vector<float> cryptomatteMatte(const frames::ImageFile &image, const CryptoSelection &selection,
                                    bool allowEmpty, const frames::Window &on);
std::vector<float> cryptomatteMatte(const frames::ImageFile &image, const CryptoSelection &selection,
                                    bool allowEmpty);

}  // namespace pixamo::masks
