#include "mosaic/frame_pass.h"

#include "mosaic/dominant_tables.h"
#include "mosaic/dominant_tile.h"
#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

#include <algorithm>
#include <cstdlib>

namespace pixamo {

namespace {

const float ***rowTableFields(FilterInstance *instance, int index) {
    const float ***fields[] = {&instance->redRows, &instance->greenRows, &instance->blueRows,
                               &instance->alphaRows, &instance->maskRows};
    return fields[index];
}

constexpr int32_t bufferCodes[] = {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA,
                                   BUFFER_MASK};
constexpr int rowTableCount = 5;

// Requests all five tables, also after one has failed. At least one entry
// each, so that an empty frame is not taken for a failed request.
bool obtainRowTables(FilterInstance *instance, int32_t height) {
    const size_t rows = static_cast<size_t>(std::max(height, 1));
    bool obtained = true;
    for (int table = 0; table < rowTableCount; ++table) {
        *rowTableFields(instance, table) =
            static_cast<const float **>(std::malloc(rows * sizeof(const float *)));
        obtained = obtained && *rowTableFields(instance, table) != nullptr;
    }
    return obtained;
}

void releaseRowTables(FilterInstance *instance) {
    for (int table = 0; table < rowTableCount; ++table)
        std::free(const_cast<float **>(*rowTableFields(instance, table)));
}

// Fetches every row of the five buffers, row by row. False when the host
// supplied no row for some buffer.
bool fetchRows(FilterInstance *instance, const FilterAccess *access) {
    bool complete = true;
    for (int32_t y = 0; y < access->height; ++y) {
        for (int table = 0; table < rowTableCount; ++table) {
            const float *row = access->readLine(bufferCodes[table], y);
            (*rowTableFields(instance, table))[y] = row;
            complete = complete && row != nullptr;
        }
    }
    return complete;
}

// The host's operations and the row pointers are read once per row: the
// host changes neither during the pass.
void copyThrough(const FilterInstance *instance, const FilterAccess *access) {
    const auto writeColour = access->writeColour;
    const auto writeAlpha = access->writeAlpha;
    const int32_t width = access->width;
    for (int32_t y = 0; y < access->height; ++y) {
        const float *red = instance->redRows[y];
        const float *green = instance->greenRows[y];
        const float *blue = instance->blueRows[y];
        const float *alpha = instance->alphaRows[y];
        for (int32_t x = 0; x < width; ++x) {
            const float colour[3] = {red[x], green[x], blue[x]};
            writeColour(x, y, colour);
            writeAlpha(x, y, alpha[x]);
        }
    }
}

// Asks the memory system for the rows of the tile `step` pixels on, while
// this tile is counted: the walk meets forty and more rows at once, more
// than the hardware follows by itself. A hint only: nothing else changes.
void prefetchTile(const FilterInstance *instance, int64_t x0, int64_t yBegin, int64_t yEnd,
                  int64_t width) {
#if defined(__GNUC__)
    constexpr int64_t lineFloats = 16;  // 64-byte cache lines
    for (int64_t y = yBegin; y < yEnd; ++y) {
        for (int64_t x = x0; x < x0 + width; x += lineFloats) {
            __builtin_prefetch(instance->alphaRows[y] + x);
            __builtin_prefetch(instance->maskRows[y] + x);
            __builtin_prefetch(instance->redRows[y] + x);
            __builtin_prefetch(instance->greenRows[y] + x);
            __builtin_prefetch(instance->blueRows[y] + x);
        }
    }
#else
    (void)instance, (void)x0, (void)yBegin, (void)yEnd, (void)width;
#endif
}

// Tile origins row of tiles by row of tiles; statistic(x0, y0, result)
// reports each tile that holds a marked pixel, since no other can admit one.
// 64-bit steps: the next origin of a huge pixel size lies beyond the 32-bit
// range.
template <typename Statistic>
void walkTiles(FilterInstance *instance, const FilterAccess *access, bool paintOnPositive,
               Statistic &&statistic) {
    if (instance->pixelSize < 1) return;  // the walk could not advance
    const int64_t step = instance->pixelSize;
    // Measured to pay for tiles of 8 to 16 pixels a side; the rows of larger
    // tiles are long enough for the hardware to follow by itself.
    const bool prefetch = step >= 8 && step <= 16;
    TileResult result{};
    for (int64_t y0 = 0; y0 < access->height; y0 += step) {
        const int64_t yEnd = std::min<int64_t>(y0 + step, access->height);
        for (int64_t x0 = 0; x0 < access->width; x0 += step) {
            const int64_t ahead = x0 + 2 * step;
            if (prefetch && ahead < access->width)
                prefetchTile(instance, ahead, y0, yEnd, std::min<int64_t>(step, access->width - ahead));
            const TileBounds bounds{static_cast<int32_t>(x0),
                                    static_cast<int32_t>(std::min<int64_t>(x0 + step, access->width)),
                                    static_cast<int32_t>(y0), static_cast<int32_t>(yEnd)};
            if (!sampling::holdsMarkedPixel(instance, bounds)) continue;
            const int32_t reported = statistic(bounds.xBegin, bounds.yBegin, &result);
            const bool paint = paintOnPositive ? reported > 0 : reported == 1;
            if (paint) paintTile(instance, access, bounds.xBegin, bounds.yBegin, &result);
        }
    }
}

// Types 1 and 4 count colours in two tables shared by every tile, and find
// a key's slot through an index obtained with them. When any of the three
// cannot be obtained the frame keeps its copy-through.
void walkDominantTiles(FilterInstance *instance, const FilterAccess *access) {
    const size_t slots =
        std::max<size_t>(dominantTableSlots(instance->pixelSize, access->width, access->height), 1);
    instance->colourKeys = static_cast<uint32_t *>(std::malloc(slots * sizeof(uint32_t)));
    instance->colourCounts = static_cast<int32_t *>(std::malloc(slots * sizeof(int32_t)));
    ColourIndex index{nullptr, colourIndexCapacity(slots)};
    index.positions = static_cast<uint32_t *>(std::calloc(index.capacity, sizeof(uint32_t)));
    if (instance->colourKeys != nullptr && instance->colourCounts != nullptr &&
        index.positions != nullptr) {
        std::fill_n(instance->colourCounts, slots, 0);
        walkTiles(instance, access, false, [&](int32_t x0, int32_t y0, TileResult *result) {
            return indexedDominantTile(instance, access, x0, y0, result, index);
        });
    }
    std::free(instance->colourKeys);
    std::free(instance->colourCounts);
    std::free(index.positions);
}

// Runs the statistic of the instance's type over the tiles; a type that
// selects none leaves the copy-through as it is.
void walkSelectedStatistic(FilterInstance *instance, const FilterAccess *access) {
    switch (instance->type) {
    case mosaicAverage:
    case mosaicAverage2:
        // The mean reports its count of admitted pixels: any positive count paints.
        walkTiles(instance, access, true, [&](int32_t x0, int32_t y0, TileResult *result) {
            return meanTile(instance, access, x0, y0, result);
        });
        break;
    case mosaicArea:
    case mosaicArea2: walkDominantTiles(instance, access); break;
    case mosaicColor:
    case mosaicColor2:
        walkTiles(instance, access, false, [&](int32_t x0, int32_t y0, TileResult *result) {
            return darkestTile(instance, access, x0, y0, result);
        });
        break;
    default: break;
    }
}

}  // namespace

void processFrame(FilterInstance *instance, const FilterAccess *access) noexcept {
    for (int table = 0; table < rowTableCount; ++table) *rowTableFields(instance, table) = nullptr;

    if (obtainRowTables(instance, access->height) && fetchRows(instance, access)) {
        copyThrough(instance, access);
        walkSelectedStatistic(instance, access);
    }
    releaseRowTables(instance);
}

}  // namespace pixamo
