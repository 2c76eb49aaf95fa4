#include "cli/heap_tuning.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pixamo::cli {

void keepFreedFrameMemory() {
#if defined(__GLIBC__)
    // The largest threshold the library accepts: buffers up to 32 MiB come
    // from the heap, and the heap is not trimmed below 1 GiB.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace pixamo::cli
