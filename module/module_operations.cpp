/*
 * Answers the host with constants or nothing, reading no argument and sharing no state.
 */
#include "module/module_operations.h"

namespace pixamo {

int32_t moduleStartup() noexcept { return 4; }

void moduleShutdown() noexcept {}

// The unnamed instance is never dereferenced.
const void *usedItems(FilterInstance * /*instance*/) noexcept { return nullptr; }

void changeItemId(FilterInstance * /*instance*/, const void * /*idList*/) noexcept {}

uint32_t filterFlags(FilterInstance * /*instance*/) noexcept { return 1; }

}  // namespace pixamo
