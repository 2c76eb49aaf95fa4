// The dominant-colour index against the plain search over the slots: over
// many random frames, tile by tile and pass by pass, the indexed count must
// report the same result and make the same calls, and where it counts into
// the slots, leave the same slots.
#include "mosaic/colour_index.h"
#include "mosaic/colour_key.h"
#include "mosaic/dominant_tables.h"
#include "mosaic/dominant_tile.h"
#include "tests/mosaic/row_tables.h"
#include "tests/support/failing_heap.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace pixamo::testing {
namespace {

using host::FrameCall;
using host::FramePlanes;

// A channel value that quantises to the level.
float valueOfLevel(uint32_t level) { return (static_cast<float>(level) + 0.5f) / 255.0f; }

// How a random frame picks its colours.
enum class Palette { single, few, neighbouring, distinct, colliding, special };
constexpr Palette palettes[] = {Palette::single,   Palette::few,       Palette::neighbouring,
                                Palette::distinct, Palette::colliding, Palette::special};

const char *paletteName(Palette palette) {
    switch (palette) {
    case Palette::single: return "single colour";
    case Palette::few: return "few colours";
    case Palette::neighbouring: return "keys a bit apart";
    case Palette::distinct: return "all distinct";
    case Palette::colliding: return "colliding keys";
    case Palette::special: return "special values";
    }
    return "?";
}

// Keys that all start their probe at one position of an index of this
// capacity, so that every one after the first probes past the others. The
// position is sometimes the last, so that the probe wraps to 0.
std::vector<uint32_t> collidingKeys(size_t capacity, size_t count, std::mt19937 &random) {
    const size_t home = random() % 2 == 0 ? capacity - 1 : random() % capacity;
    std::vector<uint32_t> keys;
    for (uint32_t key = static_cast<uint32_t>(random() % distinctColourKeys); keys.size() < count;
         key = (key + 1) % distinctColourKeys)
        if (homePosition(key, capacity) == home) keys.push_back(key);
    return keys;
}

struct RandomCase {
    FramePlanes frame;
    Settings settings;
    Palette palette;
};

RandomCase randomCase(std::mt19937 &random, Palette palette) {
    const auto width = static_cast<int32_t>(1 + random() % 20), height = static_cast<int32_t>(1 + random() % 20);
    RandomCase c{FramePlanes(width, height), {}, palette};
    c.settings.pixelSize = static_cast<int32_t>(random() % 10 == 0 ? 25 : 1 + random() % 9);
    c.settings.type = random() % 2 == 0 ? mosaicArea : mosaicArea2;
    c.settings.clip = static_cast<int32_t>(random() % 2);
    c.settings.alphaThreshold = random() % 3 == 0 ? 0.5 : 0.0;

    const size_t slots = dominantTableSlots(c.settings.pixelSize, width, height);
    std::vector<uint32_t> keys;
    if (palette == Palette::single) keys = {static_cast<uint32_t>(random() % distinctColourKeys)};
    if (palette == Palette::few)
        for (int i = 0; i < 3; ++i) keys.push_back(static_cast<uint32_t>(random() % distinctColourKeys));
    if (palette == Palette::neighbouring) {
        const uint32_t base = static_cast<uint32_t>(random() % distinctColourKeys);
        for (uint32_t bit : {0u, 1u, 7u, 8u, 15u, 16u, 23u}) keys.push_back(base ^ 1u << bit);
        keys.push_back(base);
    }
    if (palette == Palette::colliding) keys = collidingKeys(colourIndexCapacity(slots), 6, random);

    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    static const float specials[] = {0.0f, -0.0f, 1.0f, 2.0f, -0.001f, -0.01f, 0.2f, 0.2005f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), 1e30f};
    for (size_t i = 0; i < c.frame.pixelCount(); ++i) {
        float *channels[] = {&c.frame.red[i], &c.frame.green[i], &c.frame.blue[i]};
        if (palette == Palette::distinct) {
            for (float *channel : channels) *channel = unit(random);
        } else if (palette == Palette::special) {
            for (float *channel : channels) *channel = specials[random() % std::size(specials)];
        } else {
            const uint32_t key = keys[random() % keys.size()];
            *channels[0] = valueOfLevel(key >> 16 & 0xFFu);
            *channels[1] = valueOfLevel(key >> 8 & 0xFFu);
            *channels[2] = valueOfLevel(key & 0xFFu);
        }
        c.frame.alpha[i] = random() % 4 == 0 ? 0.25f : 1.0f;
        c.frame.mask[i] = random() % 5 == 0 ? 0.0f : 1.0f;
    }
    return c;
}

std::string describe(const RandomCase &c, int round) {
    return "round " + std::to_string(round) + ", " + paletteName(c.palette) + ", " +
           std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height) + " size " +
           std::to_string(c.settings.pixelSize) + " type " + std::to_string(c.settings.type);
}

// The slot tables of one walk, with room for the index.
struct SlotTables {
    std::vector<uint32_t> keys;
    std::vector<int32_t> counts;

    SlotTables(FilterInstance *instance, size_t slots, uint32_t leftover)
        : keys(slots, leftover), counts(slots, 0) {
        instance->colourKeys = keys.data();
        instance->colourCounts = counts.data();
    }
};

// The occupied prefix: the slots whose count is set.
size_t occupiedSlots(const std::vector<int32_t> &counts) {
    return static_cast<size_t>(std::find(counts.begin(), counts.end(), 0) - counts.begin());
}

// Whether the indexed count left the slots of the plain search: its keys in
// first-met order, with the same counts.
::testing::AssertionResult sameSlots(const SlotTables &searched, const SlotTables &indexed) {
    const size_t occupied = occupiedSlots(searched.counts);
    if (!std::equal(searched.keys.begin(), searched.keys.begin() + occupied, indexed.keys.begin()))
        return ::testing::AssertionFailure() << "keys not in first-met order";
    if (!std::equal(searched.counts.begin(), searched.counts.begin() + occupied, indexed.counts.begin()))
        return ::testing::AssertionFailure() << "other counts";
    return ::testing::AssertionSuccess();
}

// A frame of one tile, size x size, counted by the plain search and
// through the index: an instance for each, with its row tables and its own
// slot tables, and the index over positions that start cleared.
struct SearchBesideIndex {
    InstancePtr searched, indexed;
    RowTables searchedRows, indexedRows;
    SlotTables searchedSlots, indexedSlots;
    std::vector<uint32_t> positions;
    ColourIndex index;
    host::FrameAccess access;

    SearchBesideIndex(const FramePlanes &frame, int32_t size)
        : searched(makeInstance({.pixelSize = size, .type = mosaicArea})),
          indexed(makeInstance({.pixelSize = size, .type = mosaicArea})),
          searchedRows(searched.get(), frame),
          indexedRows(indexed.get(), frame),
          searchedSlots(searched.get(), slotsOf(size), 0),
          indexedSlots(indexed.get(), slotsOf(size), 0),
          positions(colourIndexCapacity(slotsOf(size)), 0),
          index(colourIndexOver(positions.data(), slotsOf(size))),
          access(frame) {}

    static size_t slotsOf(int32_t size) { return dominantTableSlots(size, size, size); }
    int32_t bySearch(TileResult *result) { return dominantTile(searched.get(), access.record(), 0, 0, result); }
    int32_t byIndex(TileResult *result) {
        return indexedDominantTile(indexed.get(), access.record(), 0, 0, result, index);
    }
};

TEST(DominantIndex, EachTileReportsTheSameResultAsTheSearch) {
    std::mt19937 random(20240917);
    for (int round = 0; round < 1000; ++round) {
        const RandomCase c = randomCase(random, palettes[round % std::size(palettes)]);
        const FramePlanes &frame = c.frame;
        InstancePtr searched = makeInstance(c.settings), indexed = makeInstance(c.settings);
        RowTables searchedRows(searched.get(), frame), indexedRows(indexed.get(), frame);
        const size_t slots = dominantTableSlots(c.settings.pixelSize, frame.width, frame.height);
        // Leftover keys from "earlier tiles": the same key everywhere, and it
        // may be the very key a tile shows.
        const uint32_t leftover = colourKey(frame.red[0], frame.green[0], frame.blue[0]);
        SlotTables searchedSlots(searched.get(), slots, leftover), indexedSlots(indexed.get(), slots, leftover);
        std::vector<uint32_t> positions(colourIndexCapacity(slots), 0);
        ColourIndex index = colourIndexOver(positions.data(), slots);
        // Some frames start near the last generation, so that the index is
        // cleared and its generations start again within the frame.
        if (round % 3 == 0) index.generation = (UINT32_MAX >> index.slotBits) - static_cast<uint32_t>(round % 4);
        host::FrameAccess access(frame);

        for (int32_t y0 = 0; y0 < frame.height; y0 += c.settings.pixelSize)
            for (int32_t x0 = 0; x0 < frame.width; x0 += c.settings.pixelSize) {
                const std::string where = describe(c, round) + ", tile " + std::to_string(x0) + "," + std::to_string(y0);
                TileResult expected{{0.1f, 0.2f, 0.3f}, 1, 0.7f}, actual = expected;
                const int32_t expectedReport = dominantTile(searched.get(), access.record(), x0, y0, &expected);
                const int32_t actualReport =
                    indexedDominantTile(indexed.get(), access.record(), x0, y0, &actual, index);
                ASSERT_EQ(actualReport, expectedReport) << where;
                ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << where;
            }
    }
}

// The walk the pass made before the index: every tile by the plain search,
// painted when it reports 1. The calls it makes after the copy-through.
std::vector<FrameCall> searchedPaintCalls(const RandomCase &c) {
    InstancePtr instance = makeInstance(c.settings);
    RowTables rows(instance.get(), c.frame);
    SlotTables slots(instance.get(),
                     std::max<size_t>(dominantTableSlots(c.settings.pixelSize, c.frame.width, c.frame.height), 1), 0);
    host::FrameAccess access(c.frame);
    access.recordCalls(true);
    access.run([&](const FilterAccess *record) {
        TileResult result{};
        for (int32_t y0 = 0; y0 < c.frame.height; y0 += c.settings.pixelSize)
            for (int32_t x0 = 0; x0 < c.frame.width; x0 += c.settings.pixelSize)
                if (dominantTile(instance.get(), record, x0, y0, &result) == 1)
                    paintTile(instance.get(), record, x0, y0, &result);
    });
    return access.calls();
}

TEST(DominantIndex, PassPaintsAsTheSearchWould) {
    std::mt19937 random(77);
    for (int round = 0; round < 1000; ++round) {
        const RandomCase c = randomCase(random, palettes[round % std::size(palettes)]);
        const PassResult pass = runPass(c.settings, c.frame);
        ASSERT_GE(pass.calls.size(), 5 * static_cast<size_t>(c.frame.height) + 2 * c.frame.pixelCount());
        ASSERT_EQ(pass.paintCalls(c.frame), searchedPaintCalls(c)) << describe(c, round);
    }
}

// The home positions worked out together, eight to an instruction where the
// processor has AVX2, are those of the hash one by one: for every count of
// keys up to two groups and a part, at capacities up to 2^32 - 1.
TEST(DominantIndex, HomePositionsTogetherAreThoseOfEachKey) {
    std::mt19937 random(2718);
    for (size_t capacity : {size_t{1}, size_t{4}, size_t{1000}, size_t{1024}, size_t{16384}, size_t{1} << 25,
                            (size_t{1} << 32) - 1})
        for (size_t count = 0; count <= 20; ++count) {
            std::vector<uint32_t> keys(count), homes(count + 1, 0xDEADBEEFu);
            for (uint32_t &key : keys) key = random() % 4 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
            homePositionsFunction()(keys.data(), count, capacity, homes.data());
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(homes[i], homePosition(keys[i], capacity))
                    << "capacity " << capacity << ", key " << i << " of " << count;
            EXPECT_EQ(homes[count], 0xDEADBEEFu) << "nothing past the last key";
        }
}

// A frame of one tile whose pixels show the keys in order, every one
// admitted.
FramePlanes tileOfKeys(int32_t size, const std::vector<uint32_t> &keys) {
    FramePlanes frame(size, size);
    for (size_t i = 0; i < frame.pixelCount(); ++i) {
        frame.red[i] = valueOfLevel(keys[i] >> 16 & 0xFFu);
        frame.green[i] = valueOfLevel(keys[i] >> 8 & 0xFFu);
        frame.blue[i] = valueOfLevel(keys[i] & 0xFFu);
        frame.alpha[i] = frame.mask[i] = 1.0f;
    }
    return frame;
}

// A tile whose every pixel has its own key, each probing past the keys
// before it when they collide: all counts tie at 1, and the first pixel's
// colour wins. With the last pixel's key that of the second, the second
// pixel's colour wins: a probe past another key must not count for it.
TEST(DominantIndex, AllDistinctAndAllCollidingKeysCountOnceEach) {
    constexpr int32_t size = 4;
    const size_t capacity = colourIndexCapacity(size * size);
    std::mt19937 random(5);
    for (bool colliding : {false, true})
        for (bool lastRepeatsSecond : {false, true}) {
            std::vector<uint32_t> keys;
            if (colliding) keys = collidingKeys(capacity, size * size, random);
            for (uint32_t key = 0x102030u; keys.size() < size * size; key += 0x010101u) keys.push_back(key);
            if (lastRepeatsSecond) keys.back() = keys[1];
            const FramePlanes frame = tileOfKeys(size, keys);
            InstancePtr instance = makeInstance({.pixelSize = size, .type = mosaicArea});
            RowTables rows(instance.get(), frame);
            std::vector<uint32_t> slotKeys(size * size), positions(capacity, 0);
            std::vector<int32_t> counts(size * size, 0);
            instance->colourKeys = slotKeys.data(), instance->colourCounts = counts.data();
            ColourIndex index = colourIndexOver(positions.data(), size * size);
            host::FrameAccess access(frame);
            TileResult result{};
            ASSERT_EQ(indexedDominantTile(instance.get(), access.record(), 0, 0, &result, index), 1);
            const uint32_t winner = keys[lastRepeatsSecond ? 1 : 0];
            const std::string where = std::string(colliding ? "colliding" : "distinct") +
                                      (lastRepeatsSecond ? ", the second key twice" : "");
            EXPECT_EQ(result.colour[0], static_cast<float>((winner >> 16 & 0xFFu) / 255.0)) << where;
            EXPECT_EQ(result.colour[1], static_cast<float>((winner >> 8 & 0xFFu) / 255.0)) << where;
            EXPECT_EQ(result.colour[2], static_cast<float>((winner & 0xFFu) / 255.0)) << where;
        }
}

// Ties go to the key met first, whichever of the tied keys comes again
// first, in tiles of noise and in tiles that turn to runs: each letter is a
// key of its own, in a tile of 4 x 4 pixels read row by row.
TEST(DominantIndex, TiesGoToTheKeyMetFirst) {
    struct Case {
        const char *pixels;
        char winner;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOP", 'A'}, {"ABCDEFGHIJKLMNOB", 'B'}, {"ABCDEFGHIJKLMNBA", 'A'},
        {"BACDEFGHIJKLMNAB", 'B'}, {"ABCDEFGHIJKLCCBB", 'B'}, {"ABCDEFGHGHGHGHGH", 'G'},
        {"ABACADAEAFAGAHAI", 'A'}, {"ABCDEAAAAAAAAAAA", 'A'}, {"AABBCCDDEEFFGGHH", 'A'},
        {"ABCDEFGHIJKLMNPP", 'P'}, {"PABCDEFGHIJKLMNP", 'P'},
    };
    std::mt19937 random(1931);
    for (const Case &c : cases) {
        uint32_t keyOf[26];
        for (uint32_t &key : keyOf) key = static_cast<uint32_t>(random() % distinctColourKeys);
        std::vector<uint32_t> keys;
        for (const char *pixel = c.pixels; *pixel != 0; ++pixel) keys.push_back(keyOf[*pixel - 'A']);
        const FramePlanes frame = tileOfKeys(4, keys);
        SearchBesideIndex tile(frame, 4);
        TileResult expected{}, actual{};
        ASSERT_EQ(tile.bySearch(&expected), 1) << c.pixels;
        ASSERT_EQ(tile.byIndex(&actual), 1) << c.pixels;
        float winner[3];
        keyColour(keyOf[c.winner - 'A'], winner);
        EXPECT_EQ(std::memcmp(expected.colour, winner, sizeof winner), 0) << c.pixels << ": the search";
        EXPECT_EQ(std::memcmp(actual.colour, winner, sizeof winner), 0) << c.pixels << ": the index";
    }
}

// A tile of 64 x 64 pixels of distinct keys but for a few copies, each of
// the pixel at `from` to the pixel at `to`: its keys are counted whole, a
// part at a time, so a key first seen in a later part must still be found
// again, and win, and ties still go to the key met first.
TEST(DominantIndex, KeysFirstSeenLateInALargeTileAreFoundAgain) {
    struct Copy {
        size_t from, to;
    };
    struct Case {
        std::vector<Copy> copies;
        size_t winner;  // the pixel whose colour wins
    };
    const Case cases[] = {
        {{{1030, 1500}, {1030, 4000}, {5, 2000}}, 1030},
        {{{3000, 3500}, {10, 11}}, 10},
        {{{3000, 3500}, {3000, 4095}, {1024, 2048}}, 3000},
        {{{1023, 1024}, {1023, 1025}, {2047, 2048}}, 1023},
        {{{4094, 4095}}, 4094},
        {{}, 0},
    };
    constexpr int32_t size = 64;
    constexpr size_t slots = size * size;
    for (const Case &c : cases) {
        std::vector<uint32_t> keys(slots);
        for (size_t i = 0; i < slots; ++i) keys[i] = static_cast<uint32_t>(i * 4093 + 7);
        for (const Copy &copy : c.copies) keys[copy.to] = keys[copy.from];
        const FramePlanes frame = tileOfKeys(size, keys);
        SearchBesideIndex tile(frame, size);
        TileResult expected{}, actual{};
        const std::string where = "winner at " + std::to_string(c.winner);
        ASSERT_EQ(tile.bySearch(&expected), 1) << where;
        ASSERT_EQ(tile.byIndex(&actual), 1) << where;
        float winner[3];
        keyColour(keys[c.winner], winner);
        EXPECT_EQ(std::memcmp(expected.colour, winner, sizeof winner), 0) << where << ": the search";
        EXPECT_EQ(std::memcmp(actual.colour, winner, sizeof winner), 0) << where << ": the index";
    }
}

// A noisy tile, whose keys mostly come new, with one twist: two keys with
// one home position in the index, a key twice, or a key the tile showed
// before, at distances of one to seven pixels and anywhere in the tile. When
// every key is new, the first pixel's colour wins without a search of the
// counts. Each must give the result of the plain search.
TEST(DominantIndex, NoisyTilesWithCollisionsAndRepeatsCountAsTheSearchDoes) {
    constexpr int32_t size = 8;
    constexpr size_t slots = size * size;
    std::mt19937 random(31);
    enum class Twist { sharedHome, sameKey, earlierKey };
    for (Twist twist : {Twist::sharedHome, Twist::sameKey, Twist::earlierKey})
        for (size_t apart = 1; apart < 8; ++apart)
            for (size_t at = 0; at + apart < slots; at += 5) {
                std::vector<uint32_t> keys(slots);
                for (uint32_t &key : keys) key = static_cast<uint32_t>(random() % distinctColourKeys);
                const std::vector<uint32_t> pair = collidingKeys(colourIndexCapacity(slots), 2, random);
                if (twist == Twist::sharedHome) keys[at] = pair[0], keys[at + apart] = pair[1];
                if (twist == Twist::sameKey) keys[at + apart] = keys[at];
                if (twist == Twist::earlierKey) keys[at + apart] = keys[random() % (at + apart)];
                const FramePlanes frame = tileOfKeys(size, keys);
                SearchBesideIndex tile(frame, size);
                // The index is used by a tile before, so that the entries of an
                // earlier generation read as free.
                for (int pass = 0; pass < 2; ++pass) {
                    const std::string where = "twist " + std::to_string(static_cast<int>(twist)) + ", keys " +
                                              std::to_string(at) + " and " + std::to_string(at + apart) +
                                              ", pass " + std::to_string(pass);
                    TileResult expected{}, actual{};
                    ASSERT_EQ(tile.bySearch(&expected), 1);
                    ASSERT_EQ(tile.byIndex(&actual), 1);
                    ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << where;
                }
            }
}

// A tile too large to count in one go is counted a batch of rows at a time,
// each batch one way or the other by how its keys start. Bands of rows of
// runs and of rows of noise take turns, and share their keys, so that a run
// still open when one batch ends, and the counts of keys met again, carry
// over into the next, whichever way each is counted. Tiles up to 64 across
// are counted whole, by first sight when they start as noise, their keys'
// homes a part at a time: they give the search's result, though their slots
// may then hold other keys.
TEST(DominantIndex, TilesCountedInSeveralBatchesFillTheSlotsOfTheSearch) {
    std::mt19937 random(404);
    for (int32_t size : {40, 64, 72, 100})
        for (int round = 0; round < 40; ++round) {
            const auto slots = static_cast<size_t>(size) * static_cast<size_t>(size);
            std::vector<uint32_t> palette(24);
            for (uint32_t &key : palette) key = static_cast<uint32_t>(random() % distinctColourKeys);
            std::vector<uint32_t> keys;
            while (keys.size() < slots) {
                const bool runs = random() % 2 == 0;
                const size_t bandEnd = std::min(slots, keys.size() + static_cast<size_t>(size) * (1 + random() % 8));
                while (keys.size() < bandEnd) {
                    const uint32_t key = random() % 3 == 0 ? static_cast<uint32_t>(random() % distinctColourKeys)
                                                           : palette[random() % palette.size()];
                    const size_t repeats = runs ? 1 + random() % 9 : 1;
                    for (size_t r = 0; r < repeats && keys.size() < bandEnd; ++r) keys.push_back(key);
                }
            }
            const FramePlanes frame = tileOfKeys(size, keys);
            SearchBesideIndex tile(frame, size);
            // Leftover counts from "an earlier tile", which no count may build on.
            std::fill(tile.indexedSlots.counts.begin(), tile.indexedSlots.counts.end(), 1000);
            TileResult expected{}, actual{};
            ASSERT_EQ(tile.bySearch(&expected), 1);
            ASSERT_EQ(tile.byIndex(&actual), 1);
            const std::string where = "size " + std::to_string(size) + ", round " + std::to_string(round);
            ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << where;
            if (size > 64) {
                ASSERT_TRUE(sameSlots(tile.searchedSlots, tile.indexedSlots)) << where;
            }
        }
}

TEST(DominantIndex, FailedIndexKeepsTheCopyThrough) {
    const FramePlanes frame = uniformFrame(3, 2, {0.2f, 0.4f, 0.6f, 1.0f, 1.0f});
    InstancePtr instance = makeInstance({.pixelSize = 2, .type = mosaicArea});
    failNthAllocation(8);  // after five row tables, the keys and the counts
    const PassResult pass = runPass(instance.get(), frame);
    const int requests = allocationsSinceArmed();
    failNthAllocation(0);
    EXPECT_EQ(requests, 8);
    EXPECT_EQ(pass.rowReads, 10u);
    EXPECT_EQ(pass.colourWrites, frame.pixelCount()) << "copy-through only";
    EXPECT_EQ(pass.alphaWrites, frame.pixelCount());
    EXPECT_EQ(pass.output.red, frame.red);
}

}  // namespace
}  // namespace pixamo::testing
