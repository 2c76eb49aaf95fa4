#include "mosaic/dominant_tile.h"

#include "mosaic/colour_key.h"
#include "mosaic/dominant_tables.h"
#include "mosaic/sampling_rule.h"

#include <algorithm>
#include <bit>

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
// key the tile has shown. A slot's count is set when its key is first met,
// so neither the counts nor the index need clearing between tiles.
class IndexedSlots {
public:
    IndexedSlots(FilterInstance *instance, ColourIndex &index)
        : keys_(instance->colourKeys),
          counts_(instance->colourCounts),
          positions_(index.positions),
          capacity_(index.capacity),
          slotMask_(~(UINT32_MAX << index.slotBits)),
          generation_(nextTileGeneration(index)) {
        counts_[0] = 0;
    }

    // Counts keys in the order given. Neighbouring pixels often share a key:
    // a run of them needs no probe, and is added to its slot's count in one
    // step when it ends. The highest count is kept up to date as runs end.
    // The loop works on local copies of everything it reads: the stores
    // into the tables could otherwise alias the members, which would then be
    // reloaded for every key.
    void count(const uint32_t *keys, size_t keyCount) {
        uint32_t *const slotKeys = keys_, *const positions = positions_;
        int32_t *const counts = counts_;
        const size_t capacity = capacity_;
        const uint32_t slotMask = slotMask_, generation = generation_;
        uint32_t lastKey = lastKey_;
        size_t lastSlot = lastSlot_, used = used_;
        int32_t run = run_, best = best_;
        for (size_t i = 0; i < keyCount; ++i) {
            const uint32_t key = keys[i];
            if (key == lastKey) {
                ++run;
                continue;
            }
            best = std::max(best, counts[lastSlot] += run);
            lastKey = key;
            run = 1;
            for (size_t position = homePosition(key, capacity);; position = nextPosition(position, capacity)) {
                // Of this tile's generation exactly when the bits above the
                // slot cancel; otherwise free, and the key is new.
                const uint32_t slot = positions[position] ^ generation;
                if (slot > slotMask) {
                    slotKeys[used] = key;
                    counts[used] = 0;
                    positions[position] = generation | static_cast<uint32_t>(used);
                    lastSlot = used++;
                    break;
                }
                if (slotKeys[slot] == key) {
                    lastSlot = slot;
                    break;
                }
            }
        }
        lastKey_ = lastKey, lastSlot_ = lastSlot, used_ = used, run_ = run, best_ = best;
    }

    bool counted() const { return used_ != 0; }

    // The slot winningSlot would choose: the first whose count is the
    // highest. The search mostly stops at once: where every key is met
    // once, at slot 0.
    size_t winner() {
        best_ = std::max(best_, counts_[lastSlot_] += run_);
        run_ = 0;
        size_t slot = 0;
        while (counts_[slot] != best_) ++slot;
        return slot;
    }

private:
    // Keys have bits 24-31 clear, so no key equals this.
    static constexpr uint32_t noKey = 0xFFFFFFFFu;

    uint32_t *keys_;
    int32_t *counts_;
    uint32_t *positions_;
    size_t capacity_;
    uint32_t slotMask_;
    uint32_t generation_;  // above the slot in this tile's entries
    size_t used_ = 0;
    uint32_t lastKey_ = noKey;
    // Before the first key the run is empty, and adds nothing to slot 0,
    // whose count was cleared for it.
    size_t lastSlot_ = 0;
    int32_t run_ = 0;  // pixels of lastKey_ not yet in its count
    int32_t best_ = 0;  // the highest count of an ended run
};

// Counts each admitted pixel's key, worked out pixel by pixel.
class PixelKeys {
public:
    explicit PixelKeys(SearchedSlots &slots) : slots_(slots) {}

    void operator()(const ColourRows &rows, int32_t x) {
        found_ = true;
        slots_.count(colourKey(rows.red[x], rows.green[x], rows.blue[x]));
    }
    bool found() { return found_; }

private:
    SearchedSlots &slots_;
    bool found_ = false;
};

// The same keys, worked out before the pixels are admitted, several at a
// time: of the whole tile in one go when it is small enough, otherwise of
// each run of a row. The keys of admitted pixels gather in visiting order
// at the front of the table and are counted together when the tile ends,
// or, run by run, when the next run might not find room. A run admitted
// whole is counted from where its keys were worked out when nothing before
// it was left out; otherwise the keys of its admitted pixels are moved down
// over those of the others.
class RunKeys {
public:
    explicit RunKeys(IndexedSlots &slots) : slots_(slots) {}

    void prepareTile(const FilterInstance *instance, const TileBounds &bounds) {
        const int32_t width = bounds.xEnd - bounds.xBegin, height = bounds.yEnd - bounds.yBegin;
        tiled_ = width <= sampling::preparedRun && height <= gathered / width;
        if (tiled_)
            tileColourKeysFunction()(instance->redRows, instance->greenRows, instance->blueRows, bounds, keys_);
        else
            keysOf_ = colourKeysFunction();
    }
    void prepare(const ColourRows &rows, int32_t begin, int32_t end) {
        begin_ = begin;
        if (tiled_) {
            run_ = next_;
            next_ += end - begin;
            return;
        }
        if (keys_ + gathered - admitted_ < sampling::preparedRun) countAdmitted();
        run_ = admitted_;
        keysOf_(rows.red + begin, rows.green + begin, rows.blue + begin, end - begin, run_);
    }
    // Never ahead of the run's keys: the k-th admitted pixel's key is
    // stored at run_[k] or below, and read from run_[k] or above.
    void operator()(const ColourRows &, int32_t x) { *admitted_++ = run_[x - begin_]; }
    void admitRun(const ColourRows &, int32_t begin, int32_t end, uint64_t admitted) {
        const auto length = static_cast<size_t>(end - begin);
        if (admitted == (length == sampling::preparedRun ? ~uint64_t{0} : (uint64_t{1} << length) - 1)) {
            if (admitted_ != run_) std::copy(run_, run_ + length, admitted_);
            admitted_ += length;
            return;
        }
        for (; admitted != 0; admitted &= admitted - 1) *admitted_++ = run_[std::countr_zero(admitted)];
    }
    bool found() {
        countAdmitted();
        return slots_.counted();
    }

private:
    // A tile of up to 32 x 32 pixels is worked out in one go.
    static constexpr ptrdiff_t gathered = 32 * 32;
    static_assert(gathered >= sampling::preparedRun);

    void countAdmitted() {
        slots_.count(keys_, static_cast<size_t>(admitted_ - keys_));
        admitted_ = keys_;
    }

    IndexedSlots &slots_;
    ColourKeysOf keysOf_ = nullptr;
    bool tiled_ = false;
    // Not of the keys' type, so that a stored key cannot alias it and it
    // need not be reloaded after every store.
    ptrdiff_t begin_ = 0;
    uint32_t *run_ = keys_;
    uint32_t *next_ = keys_;
    uint32_t *admitted_ = keys_;
    uint32_t keys_[gathered];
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
    return countDominantColour<PixelKeys>(instance, access, x0, y0, result, slots);
}

int32_t indexedDominantTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                            int32_t y0, TileResult *result, ColourIndex &index) noexcept {
    IndexedSlots slots(instance, index);
    return countDominantColour<RunKeys>(instance, access, x0, y0, result, slots);
}

}  // namespace pixamo
