#include "mosaic/frame_pass.h"

#include "mosaic/dominant_tables.h"
#include "mosaic/dominant_tile.h"
#include "mosaic/pixel_tiles.h"
#include "mosaic/sampling_rule.h"
#include "mosaic/tile_prefetch.h"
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

// Copies rows [yBegin, yEnd) through. The host's operations and the row
// pointers are read once per row: the host changes neither during the pass.
void copyThrough(const FilterInstance *instance, const FilterAccess *access, int32_t yBegin,
                 int32_t yEnd) {
    const auto writeColour = access->writeColour;
    const auto writeAlpha = access->writeAlpha;
    const int32_t width = access->width;
    for (int32_t y = yBegin; y < yEnd; ++y) {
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

// What a statistic reported for a tile, kept from its run until the tile is
// painted.
struct TileReport {
    int32_t reported;
    TileResult result;
};

// The reports of every tile, for tiles large enough that they cost little
// beside the frame (24 bytes a tile, 1.5 bytes a pixel at 4 pixels a side).
// Null when there would be too many, or they cannot be obtained.
TileReport *obtainTileReports(int32_t pixelSize, const FilterAccess *access) {
    constexpr int32_t smallestTile = 4;
    if (pixelSize < smallestTile) return nullptr;
    const auto tilesOver = [pixelSize](int32_t length) {
        return static_cast<size_t>(length / pixelSize + (length % pixelSize != 0));
    };
    const size_t tiles = std::max<size_t>(tilesOver(access->width) * tilesOver(access->height), 1);
    return static_cast<TileReport *>(std::malloc(tiles * sizeof(TileReport)));
}

// Tile origins row of tiles by row of tiles; visit(x0, y0, yEnd) is called
// for each. 64-bit steps: the next origin of a huge pixel size lies beyond
// the 32-bit range.
template <typename Visit>
void forEachTile(const FilterInstance *instance, const FilterAccess *access, Visit &&visit) {
    const int64_t step = instance->pixelSize;
    for (int64_t y0 = 0; y0 < access->height; y0 += step) {
        const auto yEnd = static_cast<int32_t>(std::min<int64_t>(y0 + step, access->height));
        for (int64_t x0 = 0; x0 < access->width; x0 += step)
            visit(static_cast<int32_t>(x0), static_cast<int32_t>(y0), yEnd);
    }
}

// Copies every pixel through, then walks the tiles: statistic(x0, y0,
// result) reports each tile that holds a marked pixel, since no other can
// admit one, and a tile whose report asks for it is painted.
//
// With room for every tile's report, each row of tiles is counted right
// behind the copy-through of its rows, while they are still in the cache,
// and the tiles are painted after it. The host sees the same calls in the
// same order: all of the copy-through, then tile by tile the painter's. The
// results are the same, as each statistic reads only its own tile, and its
// painter writes only there; the reports keep the pass's one TileResult as
// each statistic left it.
template <typename Statistic>
void copyAndWalk(FilterInstance *instance, const FilterAccess *access, bool paintOnPositive,
                 Statistic &&statistic) {
    if (instance->pixelSize < 1) {  // the walk could not advance
        copyThrough(instance, access, 0, access->height);
        return;
    }
    const auto paints = [paintOnPositive](int32_t reported) {
        return paintOnPositive ? reported > 0 : reported == 1;
    };
    const auto holdsMarked = [&](int32_t x0, int32_t y0) {
        return sampling::holdsMarkedPixel(instance, tileBounds(access, instance->pixelSize, x0, y0));
    };
    TileResult result{};
    TileReport *const reports = obtainTileReports(instance->pixelSize, access);
    if (reports == nullptr) {
        copyThrough(instance, access, 0, access->height);
        forEachTile(instance, access, [&](int32_t x0, int32_t y0, int32_t) {
            if (holdsMarked(x0, y0) && paints(statistic(x0, y0, &result))) paintTile(instance, access, x0, y0, &result);
        });
        return;
    }

    // The tiles ahead are taken to hold a marked pixel when this one does,
    // as neighbours mostly agree.
    TileReport *report = reports;
    int32_t copied = 0;
    forEachTile(instance, access, [&](int32_t x0, int32_t y0, int32_t yEnd) {
        if (copied < yEnd) copyThrough(instance, access, copied, yEnd), copied = yEnd;
        report->reported = 0;
        const bool marked = holdsMarked(x0, y0);
        if (const TileBounds ahead = columnsAhead(x0, instance->pixelSize, access->width, y0, yEnd); !ahead.empty())
            prefetchColumns(instance, ahead, marked);
        if (marked) *report = {statistic(x0, y0, &result), result};
        ++report;
    });
    report = reports;
    forEachTile(instance, access, [&](int32_t x0, int32_t y0, int32_t) {
        if (paints(report->reported)) paintTile(instance, access, x0, y0, &report->result);
        ++report;
    });
    std::free(reports);
}

// Types 1 and 4 count colours in two tables shared by every tile, and find
// a key's slot through an index obtained with them. When any of the three
// cannot be obtained the frame keeps its copy-through. Inlined, as the other
// types' walks are: out of line, GCC left the look for a marked pixel short
// of registers, which cost half an instruction a pixel where few tiles are
// marked.
[[gnu::always_inline]] inline void copyAndWalkDominantTiles(FilterInstance *instance, const FilterAccess *access) {
    const size_t slots =
        std::max<size_t>(dominantTableSlots(instance->pixelSize, access->width, access->height), 1);
    instance->colourKeys = static_cast<uint32_t *>(std::malloc(slots * sizeof(uint32_t)));
    instance->colourCounts = static_cast<int32_t *>(std::malloc(slots * sizeof(int32_t)));
    ColourIndex index = colourIndexOver(
        static_cast<uint32_t *>(std::calloc(colourIndexCapacity(slots), sizeof(uint32_t))), slots);
    if (instance->colourKeys != nullptr && instance->colourCounts != nullptr &&
        index.positions != nullptr) {
        copyAndWalk(instance, access, false, [&](int32_t x0, int32_t y0, TileResult *result) {
            return indexedDominantTile(instance, access, x0, y0, result, index);
        });
    } else {
        copyThrough(instance, access, 0, access->height);
    }
    std::free(instance->colourKeys);
    std::free(instance->colourCounts);
    std::free(index.positions);
}

// Tiles of one pixel need no reports: each is walked straight from its
// pixel. Types 1 and 4 still hold their two tables for the frame, as at every
// size, and keep the copy-through when either cannot be obtained.
void copyAndWalkPixelTiles(FilterInstance *instance, const FilterAccess *access) {
    const bool dominant = instance->type == mosaicArea || instance->type == mosaicArea2;
    if (dominant) {
        instance->colourKeys = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t)));
        instance->colourCounts = static_cast<int32_t *>(std::malloc(sizeof(int32_t)));
    }
    copyThrough(instance, access, 0, access->height);
    if (!dominant || (instance->colourKeys != nullptr && instance->colourCounts != nullptr))
        walkPixelTiles(instance, access);
    if (dominant) {
        std::free(instance->colourKeys);
        std::free(instance->colourCounts);
    }
}

// Copies the frame through and runs the statistic of the instance's type
// over the tiles; a type that selects none leaves the copy-through as it is.
void copyAndWalkSelectedStatistic(FilterInstance *instance, const FilterAccess *access) {
    if (instance->pixelSize == 1) {
        copyAndWalkPixelTiles(instance, access);
        return;
    }
    switch (instance->type) {
    case mosaicAverage:
    case mosaicAverage2:
        // The mean reports its count of admitted pixels: any positive count paints.
        copyAndWalk(instance, access, true, [&](int32_t x0, int32_t y0, TileResult *result) {
            return meanTile(instance, access, x0, y0, result);
        });
        break;
    case mosaicArea:
    case mosaicArea2: copyAndWalkDominantTiles(instance, access); break;
    case mosaicColor:
    case mosaicColor2:
        copyAndWalk(instance, access, false, [&](int32_t x0, int32_t y0, TileResult *result) {
            return darkestTile(instance, access, x0, y0, result);
        });
        break;
    default: copyThrough(instance, access, 0, access->height); break;
    }
}

}  // namespace

void processFrame(FilterInstance *instance, const FilterAccess *access) noexcept {
    for (int table = 0; table < rowTableCount; ++table) *rowTableFields(instance, table) = nullptr;

    if (obtainRowTables(instance, access->height) && fetchRows(instance, access)) {
        copyAndWalkSelectedStatistic(instance, access);
    }
    releaseRowTables(instance);
}

}  // namespace pixamo
