// The data the host reads when it loads the library: the module record and
// the list of the module's two servers. Both are constant data, set before
// any of the module's code runs; nothing in the module reads them.
#pragma once

#include "module/host_interface.h"

// The library's only dynamic export.
extern "C" __attribute__((visibility("default"))) const ModuleRecord _mod_descrip;

namespace pixamo {

// The filter, its options interface, and the all-null closing entry.
extern const ServerEntry serverList[3];

}  // namespace pixamo
