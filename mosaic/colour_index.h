// An index from colour keys to the dominant-colour slots that hold them, so
// that counting a pixel costs O(1) expected instead of a search over every
// key the tile has shown so far.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace pixamo {

// Open addressing with linear probing over `capacity` positions. Each entry
// holds the slot of the key stored there in its low slotBits bits and, above
// them, the generation of the tile that wrote it. Every tile takes the next
// generation, so the entries of earlier tiles lie below its own and read as
// free without being cleared; only when the generations run out is the
// index cleared, and generation 0, that of a cleared entry, is never a
// tile's. The slots and their keys stay in the slot tables; the index only
// finds them.
struct ColourIndex {
    uint32_t *positions;
    size_t capacity;
    uint32_t slotBits;
    uint32_t generation;
};

// For tiles of up to 64 x 64 pixels, sixteen positions a slot: in a tile
// of all-distinct colours nearly every key then finds its position free at
// the first look, and the probe's branch is seldom mispredicted, which is
// most of what such a tile costs beyond its instructions. At 64 x 64 that
// is 256 KiB, which the processor's second-level cache still holds; with
// the index kept at 64 KiB, such a tile's last keys found a quarter of the
// positions taken, and cost more than the misses of the first-level cache
// they saved. Larger tables get two positions a slot, half full at most,
// to keep their memory down.
inline size_t colourIndexCapacity(size_t slots) {
    constexpr size_t cachedSlots = 64 * 64;
    return slots <= cachedSlots ? 16 * slots : 2 * slots;
}

// Bits that hold every slot below `slots`. Tables never have more than 2^24
// slots, which leaves at least 8 bits of generation.
inline uint32_t colourSlotBits(size_t slots) {
    return static_cast<uint32_t>(std::bit_width(std::max<size_t>(slots, 1) - 1));
}

// The index for tables of `slots` slots, over positions that start cleared.
inline ColourIndex colourIndexOver(uint32_t *positions, size_t slots) {
    return {positions, colourIndexCapacity(slots), colourSlotBits(slots), 0};
}

// Starts a tile: moves to the next generation and returns its bits, which
// an entry of this tile holds above its slot.
inline uint32_t nextTileGeneration(ColourIndex &index) {
    const uint32_t lastGeneration = UINT32_MAX >> index.slotBits;
    if (index.generation == lastGeneration) {
        std::fill_n(index.positions, index.capacity, 0u);
        index.generation = 0;
    }
    return ++index.generation << index.slotBits;
}

// Where the probe for a key starts: a multiplicative hash, whose high bits
// mix all the key's bits, scaled to the capacity without a division.
inline size_t homePosition(uint32_t key, size_t capacity) {
    const uint32_t hash = key * 0x9E3779B1u;
    return static_cast<size_t>((static_cast<uint64_t>(hash) * capacity) >> 32);
}

inline size_t nextPosition(size_t position, size_t capacity) {
    return position + 1 == capacity ? 0 : position + 1;
}

// The home positions of keys[0, count) in an index of this capacity, as
// homePosition gives them, worked out eight at a time where the processor
// has AVX2. Capacities stay below 2^32, so that a position fits 32 bits.
using HomePositionsOf = void (*)(const uint32_t *keys, size_t count, size_t capacity, uint32_t *homes);
HomePositionsOf homePositionsFunction();

}  // namespace pixamo
