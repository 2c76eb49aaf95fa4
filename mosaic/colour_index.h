// An index from colour keys to the dominant-colour slots that hold them, so
// that counting a pixel costs O(1) expected instead of a search over every
// key the tile has shown so far.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixamo {

// Open addressing with linear probing over `capacity` positions, each
// holding slot + 1 of the key stored there, or 0 when free. The slots and
// their keys stay in the slot tables; the index only finds them.
struct ColourIndex {
    uint32_t *positions;
    size_t capacity;
};

// Four positions a slot for tiles of up to 64 x 64 pixels, so that the index
// is never more than a quarter full: a tile of all-distinct colours then
// mostly finds its key's position free at the first look, and the probe's
// branch is seldom mispredicted; the tables still sit in the cache. Larger
// tables get two positions a slot, half full at most, to keep their memory
// down.
inline size_t colourIndexCapacity(size_t slots) {
    constexpr size_t cachedSlots = 64 * 64;
    return slots <= cachedSlots ? 4 * slots : 2 * slots;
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

}  // namespace pixamo
