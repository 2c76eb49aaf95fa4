#include "mosaic/frame_pass.h"

#include "mosaic/dominant_tables.h"
#include "mosaic/tile_statistics.h"

#include <algorithm>
#include <cstdlib>

namespace pixamo {

namespace {

using TileStatistic = int32_t (*)(FilterInstance *, const FilterAccess *, int32_t, int32_t,
                                  TileResult *) noexcept;

struct Dispatch {
    TileStatistic statistic;
    bool paintOnPositive;  // mean: paint on any count > 0; others: on exactly 1
};

bool selectStatistic(int32_t type, Dispatch &dispatch) {
    switch (type) {
    case mosaicAverage:
    case mosaicAverage2: dispatch = {meanTile, true}; return true;
    case mosaicArea:
    case mosaicArea2: dispatch = {dominantTile, false}; return true;
    case mosaicColor:
    case mosaicColor2: dispatch = {darkestTile, false}; return true;
    default: return false;
    }
}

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

void copyThrough(const FilterInstance *instance, const FilterAccess *access) {
    for (int32_t y = 0; y < access->height; ++y) {
        for (int32_t x = 0; x < access->width; ++x) {
            const float colour[3] = {instance->redRows[y][x], instance->greenRows[y][x],
                                     instance->blueRows[y][x]};
            access->writeColour(x, y, colour);
            access->writeAlpha(x, y, instance->alphaRows[y][x]);
        }
    }
}

// Tile origins row of tiles by row of tiles. 64-bit steps: the next origin
// of a huge pixel size lies beyond the 32-bit range.
void walkTiles(FilterInstance *instance, const FilterAccess *access, const Dispatch &dispatch) {
    if (instance->pixelSize < 1) return;  // the walk could not advance
    const int64_t step = instance->pixelSize;
    TileResult result{};
    for (int64_t y0 = 0; y0 < access->height; y0 += step) {
        for (int64_t x0 = 0; x0 < access->width; x0 += step) {
            const auto x = static_cast<int32_t>(x0);
            const auto y = static_cast<int32_t>(y0);
            const int32_t reported = dispatch.statistic(instance, access, x, y, &result);
            const bool paint = dispatch.paintOnPositive ? reported > 0 : reported == 1;
            if (paint) paintTile(instance, access, x, y, &result);
        }
    }
}

// Types 1 and 4 count colours in two tables shared by every tile. When they
// cannot be obtained the frame keeps its copy-through.
void walkDominantTiles(FilterInstance *instance, const FilterAccess *access,
                       const Dispatch &dispatch) {
    const size_t slots =
        std::max<size_t>(dominantTableSlots(instance->pixelSize, access->width, access->height), 1);
    instance->colourKeys = static_cast<uint32_t *>(std::malloc(slots * sizeof(uint32_t)));
    instance->colourCounts = static_cast<int32_t *>(std::malloc(slots * sizeof(int32_t)));
    if (instance->colourKeys != nullptr && instance->colourCounts != nullptr)
        walkTiles(instance, access, dispatch);
    std::free(instance->colourKeys);
    std::free(instance->colourCounts);
}

}  // namespace

void processFrame(FilterInstance *instance, const FilterAccess *access) noexcept {
    for (int table = 0; table < rowTableCount; ++table) *rowTableFields(instance, table) = nullptr;

    if (obtainRowTables(instance, access->height) && fetchRows(instance, access)) {
        copyThrough(instance, access);
        Dispatch dispatch{};
        if (selectStatistic(instance->type, dispatch)) {
            if (dispatch.statistic == dominantTile)
                walkDominantTiles(instance, access, dispatch);
            else
                walkTiles(instance, access, dispatch);
        }
    }
    releaseRowTables(instance);
}

}  // namespace pixamo
