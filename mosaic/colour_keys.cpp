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

// Always inlined, so that the group's keys are worked out in line also where
// the caller is compiled for AVX2 and this template is not.
template <bool (*groupKeys)(const float *, const float *, const float *, uint32_t *)>
[[gnu::always_inline]] inline void keysByGroups(const float *red, const float *green, const float *blue, int32_t count, uint32_t *keys) {
    int32_t i = 0;
    for (; i + keyGroup <= count; i += keyGroup)
        if (!groupKeys(red + i, green + i, blue + i, keys + i)) [[unlikely]]
            keysOfEachPixel(red, green, blue, i, i + keyGroup, keys);
    if (i < count) keysOfEachPixel(red, green, blue, i, count, keys);
}

// The keys of the tile's rows, each row's right after the last's.
template <bool (*groupKeys)(const float *, const float *, const float *, uint32_t *)>
[[gnu::always_inline]] inline void tileKeysByGroups(const float *const *reds, const float *const *greens,
                                                    const float *const *blues, const TileBounds &bounds,
                                                    uint32_t *keys) {
    const int32_t width = bounds.xEnd - bounds.xBegin, xBegin = bounds.xBegin;
    const auto rowsOf = [&](int32_t count) __attribute__((always_inline)) {
        for (int32_t y = bounds.yBegin; y < bounds.yEnd; ++y, keys += count)
            keysByGroups<groupKeys>(reds[y] + xBegin, greens[y] + xBegin, blues[y] + xBegin, count, keys);
    };
    // Rows of one group, as at the default size: with the count a constant,
    // the loop over a row's groups and its tail fold away.
    if (width == keyGroup) return rowsOf(keyGroup);
    rowsOf(width);
}

#if PIXAMO_WIDE_VECTORS
[[gnu::target("avx2")]] void wideTileColourKeysOf(const float *const *reds, const float *const *greens,
                                                  const float *const *blues, const TileBounds &bounds,
                                                  uint32_t *keys) {
    tileKeysByGroups<wideGroupKeysInRange>(reds, greens, blues, bounds, keys);
}

[[gnu::target("avx2")]] void wideColourKeysOf(const float *red, const float *green, const float *blue, int32_t count,
                                              uint32_t *keys) {
    keysByGroups<wideGroupKeysInRange>(red, green, blue, count, keys);
}
#endif

void packedColourKeysOf(const float *red, const float *green, const float *blue, int32_t count, uint32_t *keys) {
    keysByGroups<groupKeysInRange>(red, green, blue, count, keys);
}

void packedTileColourKeysOf(const float *const *reds, const float *const *greens, const float *const *blues,
                            const TileBounds &bounds, uint32_t *keys) {
    tileKeysByGroups<groupKeysInRange>(reds, greens, blues, bounds, keys);
}

}  // namespace

// Chosen once: the dominant colour asks for every tile.
TileColourKeysOf tileColourKeysFunction() {
    static const TileColourKeysOf chosen = []() -> TileColourKeysOf {
#if PIXAMO_WIDE_VECTORS
        if (processorHasWideVectors()) return wideTileColourKeysOf;
#endif
        return packedTileColourKeysOf;
    }();
    return chosen;
}

ColourKeysOf colourKeysFunction() {
#if PIXAMO_WIDE_VECTORS
    if (processorHasWideVectors()) return wideColourKeysOf;
#endif
    return packedColourKeysOf;
}

void colourKeysOf(const float *red, const float *green, const float *blue, int32_t count, uint32_t *keys) {
    colourKeysFunction()(red, green, blue, count, keys);
}

}  // namespace pixamo
