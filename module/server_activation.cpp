#include "module/server_activation.h"

#include "instance/filter_instance.h"
#include "instance/settings_blocks.h"
#include "module/module_operations.h"
#include "module/saved_lookup.h"
#include "mosaic/frame_pass.h"
#include "panel/options_panel.h"

namespace pixamo {

namespace {

// The first member is the host's own and stays as it is.
void fillInstanceOps(InstanceOps *ops) {
    ops->create = createInstance;
    ops->destroy = destroyInstance;
    ops->copy = copyInstance;
    ops->load = loadInstance;
    ops->save = saveInstance;
    ops->describe = describeInstance;
}

void fillItemOps(ItemOps *ops) {
    ops->usedItems = usedItems;
    ops->changeItemId = changeItemId;
}

}  // namespace

int32_t activateHandler(int32_t version, GlobalLookup lookup, void *record,
                        void * /*serverData*/) noexcept {
    if (version != SERVER_INTERFACE_VERSION) return 1;
    auto *handler = static_cast<HandlerRecord *>(record);
    // The table addresses are the host's: read, never replaced.
    fillInstanceOps(handler->instance);
    fillItemOps(handler->item);
    handler->process = processFrame;
    handler->flags = filterFlags;
    savedLookup = lookup;
    return 0;
}

int32_t activateInterface(int32_t version, GlobalLookup /*lookup*/, void *record,
                          void * /*serverData*/) noexcept {
    if (version != SERVER_INTERFACE_VERSION) return 1;
    auto *interfaceRecord = static_cast<InterfaceRecord *>(record);
    // The first member is the host's own and stays as it is.
    interfaceRecord->panel = nullptr;
    interfaceRecord->options = openOptions;
    interfaceRecord->command = nullptr;
    return 0;
}

}  // namespace pixamo
