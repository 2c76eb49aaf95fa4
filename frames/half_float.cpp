/*
 * Converts runs of values and four-channel pixels between half and float by two sets of routines
 * meant to give the same bits: plain loops over Imath's functions, and x86 versions that take four
 * or eight items at a time. The exported conversions ask processorConverts which set to run. The
 * fast routines still call the plain ones, for a group holding a NaN and for what is left at the
 * end of a run too short for a full group. The only state shared between calls is the processor's
 * answer, found once.
 */
#include "frames/half_float.h"

#include "frames/four_floats.h"

#include <Imath/half.h>

#include <bit>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
// Only the functions marked with a target attribute may use AVX and F16C, so the rest of the file
// runs on any x86-64 processor and the choice is made at run time.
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
// Ties go to the even half: 65519 becomes 65504, the largest finite half, while 65520 lies midway
// and becomes infinity.
uint16_t floatToHalf(float value) { return imath_float_to_half(value); }

void plainHalvesToFloats(const uint16_t *halves, std::size_t stride, float *floats, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) floats[i] = halfToFloat(halves[i * stride]);
}

void plainHalfPixelsToFloats(const uint16_t *halves, std::size_t stride, std::size_t count, float *const planes[4],
                             float *pixels) {
    for (std::size_t i = 0; i < count; ++i, halves += stride)
        for (std::size_t c = 0; c < 4; ++c) {
            const float value = halfToFloat(halves[c]);
            planes[c][i] = value;
            if (pixels != nullptr) pixels[4 * i + c] = value;
        }
}

// Comparing bit patterns makes 0.0 and -0.0 differ and a NaN equal to itself when its payload is
// the same. A float comparison would get both the other way round, losing a changed sign and
// rewriting untouched NaNs.
uint64_t plainStoreChangedHalfPixels(const float *pixels, const float *const given[4], uint16_t *halves,
                                     std::size_t stride, std::size_t count) {
    uint64_t changed = 0;
    for (std::size_t i = 0; i < count; ++i, pixels += 4, halves += stride) {
        bool differs = false;
        for (std::size_t c = 0; c < 4; ++c)
            if (std::bit_cast<uint32_t>(pixels[c]) != std::bit_cast<uint32_t>(given[c][i])) {
                halves[c] = floatToHalf(pixels[c]);
                differs = true;
            }
        changed += differs;
    }
    return changed;
}

void plainFloatsToHalves(const float *floats, uint16_t *halves, std::size_t stride, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) halves[i * stride] = floatToHalf(floats[i]);
}

#ifdef PIXAMO_HALF_INSTRUCTIONS

constexpr std::size_t lanes = 8;

// Eight halves in a row, gathered when they lie apart: each put straight
// into its lane, since eight stores to memory read back as one would wait
// for all of them.
[[gnu::target("avx,f16c")]] __m128i loadHalves(const uint16_t *halves, std::size_t stride) {
    if (stride == 1) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(halves));
    // Only the eight wanted halves are read, the last at 7 * stride, so nothing past the run's
    // final value is touched.
    __m128i gathered = _mm_cvtsi32_si128(halves[0]);
    gathered = _mm_insert_epi16(gathered, halves[stride], 1);
    gathered = _mm_insert_epi16(gathered, halves[2 * stride], 2);
    gathered = _mm_insert_epi16(gathered, halves[3 * stride], 3);
    gathered = _mm_insert_epi16(gathered, halves[4 * stride], 4);
    gathered = _mm_insert_epi16(gathered, halves[5 * stride], 5);
    gathered = _mm_insert_epi16(gathered, halves[6 * stride], 6);
    return _mm_insert_epi16(gathered, halves[7 * stride], 7);
}

[[gnu::target("avx,f16c")]] void storeHalves(__m128i values, uint16_t *halves, std::size_t stride) {
    if (stride == 1) return _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), values);
    // Values that lie apart are written one by one, because a wider store would overwrite the
    // other channels between them.
    alignas(16) uint16_t scattered[lanes];
    _mm_store_si128(reinterpret_cast<__m128i *>(scattered), values);
    for (std::size_t lane = 0; lane < lanes; ++lane) halves[lane * stride] = scattered[lane];
}

[[gnu::target("avx,f16c")]] void fastHalvesToFloats(const uint16_t *halves, std::size_t stride, float *floats,
                                                    std::size_t count) {
    // With the sign bit masked off, the signed 16-bit comparison orders magnitudes correctly.
    // 0xFE00 becomes 0x7E00, above 0x7C00, and is a NaN; 0xFC00 becomes 0x7C00 itself, infinity,
    // and stays with the fast result.
    const __m128i magnitude = _mm_set1_epi16(0x7FFF), infinity = _mm_set1_epi16(0x7C00);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const uint16_t *from = halves + i * stride;
        const __m128i bits = loadHalves(from, stride);
        // Stored before the NaN test, so that the plain conversion of the same eight values has
        // the last word.
        _mm256_storeu_ps(floats + i, _mm256_cvtph_ps(bits));
        // A magnitude above infinity's is a NaN.
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_and_si128(bits, magnitude), infinity)) != 0)
            plainHalvesToFloats(from, stride, floats + i, lanes);
    }
    // The remaining 0 to 7 values; a full vector here would read and write past the ends.
    plainHalvesToFloats(halves + i * stride, stride, floats + i, count - i);
}

[[gnu::target("avx,f16c")]] void fastFloatsToHalves(const float *floats, uint16_t *halves, std::size_t stride,
                                                    std::size_t count) {
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const __m256 values = _mm256_loadu_ps(floats + i);
        uint16_t *to = halves + i * stride;
        // The rounding mode is named in the instruction, so the result does not depend on the mode
        // the calling thread has set.
        storeHalves(_mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), to, stride);
        // A value compares unordered with itself only when it is a NaN; all eight are then
        // converted again over the fast result.
        if (_mm256_movemask_ps(_mm256_cmp_ps(values, values, _CMP_UNORD_Q)) != 0)
            plainFloatsToHalves(floats + i, to, stride, lanes);
    }
    plainFloatsToHalves(floats + i, halves + i * stride, stride, count - i);
}

// Pixels 0 to 7 from halves on, as four conversions: the halves of pixel
// p and of pixel p + 4 are one, which gives the first in its low four
// values and the second in its high four. Turned four by four, the four
// give eight values of each plane in order. False, with nothing stored,
// where a half is a NaN.
template <bool Stream, bool SideBySide>
[[gnu::target("avx,f16c")]] bool eightHalfPixelsToFloats(const uint16_t *halves, std::size_t stride,
                                                         float *const to[4], float *pixels) {
    // Loads 8 bytes, exactly one pixel's four halves, so the last pixel of a group is read without
    // going beyond its alpha.
    const auto quad = [&](std::size_t pixel) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(halves + pixel * stride));
    };
    __m256 values[4], nan = _mm256_setzero_ps();
    for (std::size_t p = 0; p < 4; ++p) {
        values[p] = _mm256_cvtph_ps(_mm_unpacklo_epi64(quad(p), quad(p + 4)));
        nan = _mm256_or_ps(nan, _mm256_cmp_ps(values[p], values[p], _CMP_UNORD_Q));
    }
    // Tested before the first store: the caller converts the whole group again on false. The test
    // looks at sign bits alone, which the comparison mask sets for each NaN.
    if (!_mm256_testz_ps(nan, nan)) return false;
    if constexpr (SideBySide)
        for (std::size_t p = 0; p < 4; ++p) {
            storeFour(pixels + 4 * p, _mm256_castps256_ps128(values[p]), Stream);
            storeFour(pixels + 4 * (p + 4), _mm256_extractf128_ps(values[p], 1), Stream);
        }
    // Values 0 holds pixels 0 and 4, values 1 pixels 1 and 5, so interleaving gives r0 r1 g0 g1 in
    // the low half and r4 r5 g4 g5 in the high. Joined below with r2 r3 g2 g3 and r6 r7 g6 g7, the
    // low pairs make red r0 to r7 and the high pairs green; blue and alpha follow the same way.
    const __m256d redGreen01 = _mm256_castps_pd(_mm256_unpacklo_ps(values[0], values[1]));
    const __m256d blueAlpha01 = _mm256_castps_pd(_mm256_unpackhi_ps(values[0], values[1]));
    const __m256d redGreen23 = _mm256_castps_pd(_mm256_unpacklo_ps(values[2], values[3]));
    const __m256d blueAlpha23 = _mm256_castps_pd(_mm256_unpackhi_ps(values[2], values[3]));
    const __m256 planes[4] = {_mm256_castpd_ps(_mm256_unpacklo_pd(redGreen01, redGreen23)),
                              _mm256_castpd_ps(_mm256_unpackhi_pd(redGreen01, redGreen23)),
                              _mm256_castpd_ps(_mm256_unpacklo_pd(blueAlpha01, blueAlpha23)),
                              _mm256_castpd_ps(_mm256_unpackhi_pd(blueAlpha01, blueAlpha23))};
    for (std::size_t c = 0; c < 4; ++c) {
        // Streamed as two fours, since the caller has checked alignment for four floats, not for
        // eight.
        if constexpr (Stream) {
            storeFour(to[c], _mm256_castps256_ps128(planes[c]), true);
            storeFour(to[c] + 4, _mm256_extractf128_ps(planes[c], 1), true);
        } else {
            _mm256_storeu_ps(to[c], planes[c]);
        }
    }
    return true;
}

// Eight pixels at a time, a group with a NaN value by value.
template <bool Stream, bool SideBySide>
[[gnu::target("avx,f16c")]] void fastHalfPixelsToFloats(const uint16_t *halves, std::size_t stride, std::size_t count,
                                                        float *const planes[4], float *pixels) {
    // A copy of the plane pointers that moves along with the groups; the caller's array is left
    // alone.
    float *to[4] = {planes[0], planes[1], planes[2], planes[3]};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8, halves += 8 * stride) {
        float *const side = SideBySide ? pixels + 4 * i : nullptr;
        if (!eightHalfPixelsToFloats<Stream, SideBySide>(halves, stride, to, side))
            plainHalfPixelsToFloats(halves, stride, 8, to, side);
        // Moved only after the fallback above, which writes the same eight places. The pixels are
        // indexed from i instead and need no such step.
        for (float *&plane : to) plane += 8;
    }
    // Here halves and the plane pointers already stand at pixel i, so only the side-by-side output
    // still needs its offset.
    plainHalfPixelsToFloats(halves, stride, count - i, to, SideBySide ? pixels + 4 * i : nullptr);
}

[[gnu::target("avx,f16c")]] void fastHalfPixelsToFloats(const uint16_t *halves, std::size_t stride, std::size_t count,
                                                        float *const planes[4], float *pixels, bool pastTheCache) {
    // One flag covers all four planes, so a single unaligned one turns streaming off for them all.
    // Checking the start is enough: each group moves a plane on by 32 bytes and the pixels by 128,
    // which keeps the alignment.
    const bool streamPlanes = pastTheCache && alignedForFour(planes[0]) && alignedForFour(planes[1]) &&
                              alignedForFour(planes[2]) && alignedForFour(planes[3]);
    const bool streamPixels = pastTheCache && pixels != nullptr && alignedForFour(pixels);
    if (pixels == nullptr)
        return streamPlanes ? fastHalfPixelsToFloats<true, false>(halves, stride, count, planes, nullptr)
                            : fastHalfPixelsToFloats<false, false>(halves, stride, count, planes, nullptr);
    // With both outputs wanted, they are streamed together or not at all.
    return streamPlanes && streamPixels ? fastHalfPixelsToFloats<true, true>(halves, stride, count, planes, pixels)
                                        : fastHalfPixelsToFloats<false, true>(halves, stride, count, planes, pixels);
}

// Four pixels compared at a time, the given planes turned to lie as the
// pixels do; a pixel that differs is converted whole and put over its old
// halves where its values differ.
[[gnu::target("avx,f16c")]] uint64_t fastStoreChangedHalfPixels(const float *pixels, const float *const given[4],
                                                                uint16_t *halves, std::size_t stride,
                                                                std::size_t count) {
    uint64_t changed = 0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 was[4] = {_mm_loadu_ps(given[0] + i), _mm_loadu_ps(given[1] + i), _mm_loadu_ps(given[2] + i),
                         _mm_loadu_ps(given[3] + i)};
        // Afterwards was[p] holds the given red, green, blue and alpha of pixel i + p, in the
        // order the pass's output has them.
        _MM_TRANSPOSE4_PS(was[0], was[1], was[2], was[3]);
        for (std::size_t p = 0; p < 4; ++p) {
            const __m128 values = _mm_loadu_ps(pixels + 4 * (i + p));
            // An integer comparison, to agree with the plain version on signed zeros and NaNs.
            const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(values), _mm_castps_si128(was[p]));
            if (_mm_movemask_epi8(same) == 0xFFFF) continue;
            ++changed;
            uint16_t *at = halves + (i + p) * stride;
            if (_mm_movemask_ps(_mm_cmpunord_ps(values, values)) != 0) {
                // The plain version handles this one pixel through pointers moved to it. Its count
                // is dropped because the pixel was counted above.
                const float *const one[4] = {given[0] + i + p, given[1] + i + p, given[2] + i + p, given[3] + i + p};
                plainStoreChangedHalfPixels(pixels + 4 * (i + p), one, at, stride, 1);
                continue;
            }
            const __m128i fresh = _mm_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            // Saturation keeps -1 as -1 and 0 as 0 while halving the width. If only green changed,
            // the mask is FFFF 0000 FFFF FFFF, so red, blue and alpha keep their old halves and
            // green takes the fresh one. Writing back all four would risk altering a sample the
            // pass never changed.
            const __m128i kept = _mm_packs_epi32(same, same);  // all ones a half where its value is the same
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(at));
            // Writes 8 bytes, so any channel stored after alpha is untouched.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(at),
                             _mm_or_si128(_mm_and_si128(kept, old), _mm_andnot_si128(kept, fresh)));
        }
    }
    // The last 0 to 3 pixels, their count added to that of the groups.
    const float *const rest[4] = {given[0] + i, given[1] + i, given[2] + i, given[3] + i};
    return changed + plainStoreChangedHalfPixels(pixels + 4 * i, rest, halves + i * stride, stride, count - i);
}

// F16C from the processor's own feature bits: clang does not know it by
// name in __builtin_cpu_supports. The AVX test also asks whether the system
// saves the registers.
bool processorConverts() {
    // Asked once, on the first call; the language makes this initialisation safe when several
    // threads arrive together.
    static const bool supported = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // Leaf 1 reports F16C in ecx. Where the leaf is unavailable, the plain routines are used.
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

void halfPixelsToFloats(const uint16_t *halves, std::size_t stride, std::size_t count, float *const planes[4],
                        float *pixels, bool pastTheCache) {
#ifdef PIXAMO_HALF_INSTRUCTIONS
    if (processorConverts()) return fastHalfPixelsToFloats(halves, stride, count, planes, pixels, pastTheCache);
#endif
    (void)pastTheCache;
    // The plain loop has no streaming stores, so the cache hint changes nothing here but speed,
    // and the values are the same.
    plainHalfPixelsToFloats(halves, stride, count, planes, pixels);
}

uint64_t storeChangedHalfPixels(const float *pixels, const float *const given[4], uint16_t *halves,
                                std::size_t stride, std::size_t count) {
#ifdef PIXAMO_HALF_INSTRUCTIONS
    if (processorConverts()) return fastStoreChangedHalfPixels(pixels, given, halves, stride, count);
#endif
    return plainStoreChangedHalfPixels(pixels, given, halves, stride, count);
}

bool halfInstructionsUsed() {
#ifdef PIXAMO_HALF_INSTRUCTIONS
    // The same answer the conversions act on, so it tells which path they take.
    return processorConverts();
#else
    return false;
#endif
}

}  // namespace pixamo::frames
