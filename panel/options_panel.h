// The modal options panel, built with the host's panel services.
#pragma once

#include "instance/filter_instance.h"

namespace pixamo {

// Shows the panel until the user closes it. Returns null, or a message for
// the user when the panel services or the panel cannot be had.
const char *openOptions(FilterInstance *instance) noexcept;

}  // namespace pixamo
