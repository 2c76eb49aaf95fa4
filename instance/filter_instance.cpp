/*
 * Creates, copies, describes and frees the plain record behind an instance handle; it comes from
 * calloc, so it must go back through destroyInstance.
 */
#include "instance/filter_instance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pixamo {

FilterInstance *createInstance(void * /*context*/, void * /*item*/) noexcept {
    // Zeroed memory makes the panel handles and table pointers start as null.
    auto *instance = static_cast<FilterInstance *>(std::calloc(1, sizeof(FilterInstance)));
    if (instance == nullptr) return nullptr;
    std::snprintf(instance->description, sizeof instance->description, "%s", serverName);
    instance->alphaThreshold = 0.0;
    instance->pixelSize = 8;
    instance->type = 0;
    instance->clip = 0;
    return instance;
}

void destroyInstance(FilterInstance *instance) noexcept {
    std::free(instance);  // null is accepted
}

// Pointers are copied as they are, so both records then refer to the same panel and tables.
int32_t copyInstance(FilterInstance *first, FilterInstance *second) noexcept {
    // memmove: the host may pass the same instance twice.
    std::memmove(second, first, sizeof(FilterInstance));
    return 0;
}

const char *describeInstance(FilterInstance *instance) noexcept {
    // Points into the record and is valid only as long as it.
    return instance->description;
}

}  // namespace pixamo
