// The operations that answer the host with a constant or nothing: the
// module's start-up and shut-down, the filter's item operations and flags.
#pragma once

#include "module/host_interface.h"

namespace pixamo {

// Allocates and changes nothing. Returns 4.
int32_t moduleStartup() noexcept;
// Does nothing: the module holds nothing between calls.
void moduleShutdown() noexcept;

// The filter refers to no scene items. Returns null.
const void *usedItems(FilterInstance *instance) noexcept;
// Does nothing, since no item is referred to.
void changeItemId(FilterInstance *instance, const void *idList) noexcept;

// Returns 1.
uint32_t filterFlags(FilterInstance *instance) noexcept;

}  // namespace pixamo
