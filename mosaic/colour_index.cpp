#include "mosaic/colour_index.h"

#include "mosaic/wide_vectors.h"

namespace pixamo {

namespace {

void homePositionsOneByOne(const uint32_t *keys, size_t count, size_t capacity, uint32_t *homes) {
    for (size_t i = 0; i < count; ++i) homes[i] = static_cast<uint32_t>(homePosition(keys[i], capacity));
}

#if PIXAMO_WIDE_VECTORS
// The hash's product with the capacity is taken for the even keys and the
// odd ones apart, each a 64-bit product of which the high half is kept.
[[gnu::target("avx2")]] void wideHomePositions(const uint32_t *keys, size_t count, size_t capacity, uint32_t *homes) {
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int32_t>(0x9E3779B1u));
    const __m256i scale = _mm256_set1_epi64x(static_cast<int64_t>(capacity));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i hash =
            _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(keys + i)), multiplier);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(hash, scale), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(hash, 32), scale);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(homes + i), _mm256_blend_epi32(even, odd, 0xAA));
    }
    homePositionsOneByOne(keys + i, count - i, capacity, homes + i);
}
#endif

}  // namespace

HomePositionsOf homePositionsFunction() {
    static const HomePositionsOf chosen = []() -> HomePositionsOf {
#if PIXAMO_WIDE_VECTORS
        if (processorHasWideVectors()) return wideHomePositions;
#endif
        return homePositionsOneByOne;
    }();
    return chosen;
}

}  // namespace pixamo
