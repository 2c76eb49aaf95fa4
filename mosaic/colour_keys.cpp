#include "mosaic/colour_key.h"

namespace pixamo {

namespace {

// A group with a value out of range, and the pixels after the last whole
// group, one by one. Seldom needed, and kept out of line so that the loops
// over whole groups need no registers saved.
[[gnu::noinline, gnu::cold]] void keysOfEachPixel(const float *red, const float *green, const float *blue,
                                                  int32_t from, int32_t to, uint32_t *keys) {
    for (int32_t i = from; i < to; ++i) keys[i] = colourKey(red[i], green[i], blue[i]);
}

template <bool (*groupKeys)(const float *, const float *, const float *, uint32_t *)>
inline void keysByGroups(const float *red, const float *green, const float *blue, int32_t count, uint32_t *keys) {
    int32_t i = 0;
    for (; i + keyGroup <= count; i += keyGroup)
        if (!groupKeys(red + i, green + i, blue + i, keys + i)) [[unlikely]]
            keysOfEachPixel(red, green, blue, i, i + keyGroup, keys);
    if (i < count) keysOfEachPixel(red, green, blue, i, count, keys);
}

#if PIXAMO_WIDE_KEYS
[[gnu::target("avx2")]] void wideColourKeysOf(const float *red, const float *green, const float *blue, int32_t count,
                                              uint32_t *keys) {
    keysByGroups<wideGroupKeysInRange>(red, green, blue, count, keys);
}
#endif

}  // namespace

#if PIXAMO_WIDE_KEYS
// Asked on first use, not as the module is loaded: loading runs none of its
// code.
bool processorHasWideKeys() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
}
#endif

void colourKeysOf(const float *red, const float *green, const float *blue, int32_t count, uint32_t *keys) {
#if PIXAMO_WIDE_KEYS
    if (processorHasWideKeys()) return wideColourKeysOf(red, green, blue, count, keys);
#endif
    keysByGroups<groupKeysInRange>(red, green, blue, count, keys);
}

}  // namespace pixamo
