// The mask options of an apply command line, and the mask recipe they make.
#pragma once

#include "masks/mask_recipe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::jobs {

// Texts as typed; repeatable options in the order given.
struct MaskOptions {
    std::vector<std::string> channels, files, cryptos;  // --mask-channel, --mask, --mask-crypto
    std::vector<std::string> subtractFiles, subtractCryptos;
    std::optional<std::string> from, threshold, grow, hold;
    bool invert = false, requireMask = false, allowEmpty = false;
};

// Without any --mask-channel, --mask or --mask-crypto the input's "mask"
// channel is the one source. Throws UsageError naming the option and text.
masks::MaskRecipe maskRecipeOf(const MaskOptions &options);

// --hold's frame count, 0 without it; throws UsageError.
int32_t holdOf(const MaskOptions &options);

}  // namespace pixamo::jobs
