#include "mosaic/wide_vectors.h"

namespace pixamo {

#if PIXAMO_WIDE_VECTORS
// Asked on first use, not as the module is loaded: loading runs none of its
// code.
bool processorHasWideVectors() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
}
#endif

}  // namespace pixamo
