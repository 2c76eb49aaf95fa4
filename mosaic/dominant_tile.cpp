#include "mosaic/dominant_tile.h"

#include "mosaic/colour_key.h"
#include "mosaic/dominant_tables.h"
#include "mosaic/sampling_rule.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    uint32_t winningKey() const { return keys_[winningSlot(counts_, slots_)]; }

private:
    uint32_t *keys_;
    int32_t *counts_;
    size_t slots_;
};

// The search through the frame's index, which holds the position of every
// key the tile has shown. A slot's count is set when its key is first met,
// or when its first run ends, so neither the counts nor the index need
// clearing between tiles. An entry below the tile's generation is an
// earlier tile's, or a cleared one: its position is free, and the key new.
class IndexedSlots {
public:
    IndexedSlots(FilterInstance *instance, ColourIndex &index)
        : keys_(instance->colourKeys),
          counts_(instance->colourCounts),
          positions_(index.positions),
          capacity_(index.capacity),
          slotMask_(~(UINT32_MAX << index.slotBits)),
          generation_(nextTileGeneration(index)) {}

    // Counts keys in the order given, each way from where the other left
    // off. Keys that start without a run, as noise does, are counted one by
    // one; others are followed run by run.
    void count(const uint32_t *keys, size_t keyCount) {
        if (startsWithoutRuns(keys, keyCount))
            countEach(keys, keyCount);
        else
            countRuns(keys, keyCount);
        keysCounted_ += keyCount;
    }

    // Where a whole tile's keys may be worked out: the slot table, which
    // holds a key for every pixel a tile has inside the frame. The slots
    // are filled in first-met order, so counting the keys there overwrites
    // only keys already counted.
    uint32_t *tileKeys() const { return keys_; }

    // Counts the whole tile's keys, given at once, which stay where they are
    // until the winning key is read. Noise is counted by first sight.
    void countTile(const uint32_t *keys, size_t keyCount) {
        if (startsWithoutRuns(keys, keyCount))
            countByFirstSight(keys, keyCount);
        else
            count(keys, keyCount);
    }

    bool counted() const { return used_ != 0 || firstSightKeys_ != nullptr; }

    // The key of the slot winningSlot would choose: the first whose count is
    // the highest.
    uint32_t winningKey() {
        if (firstSightKeys_ != nullptr)
            return firstSightKeys_[seenAgain_ == 0 ? 0 : firstHighest(counts_, keysCounted_)];
        counts_[lastSlot_] = current_;
        // One slot, or as many slots as keys, every count then 1: the first
        // slot is the first of the highest.
        return keys_[used_ == 1 || used_ == keysCounted_ ? 0 : firstHighest(counts_, used_)];
    }

private:
    // Keys have bits 24-31 clear, so no key equals this.
    static constexpr uint32_t noKey = 0xFFFFFFFFu;

    // What the counting loops read, for them to copy: the stores into the
    // tables could otherwise alias the members, which would then be
    // reloaded for every key.
    struct Tables {
        uint32_t *slotKeys;
        int32_t *counts;
        uint32_t *positions;
        size_t capacity;
        uint32_t slotMask, generation;
    };
    Tables tables() const { return {keys_, counts_, positions_, capacity_, slotMask_, generation_}; }

    // Whether none of the first five keys repeats the one before it: a
    // guess, from a look that costs next to nothing, that the keys seldom
    // do. Either way of counting gives the same counts.
    static bool startsWithoutRuns(const uint32_t *keys, size_t keyCount) {
        return keyCount >= 5 && keys[0] != keys[1] && keys[1] != keys[2] && keys[2] != keys[3] &&
               keys[3] != keys[4];
    }

    // Every key probed, and its slot's count kept as it goes: where runs
    // are rare, following them costs more than it saves. Leaves no run
    // open, so the next key is probed whatever it is.
    void countEach(const uint32_t *keys, size_t keyCount) {
        const auto [slotKeys, counts, positions, capacity, slotMask, generation] = tables();
        size_t used = used_;
        // The entry of the next new key's position: the generation above
        // the slot it takes.
        uint32_t newEntry = generation | static_cast<uint32_t>(used);
        counts[lastSlot_] = current_;
        for (const uint32_t *next = keys, *const end = keys + keyCount; next != end; ++next) {
            const uint32_t key = *next;
            for (size_t position = homePosition(key, capacity);; position = nextPosition(position, capacity)) {
                const uint32_t entry = positions[position];
                if (entry < generation) [[likely]] {
                    slotKeys[used] = key;
                    counts[used] = 1;
                    positions[position] = newEntry++;
                    ++used;
                    break;
                }
                if (const uint32_t slot = entry & slotMask; slotKeys[slot] == key) {
                    ++counts[slot];
                    break;
                }
            }
        }
        used_ = used;
        // Slot 0's own count as the open run's: storing it changes nothing.
        lastKey_ = noKey, lastSlot_ = 0, current_ = counts[0];
    }

    // Where keys seldom repeat, nearly every key is new, and its slot is
    // stored for a key that is never met again. With the whole tile's keys at
    // hand, a key's count is kept instead at the index of its first sight,
    // which its index entry holds, and the key is read there: a new key
    // stores its entry alone. The counts are set to 1 when a key is first
    // seen again; a key seen again adds to the count of its first sight and
    // leaves its own at 1. First sights keep the slots' order, and once a key
    // is seen again the highest count is above 1, held by first sights
    // alone: the first of the highest is the winning slot's key. When none
    // is, the first key wins.
    void countByFirstSight(const uint32_t *keys, size_t keyCount) {
        const Tables t = tables();
        size_t seenAgain = 0;
        // The keys' home positions are worked out a part at a time, and most
        // tiles are one part: they are counted without the loop over parts.
        if (keyCount <= homesAtOnce) {
            seenAgain = countPartByFirstSight(t, keys, keyCount, 0, keyCount, 0);
        } else {
            for (size_t first = 0; first < keyCount; first += homesAtOnce)
                seenAgain = countPartByFirstSight(t, keys, keyCount, first, std::min(keyCount - first, homesAtOnce),
                                                  seenAgain);
        }
        firstSightKeys_ = keys, keysCounted_ = keyCount, seenAgain_ = seenAgain;
    }

    // Counts the keys [first, first + partKeys) of the tile's keyCount, at
    // most homesAtOnce, by first sight; returns how many keys up to the
    // part's last have been seen again.
    [[gnu::always_inline]] size_t countPartByFirstSight(const Tables &t, const uint32_t *keys, size_t keyCount,
                                                        size_t first, size_t partKeys, size_t seenAgain) {
        homePositionsFunction()(keys + first, partKeys, t.capacity, homes_);
        // A new key stores the tile's generation with its index in the tile.
        const uint32_t partEntry = t.generation + static_cast<uint32_t>(first);
        // A key whose home is free is new; any other is probed from there.
        const auto count = [&](size_t j) {
            uint32_t &entry = t.positions[homes_[j]];
            if (entry < t.generation) [[likely]]
                entry = partEntry + static_cast<uint32_t>(j);
            else [[unlikely]]
                seenAgain += probeFromHome(t, keys, keyCount, first + j, homes_[j], seenAgain);
        };
        // Four keys a turn: the loop's own test was a third of a new key's
        // instructions.
        size_t j = 0;
        for (; j + 4 <= partKeys; j += 4) count(j), count(j + 1), count(j + 2), count(j + 3);
        for (; j < partKeys; ++j) count(j);
        return seenAgain;
    }

    // The probe for the key at i whose home is taken: 1 when the key was
    // seen before, after setting every count to 1 if it is the first seen
    // again; 0 when it is new, its entry then stored. Out of line: inlined
    // four times, it left the loop of first sights short of registers.
    [[gnu::noinline]] static size_t probeFromHome(const Tables &t, const uint32_t *keys, size_t keyCount, size_t i,
                                                  size_t home, size_t seenAgain) {
        const uint32_t key = keys[i];
        for (size_t position = home;; position = nextPosition(position, t.capacity)) {
            const uint32_t entry = t.positions[position];
            if (entry < t.generation) {
                t.positions[position] = t.generation + static_cast<uint32_t>(i);
                return 0;
            }
            if (const uint32_t first = entry & t.slotMask; keys[first] == key) {
                if (seenAgain == 0) std::fill_n(t.counts, keyCount, 1);
                ++t.counts[first];
                return 1;
            }
        }
    }

    // Neighbouring pixels often share a key: a run of them needs no probe,
    // is followed four keys at a time, and its slot's count is stored once,
    // when it ends.
    void countRuns(const uint32_t *keys, size_t keyCount) {
        const auto [slotKeys, counts, positions, capacity, slotMask, generation] = tables();
        uint32_t lastKey = lastKey_;
        size_t lastSlot = lastSlot_, used = used_;
        int32_t current = current_;
        for (const uint32_t *next = keys, *const end = keys + keyCount; next != end; ++next) {
            const uint32_t key = *next;
            if (key == lastKey) {
                const size_t same = sameKeysAhead(next + 1, static_cast<size_t>(end - next - 1), key);
                current += 1 + static_cast<int32_t>(same), next += same;
                continue;
            }
            counts[lastSlot] = current;
            lastKey = key;
            for (size_t position = homePosition(key, capacity);; position = nextPosition(position, capacity)) {
                const uint32_t entry = positions[position];
                if (entry < generation) [[likely]] {
                    slotKeys[used] = key;
                    positions[position] = generation | static_cast<uint32_t>(used);
                    lastSlot = used++;
                    current = 1;
                    break;
                }
                if (const uint32_t slot = entry & slotMask; slotKeys[slot] == key) {
                    lastSlot = slot;
                    current = counts[slot] + 1;
                    break;
                }
            }
        }
        lastKey_ = lastKey, lastSlot_ = lastSlot, used_ = used, current_ = current;
    }

    // How many of keys[0, count) from the first on equal key, in whole
    // fours: where the processor has SSE2, four keys to an instruction.
    static size_t sameKeysAhead(const uint32_t *keys, size_t count, uint32_t key) {
        size_t same = 0;
#if defined(__SSE2__)
        const __m128i keys4 = _mm_set1_epi32(static_cast<int32_t>(key));
        while (same + 4 <= count) {
            const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i *>(keys + same));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(ahead, keys4)) != 0xFFFF) break;
            same += 4;
        }
#else
        (void)keys, (void)count, (void)key;
#endif
        return same;
    }

    // The first of counts[0, slots), slots > 0, with the highest count, as
    // winningSlot finds it: where the processor has SSE2, the highest is
    // found four counts to an instruction, and then the first that has it.
    static size_t firstHighest(const int32_t *counts, size_t slots) {
        int32_t best = 0;
        size_t slot = 0;
#if defined(__SSE2__)
        const auto fourAt = [counts](size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(counts + at));
        };
        const auto higher = [](__m128i a, __m128i b) {
            const __m128i above = _mm_cmpgt_epi32(a, b);
            return _mm_or_si128(_mm_and_si128(above, a), _mm_andnot_si128(above, b));
        };
        if (slots >= 4) {
            __m128i best4 = _mm_setzero_si128();
            for (; slot + 4 <= slots; slot += 4) best4 = higher(fourAt(slot), best4);
            best4 = higher(best4, _mm_shuffle_epi32(best4, _MM_SHUFFLE(1, 0, 3, 2)));
            best = _mm_cvtsi128_si32(higher(best4, _mm_shuffle_epi32(best4, _MM_SHUFFLE(2, 3, 0, 1))));
        }
#endif
        for (; slot < slots; ++slot) best = std::max(best, counts[slot]);
        slot = 0;
#if defined(__SSE2__)
        const __m128i best4 = _mm_set1_epi32(best);
        for (; slot + 4 <= slots; slot += 4)
            if (const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(fourAt(slot), best4))); equal != 0)
                return slot + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(equal)));
#endif
        while (counts[slot] != best) ++slot;
        return slot;
    }

    // The home positions of the keys counted by first sight, worked out
    // this many at a time.
    static constexpr size_t homesAtOnce = 1024;

    uint32_t *keys_;
    int32_t *counts_;
    uint32_t *positions_;
    size_t capacity_;
    uint32_t slotMask_;
    uint32_t generation_;  // above the slot in this tile's entries
    size_t used_ = 0;
    size_t keysCounted_ = 0;
    // Of a tile counted by first sight: its keys, and how many were seen
    // again.
    const uint32_t *firstSightKeys_ = nullptr;
    size_t seenAgain_ = 0;
    uint32_t lastKey_ = noKey;
    // Before the first key there is no run, and the count stored into slot
    // 0 when the first key comes is replaced when that key's slot is taken.
    size_t lastSlot_ = 0;
    // lastKey_'s count with its run so far; stored into its slot when the
    // run ends, and found there when the key comes again.
    int32_t current_ = 0;
    uint32_t homes_[homesAtOnce];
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
// at the front of their table and are counted together when the tile ends,
// or, run by run, when the next run might not find room. A row or run
// admitted whole is counted from where its keys were worked out when
// nothing before it was left out; otherwise the keys of its admitted pixels
// are moved down over those of the others.
class RunKeys {
public:
    explicit RunKeys(IndexedSlots &slots) : slots_(slots) {}

    bool prepareTile(const FilterInstance *instance, const TileBounds &bounds) {
        const int32_t width = bounds.xEnd - bounds.xBegin;
        // The product rather than the quotient preparedKeys / width, which
        // would cost a division a tile.
        const int64_t keys = int64_t{bounds.yEnd - bounds.yBegin} * width;
        if (width > sampling::preparedRun || keys > preparedKeys) return false;
        width_ = width;
        if (keys > gathered) next_ = admitted_ = tile_ = slots_.tileKeys();
        tileColourKeysFunction()(instance->redRows, instance->greenRows, instance->blueRows, bounds, next_);
        wholeRow_ = sampling::wholeRun(width_);
        return true;
    }
    void admitTileRow(int32_t, uint64_t admitted) {
        uint32_t *const row = next_;
        next_ += width_;
        admitFrom(row, width_, admitted, wholeRow_);
    }
    // Rows eight wide lie one after the other in the keys, as one run.
    void admitRowsOfEight(int32_t, int32_t rows, uint64_t admitted) {
        uint32_t *const first = next_;
        next_ += 8 * rows;
        admitFrom(first, 8 * rows, admitted, sampling::wholeRun(8 * rows));
    }

    void prepare(const ColourRows &rows, int32_t begin, int32_t end) {
        if (keys_ + gathered - admitted_ < sampling::preparedRun) countAdmitted();
        if (keysOf_ == nullptr) keysOf_ = colourKeysFunction();
        begin_ = begin;
        run_ = admitted_;
        keysOf_(rows.red + begin, rows.green + begin, rows.blue + begin, end - begin, run_);
    }
    // Never ahead of the run's keys: the k-th admitted pixel's key is
    // stored at run_[k] or below, and read from run_[k] or above.
    void operator()(const ColourRows &, int32_t x) { *admitted_++ = run_[x - begin_]; }
    void admitRun(const ColourRows &, int32_t begin, int32_t end, uint64_t admitted) {
        admitFrom(run_, end - begin, admitted, sampling::wholeRun(end - begin));
    }
    bool found() {
        if (width_ != 0)  // prepared: the whole tile's keys are counted at once
            slots_.countTile(tile_, static_cast<size_t>(admitted_ - tile_));
        else
            countAdmitted();
        return slots_.counted();
    }

private:
    // A tile of up to 64 x 64 pixels is worked out in one go: up to
    // `gathered` keys in the table below, more in the slot table, which
    // holds a key for each of its pixels. The table below timed faster for
    // tiles up to 32 x 32. The keys of tiles not prepared are gathered this
    // many at most before they are counted.
    static constexpr int64_t preparedKeys = 64 * 64;
    static constexpr ptrdiff_t gathered = 32 * 32;
    static_assert(gathered >= sampling::preparedRun);

    // whole: the bits of a run of count admitted whole.
    void admitFrom(const uint32_t *keys, int32_t count, uint64_t admitted, uint64_t whole) {
        if (admitted == whole) {
            if (admitted_ != keys) std::copy(keys, keys + count, admitted_);
            admitted_ += count;
            return;
        }
        for (; admitted != 0; admitted &= admitted - 1) *admitted_++ = keys[std::countr_zero(admitted)];
    }

    void countAdmitted() {
        slots_.count(keys_, static_cast<size_t>(admitted_ - keys_));
        admitted_ = keys_;
    }

    IndexedSlots &slots_;
    ColourKeysOf keysOf_ = nullptr;
    int32_t width_ = 0;  // of a prepared tile; 0 for any other
    uint64_t wholeRow_ = 0;  // of a prepared tile
    // Not of the keys' type, so that a stored key cannot alias it and it
    // need not be reloaded after every store.
    ptrdiff_t begin_ = 0;
    uint32_t *run_ = keys_;
    uint32_t *next_ = keys_;  // the next row's keys, in a prepared tile
    uint32_t *admitted_ = keys_;
    uint32_t keys_[gathered];  // of a small prepared tile, or of runs
    uint32_t *tile_ = keys_;  // the keys of a prepared tile
};

template <typename Keys, typename Slots>
int32_t countDominantColour(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                            int32_t y0, TileResult *result, Slots &slots) {
    Keys keys(slots);
    const TileSample sample = sampleTile(instance, access, x0, y0, result, keys);
    if (!keys.found()) return 0;

    keyColour(slots.winningKey(), result->colour);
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
