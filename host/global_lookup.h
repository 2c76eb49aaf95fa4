// The host's GlobalLookup: the globals a plug-in may ask for by name.
#pragma once

#include "module/host_interface.h"

namespace pixamo::host {

// What the lookup answers for "PanelServices" (the recording or the
// interactive panel); null until set. Set it before opening options.
void setPanelServices(PanelServices *services);
PanelServices *panelServices();

// "PanelServices" yields the services set above; every other name, null.
GlobalLookup hostGlobalLookup();

}  // namespace pixamo::host
