#include "host/global_lookup.h"

#include <atomic>
#include <cstring>

namespace pixamo::host {

namespace {

// A plug-in may look up its globals from any thread it is called on.
std::atomic<PanelServices *> currentPanelServices{nullptr};

void *lookupGlobal(const char *name, int32_t /*use*/) {
    if (name != nullptr && std::strcmp(name, PANEL_SERVICES_GLOBAL) == 0)
        return currentPanelServices.load();
    return nullptr;
}

}  // namespace

void setPanelServices(PanelServices *services) { currentPanelServices.store(services); }

PanelServices *panelServices() { return currentPanelServices.load(); }

GlobalLookup hostGlobalLookup() { return lookupGlobal; }

}  // namespace pixamo::host
