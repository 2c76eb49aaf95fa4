#include "mosaic/colour_key.h"
#include "mosaic/dominant_tables.h"
#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

#include <algorithm>

namespace pixamo {

namespace {

// Counts one key: slots fill in first-met order, so the occupied slots are
// always a prefix and a slot's key is only compared while its count is set.
void countKey(FilterInstance *instance, uint32_t key) {
    uint32_t *keys = instance->colourKeys;
    int32_t *counts = instance->colourCounts;
    for (size_t slot = 0;; ++slot) {
        if (counts[slot] == 0) {
            keys[slot] = key;
            counts[slot] = 1;
            return;
        }
        if (keys[slot] == key) {
            ++counts[slot];
            return;
        }
    }
}

// The slot with the highest count; the lowest slot wins a tie.
size_t winningSlot(const int32_t *counts, size_t slots) {
    size_t winner = 0;
    int32_t best = 0;
    for (size_t slot = 0; slot < slots; ++slot) {
        if (counts[slot] > best) {
            best = counts[slot];
            winner = slot;
        }
    }
    return winner;
}

float levelColour(uint32_t level) {
    return static_cast<float>(static_cast<double>(level) / 255.0);
}

}  // namespace

int32_t dominantTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                     int32_t y0, TileResult *result) noexcept {
    result->paintAlpha = 0;
    if (instance->pixelSize < 1) return 0;
    const size_t slots = dominantTableSlots(instance->pixelSize, access->width, access->height);
    std::fill_n(instance->colourCounts, slots, 0);

    bool found = false;
    const TileSample sample = sampleTile(instance, access, x0, y0, result, [&](int32_t x, int32_t y) {
        found = true;
        countKey(instance, colourKey(instance->redRows[y][x], instance->greenRows[y][x],
                                     instance->blueRows[y][x]));
    });
    if (!found) return 0;

    const uint32_t key = instance->colourKeys[winningSlot(instance->colourCounts, slots)];
    result->colour[0] = levelColour(key >> 16 & 0xFFu);
    result->colour[1] = levelColour(key >> 8 & 0xFFu);
    result->colour[2] = levelColour(key & 0xFFu);
    applyAlphaOutcome(instance, sample, result);
    return 1;
}

}  // namespace pixamo
