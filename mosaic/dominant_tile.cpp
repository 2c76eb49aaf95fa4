#include "mosaic/dominant_tile.h"

#include "mosaic/colour_key.h"
#include "mosaic/dominant_tables.h"
#include "mosaic/sampling_rule.h"

#include <algorithm>

namespace pixamo {

namespace {

// Slots fill in first-met order, so the occupied slots are always a prefix
// and a slot's key is only compared while its count is set. Both ways of
// finding a key's slot keep to this; they differ only in how they search.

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

// The plain search from slot 0 upward. Clears every count on entry.
class SearchedSlots {
public:
    SearchedSlots(FilterInstance *instance, const FilterAccess *access)
        : keys_(instance->colourKeys),
          counts_(instance->colourCounts),
          slots_(dominantTableSlots(instance->pixelSize, access->width, access->height)) {
        std::fill_n(counts_, slots_, 0);
    }

    void count(uint32_t key) {
        for (size_t slot = 0;; ++slot) {
            if (counts_[slot] == 0) {
                keys_[slot] = key;
                counts_[slot] = 1;
                return;
            }
            if (keys_[slot] == key) {
                ++counts_[slot];
                return;
            }
        }
    }

    size_t winner() const { return winningSlot(counts_, slots_); }

private:
    uint32_t *keys_;
    int32_t *counts_;
    size_t slots_;
};

// The search through the frame's index, which holds the position of every
// key the tile has shown. Finds the counts and the index clear, and leaves
// them so by clear().
class IndexedSlots {
public:
    IndexedSlots(FilterInstance *instance, const ColourIndex &index)
        : keys_(instance->colourKeys),
          counts_(instance->colourCounts),
          positions_(index.positions),
          capacity_(index.capacity) {}

    // Neighbouring pixels often share a key: a run of them needs no probe,
    // and is added to its slot's count in one step when it ends.
    void count(uint32_t key) {
        if (key == lastKey_) {
            ++run_;
            return;
        }
        endRun();
        lastKey_ = key;
        run_ = 1;
        for (size_t position = homePosition(key, capacity_);; position = nextPosition(position, capacity_)) {
            const uint32_t entry = positions_[position];
            if (entry == 0) {
                lastSlot_ = used_++;
                keys_[lastSlot_] = key;  // its count is still clear
                positions_[position] = static_cast<uint32_t>(lastSlot_ + 1);
                return;
            }
            if (keys_[entry - 1] == key) {
                lastSlot_ = entry - 1;
                return;
            }
        }
    }

    // The slot winningSlot would choose: the first whose count is the
    // highest. The highest count is kept up to date as runs end, and the
    // search for its first slot mostly stops at once: where every key is
    // met once, at slot 0.
    size_t winner() {
        endRun();
        size_t slot = 0;
        while (counts_[slot] != best_) ++slot;
        return slot;
    }

    // Clears what this tile set, at a cost in proportion to its keys: each
    // key's position is found again from its home, or, once the keys fill
    // a sixteenth of the index, the whole index is cleared at once.
    void clear() {
        if (used_ * 16 >= capacity_) {
            std::fill_n(positions_, capacity_, 0u);
        } else {
            for (size_t slot = 0; slot < used_; ++slot) {
                size_t position = homePosition(keys_[slot], capacity_);
                while (positions_[position] != slot + 1) position = nextPosition(position, capacity_);
                positions_[position] = 0;
            }
        }
        std::fill_n(counts_, used_, 0);
    }

private:
    // Keys have bits 24-31 clear, so no key equals this.
    static constexpr uint32_t noKey = 0xFFFFFFFFu;

    void endRun() {
        best_ = std::max(best_, counts_[lastSlot_] += run_);
        run_ = 0;
    }

    uint32_t *keys_;
    int32_t *counts_;
    uint32_t *positions_;
    size_t capacity_;
    size_t used_ = 0;
    uint32_t lastKey_ = noKey;
    size_t lastSlot_ = 0;
    int32_t run_ = 0;  // pixels of lastKey_ not yet in its count
    int32_t best_ = 0;  // the highest count of an ended run
};

// Counts each admitted pixel's key, worked out pixel by pixel.
template <typename Slots>
class PixelKeys {
public:
    explicit PixelKeys(Slots &slots) : slots_(slots) {}

    void operator()(const ColourRows &rows, int32_t x) {
        found_ = true;
        slots_.count(colourKey(rows.red[x], rows.green[x], rows.blue[x]));
    }
    bool found() const { return found_; }

private:
    Slots &slots_;
    bool found_ = false;
};

// The same keys, worked out for a whole run of a row before its pixels are
// admitted, several at a time; the keys of pixels that are not admitted are
// left unused.
template <typename Slots>
class RunKeys {
public:
    explicit RunKeys(Slots &slots) : slots_(slots) {}

    void prepare(const ColourRows &rows, int32_t begin, int32_t end) {
        begin_ = begin;
        colourKeysOf(rows.red + begin, rows.green + begin, rows.blue + begin, end - begin, keys_);
    }
    void operator()(const ColourRows &, int32_t x) {
        found_ = true;
        slots_.count(keys_[x - begin_]);
    }
    bool found() const { return found_; }

private:
    Slots &slots_;
    bool found_ = false;
    int32_t begin_ = 0;
    uint32_t keys_[sampling::preparedRun];
};

template <typename Keys, typename Slots>
int32_t countDominantColour(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                            int32_t y0, TileResult *result, Slots &slots) {
    Keys keys(slots);
    const TileSample sample = sampleTile(instance, access, x0, y0, result, keys);
    if (!keys.found()) return 0;

    keyColour(instance->colourKeys[slots.winner()], result->colour);
    applyAlphaOutcome(instance, sample, result);
    return 1;
}

}  // namespace

int32_t dominantTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                     int32_t y0, TileResult *result) noexcept {
    SearchedSlots slots(instance, access);
    return countDominantColour<PixelKeys<SearchedSlots>>(instance, access, x0, y0, result, slots);
}

int32_t indexedDominantTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                            int32_t y0, TileResult *result, ColourIndex &index) noexcept {
    IndexedSlots slots(instance, index);
    const int32_t reported = countDominantColour<RunKeys<IndexedSlots>>(instance, access, x0, y0, result, slots);
    slots.clear();
    return reported;
}

}  // namespace pixamo
