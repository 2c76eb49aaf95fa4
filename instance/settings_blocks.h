// The instance's settings as five leaf blocks of the host's scene storage.
#pragma once

#include "instance/filter_instance.h"

namespace pixamo {

// "HED1", "SIZE", "TYPE", "CLIP", "ALPA", closed by ID 0 and a null token.
extern const BlockIdent blockIdents[6];

// Writes the five blocks in table order. Returns 0.
int32_t saveInstance(FilterInstance *instance, const SaveState *state) noexcept;
// Reads up to five blocks, in any order, into the settings. Returns 0.
int32_t loadInstance(FilterInstance *instance, const LoadState *state) noexcept;

}  // namespace pixamo
