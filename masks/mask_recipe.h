// Which mask sources a frame's mask is made of and how they combine, in this
// order: (1) each source's value per pixel marks the pixel when it is not
// 0.0 (or, with a threshold, when it exceeds it); (2) the sources unite;
// (3) what the subtracted sources mark is taken away; (4) inversion; (5)
// growth by a disk. Holding over frames and requiring marks come after, in
// the jobs that run a sequence.
#pragma once

#include "masks/crypto_names.h"
#include "masks/mask_source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::masks {

struct MaskTerm {
    enum Kind { channel, file, crypto } kind = channel;
    std::string text;           // the channel name, the file (or pattern), or the selection as typed
    CryptoSelection selection;  // for crypto
};

struct MaskRecipe {
    // As made, the input's "mask" channel alone, as the command's default.
    std::vector<MaskTerm> unite = {{MaskTerm::channel, "mask", {}}};
    std::vector<MaskTerm> subtract;
    MaskFrom from;                    // what every mask file yields
    std::optional<float> threshold;  // marks values above it; else values not 0.0
    bool invert = false;
    int32_t grow = 0;
    bool allowEmpty = false;  // a Cryptomatte name matching nothing is no error

    // The file terms, uniting ones first: the order the mask images are
    // handed to evaluateMask in.
    std::vector<const MaskTerm *> fileTerms() const;
};

}  // namespace pixamo::masks
