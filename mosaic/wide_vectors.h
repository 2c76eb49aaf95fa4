// Whether the statistics may run their AVX2 forms. Each such form is a
// function of its own compiled for AVX2 and chosen at run time, so the
// module still runs on every x86-64 processor.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PIXAMO_WIDE_VECTORS 1
#endif

namespace pixamo {

#if PIXAMO_WIDE_VECTORS
// Whether this processor, and the system, run AVX2.
bool processorHasWideVectors();
#endif

}  // namespace pixamo
