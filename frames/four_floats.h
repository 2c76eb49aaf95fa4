// Four floats stored with one instruction, into the cache or past it.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace pixamo::frames {

// Whether four floats at `at` lie where one aligned store can take them.
inline bool alignedForFour(const float *at) { return reinterpret_cast<std::uintptr_t>(at) % 16 == 0; }

// Past the cache asks for the store to bypass it, and needs `to` aligned.
inline void storeFour(float *to, __m128 values, bool pastTheCache) {
    if (pastTheCache)
        _mm_stream_ps(to, values);
    else
        _mm_storeu_ps(to, values);
}

}  // namespace pixamo::frames
#endif
