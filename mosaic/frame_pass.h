// The filter's process operation: one pass over one frame.
#pragma once

#include "instance/filter_instance.h"

namespace pixamo {

// Copies every pixel through, then repaints each tile in which the statistic
// selected by the instance's type admits a pixel. Reports nothing; a frame
// whose row tables cannot be obtained, or whose rows the host does not
// supply, is left unwritten.
void processFrame(FilterInstance *instance, const FilterAccess *access) noexcept;

}  // namespace pixamo
