// Reduction of a colour to 8 bits per channel, as the dominant-colour
// statistic counts it.
#pragma once

#include "mosaic/tile_bounds.h"
#include "mosaic/wide_vectors.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixamo {

// The 8-bit level of one channel value: v x 255 truncated toward zero to a
// signed 64-bit integer, whose low 32 bits are the level when they are at
// most 255 and give 255 otherwise. A product that is not a number, infinite
// or outside the 64-bit range truncates to -2^63, whose low bits are 0.
// Hence values above 1.0 give 255, and so do values of about -0.004 and
// below, whose negative truncation wraps to a large unsigned number.
inline uint32_t levelByTruncation(float value) {
    const double product = static_cast<double>(value) * 255.0;
    constexpr double lowest = -9223372036854775808.0;  // -2^63
    int64_t truncated = INT64_MIN;
    if (product >= lowest && product < -lowest) truncated = static_cast<int64_t>(product);
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(truncated));
    return low <= 255u ? low : 255u;
}

// The same level. Values from +0.0 to 1.0, whose bits read as unsigned
// integers are those up to 1.0's, need none of the range tests: their
// product lies in [0, 255].
inline uint32_t quantiseLevel(float value) {
    constexpr uint32_t oneBits = 0x3F800000u;
    if (std::bit_cast<uint32_t>(value) > oneBits) return levelByTruncation(value);
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(value) * 255.0));
}

// The value a painted level stands for: the level divided by 255 in double
// precision, rounded to float. The 256 quotients are worked out once, each
// by that very division, so that a tile looks its three channels up rather
// than waiting on three divisions.
inline constexpr std::array<float, 256> levelValues = [] {
    std::array<float, 256> values{};
    for (uint32_t level = 0; level < values.size(); ++level)
        values[level] = static_cast<float>(static_cast<double>(level) / 255.0);
    return values;
}();

inline float levelValue(uint32_t level) { return levelValues[level & 0xFFu]; }

// Red in bits 16-23, green in 8-15, blue in 0-7.
inline uint32_t colourKey(float red, float green, float blue) {
    return quantiseLevel(red) << 16 | quantiseLevel(green) << 8 | quantiseLevel(blue);
}

// Pixels whose keys colourKeysOf works out together.
inline constexpr int32_t keyGroup = 8;

// The keys of keyGroup pixels of three colour rows, when every value lies
// from +0.0 to 1.0; false, with the keys not to be used, when one does not.
// Written as two plain loops without branches, which compilers turn into
// packed conversions and products: a value out of range is first replaced
// by 0.0, so that no conversion can overflow, and only reported.
inline bool portableGroupKeysInRange(const float *red, const float *green, const float *blue, uint32_t *keys) {
    constexpr uint32_t oneBits = 0x3F800000u;
    const auto outOfRange = [](float value) -> uint32_t { return std::bit_cast<uint32_t>(value) > oneBits ? 1u : 0u; };
    const auto inRange = [](float value) {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        return std::bit_cast<float>(bits > oneBits ? 0u : bits);
    };
    const auto level = [](float value) {
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(value) * 255.0));
    };
    float reds[keyGroup], greens[keyGroup], blues[keyGroup];
    uint32_t outside = 0;
    for (int32_t i = 0; i < keyGroup; ++i) {
        outside |= outOfRange(red[i]) | outOfRange(green[i]) | outOfRange(blue[i]);
        reds[i] = inRange(red[i]), greens[i] = inRange(green[i]), blues[i] = inRange(blue[i]);
    }
    for (int32_t i = 0; i < keyGroup; ++i) keys[i] = level(reds[i]) << 16 | level(greens[i]) << 8 | level(blues[i]);
    return outside == 0;
}

// The same keys, four pixels to an instruction, where the processor has SSE2
// (every x86-64 one): what the compilers make of the plain loops costs twice
// the instructions, most of them moving values between registers and memory.
// The products are the same exact double products, truncated the same way,
// and the group is told in range by its levels rather than its values: a
// level that comes out from 0 to 255 is the truncated product itself, which
// is colourKey's level, while a product that is not a number or lies outside
// the 32-bit range converts to 0x80000000, and one of -1 or less to a
// negative number, each with bits above the low eight set. Values a little
// above 1.0 or below 0.0 are thus taken in the group, with the level
// colourKey gives them.
inline bool groupKeysInRange(const float *red, const float *green, const float *blue, uint32_t *keys) {
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(255.0);
    __m128i allLevels = _mm_setzero_si128();
    for (int32_t i = 0; i < keyGroup; i += 4) {
        const auto levels = [&](const float *channel) {
            const __m128 values = _mm_loadu_ps(channel + i);
            const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(values), scale));
            const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(values, values)), scale));
            return _mm_unpacklo_epi64(low, high);
        };
        const __m128i redLevels = levels(red), greenLevels = levels(green), blueLevels = levels(blue);
        allLevels = _mm_or_si128(allLevels, _mm_or_si128(_mm_or_si128(redLevels, greenLevels), blueLevels));
        const __m128i key = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(redLevels, 16), _mm_slli_epi32(greenLevels, 8)),
                                         blueLevels);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(keys + i), key);
    }
    const __m128i aboveLevels = _mm_and_si128(allLevels, _mm_set1_epi32(~0xFF));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(aboveLevels, _mm_setzero_si128())) == 0xFFFF;
#else
    return portableGroupKeysInRange(red, green, blue, keys);
#endif
}

#if PIXAMO_WIDE_VECTORS
namespace wide {

// The levels of eight values from +0.0 to 1.0, worked out on their bits in
// whole numbers: a value is m x 2^(E - 150), m its significand with the
// leading 1 and E its biased exponent, so its product with 255 truncated is
// 255 m shifted right by 150 - E, exactly, as 255 m < 2^32. A shift of 32
// or more, that of every value below 2^-8 and of zero and the subnormals
// whatever their m, gives 0, their level. No conversion is needed, and a
// processor has more units for whole numbers than for conversions.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i levels(__m256i bits) {
    const __m256i significand =
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)), _mm256_set1_epi32(0x800000));
    const __m256i scaled = _mm256_sub_epi32(_mm256_slli_epi32(significand, 8), significand);
    const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(150), _mm256_srli_epi32(bits, 23));
    return _mm256_srlv_epi32(scaled, shift);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i bitsOf(const float *channel) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(channel));
}

}  // namespace wide

// The same keys, eight pixels to an instruction, where the processor has
// AVX2. The group is in range when every value's bits, read as unsigned
// integers, are at most those of 1.0: the values from +0.0 to 1.0, for
// which wide::levels gives colourKey's levels. Any other group, values a
// little outside that range included, is left to colourKey.
[[gnu::target("avx2")]] inline bool wideGroupKeysInRange(const float *red, const float *green, const float *blue,
                                                         uint32_t *keys) {
    const __m256i redBits = wide::bitsOf(red), greenBits = wide::bitsOf(green), blueBits = wide::bitsOf(blue);
    const __m256i key =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(wide::levels(redBits), 16),
                                        _mm256_slli_epi32(wide::levels(greenBits), 8)),
                        wide::levels(blueBits));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(keys), key);
    const __m256i oneBits = _mm256_set1_epi32(0x3F800000);
    const __m256i highest = _mm256_max_epu32(_mm256_max_epu32(_mm256_max_epu32(redBits, greenBits), blueBits), oneBits);
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(highest, oneBits)) == -1;
}
#endif

// The keys of the pixels [0, count) of three colour rows, as colourKey
// gives them: whole groups in range together, every other pixel alone.
void colourKeysOf(const float *red, const float *green, const float *blue, int32_t count, uint32_t *keys);

// The function colourKeysOf calls on this processor, for callers that work
// out many short runs and would otherwise ask which for every one.
using ColourKeysOf = void (*)(const float *red, const float *green, const float *blue, int32_t count, uint32_t *keys);
ColourKeysOf colourKeysFunction();

// The same keys for every pixel of a tile, from the frame's row tables, the
// rows' one after the other; chosen for this processor in the same way.
using TileColourKeysOf = void (*)(const float *const *reds, const float *const *greens, const float *const *blues,
                                  const TileBounds &bounds, uint32_t *keys);
TileColourKeysOf tileColourKeysFunction();

// The colour a key paints: red, green and blue.
inline void keyColour(uint32_t key, float colour[3]) {
    colour[0] = levelValue(key >> 16);
    colour[1] = levelValue(key >> 8);
    colour[2] = levelValue(key);
}

}  // namespace pixamo
