// The host's lookup function, as stored by the latest successful
// activation of the filter server; null when the library has just been
// loaded. The options panel obtains the panel services through it.
#pragma once

#include "module/host_interface.h"

namespace pixamo {

extern GlobalLookup savedLookup;

}  // namespace pixamo
