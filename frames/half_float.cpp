#include "frames/half_float.h"

#include <Imath/half.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define PIXAMO_HALF_INSTRUCTIONS 1
#endif

namespace pixamo::frames {

namespace {

// Imath's own conversions, compiled here without F16C: the half-to-float
// table, and the rounding OpenImageIO's conversion runs through. The
// instructions agree with them on every value but NaN: they set a NaN's
// quiet bit, and keep fewer of its payload bits going to half. NaNs are
// therefore converted here, value by value.
float halfToFloat(uint16_t half) { return imath_half_to_float(half); }
uint16_t floatToHalf(float value) { return imath_float_to_half(value); }

void plainHalvesToFloats(const uint16_t *halves, std::size_t stride, float *floats, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) floats[i] = halfToFloat(halves[i * stride]);
}

void plainFloatsToHalves(const float *floats, uint16_t *halves, std::size_t stride, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) halves[i * stride] = floatToHalf(floats[i]);
}

#ifdef PIXAMO_HALF_INSTRUCTIONS

constexpr std::size_t lanes = 8;

// Eight halves in a row, gathered when they lie apart.
[[gnu::target("avx,f16c")]] __m128i loadHalves(const uint16_t *halves, std::size_t stride) {
    if (stride == 1) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(halves));
    alignas(16) uint16_t gathered[lanes];
    for (std::size_t lane = 0; lane < lanes; ++lane) gathered[lane] = halves[lane * stride];
    return _mm_load_si128(reinterpret_cast<const __m128i *>(gathered));
}

[[gnu::target("avx,f16c")]] void storeHalves(__m128i values, uint16_t *halves, std::size_t stride) {
    if (stride == 1) return _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), values);
    alignas(16) uint16_t scattered[lanes];
    _mm_store_si128(reinterpret_cast<__m128i *>(scattered), values);
    for (std::size_t lane = 0; lane < lanes; ++lane) halves[lane * stride] = scattered[lane];
}

[[gnu::target("avx,f16c")]] void fastHalvesToFloats(const uint16_t *halves, std::size_t stride, float *floats,
                                                    std::size_t count) {
    const __m128i magnitude = _mm_set1_epi16(0x7FFF), infinity = _mm_set1_epi16(0x7C00);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const uint16_t *from = halves + i * stride;
        const __m128i bits = loadHalves(from, stride);
        _mm256_storeu_ps(floats + i, _mm256_cvtph_ps(bits));
        // A magnitude above infinity's is a NaN.
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_and_si128(bits, magnitude), infinity)) != 0)
            plainHalvesToFloats(from, stride, floats + i, lanes);
    }
    plainHalvesToFloats(halves + i * stride, stride, floats + i, count - i);
}

[[gnu::target("avx,f16c")]] void fastFloatsToHalves(const float *floats, uint16_t *halves, std::size_t stride,
                                                    std::size_t count) {
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const __m256 values = _mm256_loadu_ps(floats + i);
        uint16_t *to = halves + i * stride;
        storeHalves(_mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), to, stride);
        if (_mm256_movemask_ps(_mm256_cmp_ps(values, values, _CMP_UNORD_Q)) != 0)
            plainFloatsToHalves(floats + i, to, stride, lanes);
    }
    plainFloatsToHalves(floats + i, halves + i * stride, stride, count - i);
}

// F16C from the processor's own feature bits: clang does not know it by
// name in __builtin_cpu_supports. The AVX test also asks whether the system
// saves the registers.
bool processorConverts() {
    static const bool supported = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
        return __builtin_cpu_supports("avx") && (ecx & bit_F16C) != 0;
    }();
    return supported;
}

#endif

}  // namespace

void halvesToFloats(const uint16_t *halves, std::size_t stride, float *floats, std::size_t count) {
#ifdef PIXAMO_HALF_INSTRUCTIONS
    if (processorConverts()) return fastHalvesToFloats(halves, stride, floats, count);
#endif
    plainHalvesToFloats(halves, stride, floats, count);
}

void floatsToHalves(const float *floats, uint16_t *halves, std::size_t stride, std::size_t count) {
#ifdef PIXAMO_HALF_INSTRUCTIONS
    if (processorConverts()) return fastFloatsToHalves(floats, halves, stride, count);
#endif
    plainFloatsToHalves(floats, halves, stride, count);
}

bool halfInstructionsUsed() {
#ifdef PIXAMO_HALF_INSTRUCTIONS
    return processorConverts();
#else
    return false;
#endif
}

}  // namespace pixamo::frames
