// Measures the heap that the objects of this executable, the module among
// them, hold while the meter runs. Linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free, so the shared
// runtime's own requests (operator new in libstdc++) are not counted.
#pragma once

#include <cstddef>

namespace pixamo::testing {

struct HeapReading {
    std::size_t peakBytes = 0;  // most held at once, by usable block size
    std::size_t requests = 0;
};

// Starts counting from nothing held.
void startHeapMeter();
HeapReading stopHeapMeter();

}  // namespace pixamo::testing
