/*
 * Measures what a pass paints, then repeats its host calls without the computing. planOf runs the
 * real pass against a small recording host whose callbacks reach their state through a
 * thread-local pointer, and the result is one byte of flags per tile. interfaceFloor then reads
 * the rows, copies each pixel through and paints the flagged tiles with constants. The plan must
 * come from a frame of the same size as the access it is replayed on.
 */
#include "bench/interface_floor.h"

#include "mosaic/frame_pass.h"

#include <algorithm>

namespace pixamo::bench {

namespace {

// interfaceFloor relies on this order: its row tables 0 to 3 are used as red, green, blue and
// alpha.
constexpr int32_t bufferCodes[] = {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA, BUFFER_MASK};

// A host that serves the frame's rows and notes, after the copy-through,
// the tile of every write. Its operations take no context, hence the one
// recorder of the thread.
struct PlanRecorder {
    const host::FramePlanes *frame;
    PaintPlan *plan;
    uint64_t colourWrites = 0, alphaWrites = 0;

    uint8_t &tileAt(int32_t x, int32_t y) const {
        // Rounded up, so that a partial tile at the right edge has its own entry. With width 100
        // and size 32 there are 4 across, and pixel (70, 40) falls in tile 1 * 4 + 2 = 6.
        const int32_t across = (plan->width + plan->pixelSize - 1) / plan->pixelSize;
        return plan->tiles[static_cast<size_t>(y / plan->pixelSize) * across + x / plan->pixelSize];
    }
};
// Null on any other thread, so the pass has to call back on the thread that runs planOf.
thread_local PlanRecorder *recorder = nullptr;

const float *recordedReadLine(int32_t code, int32_t y) {
    const host::FramePlanes &frame = *recorder->frame;
    return frame.plane(code)->data() + frame.index(0, y);
}

void recordedWriteColour(int32_t x, int32_t y, const float *) {
    // Copy-through and painting use the same callback and are told apart by count alone: at 4K the
    // first 8294400 writes are the copy, and the next one marks a tile. This needs a pass that
    // copies each pixel exactly once before it paints.
    if (++recorder->colourWrites > recorder->frame->pixelCount()) recorder->tileAt(x, y) |= PaintPlan::paintedTile;
}

void recordedWriteAlpha(int32_t x, int32_t y, float) {
    // Counted apart from colour, because a painted tile may come without alpha writes.
    if (++recorder->alphaWrites > recorder->frame->pixelCount()) recorder->tileAt(x, y) |= PaintPlan::paintedAlpha;
}

// Alpha is a template parameter, so the choice is made once per tile and not per pixel.
template <bool withAlpha>
void paintFloorTile(const FilterAccess *access, int32_t x0, int32_t y0, int32_t xEnd, int32_t yEnd) {
    const auto writeColour = access->writeColour;
    const auto writeAlpha = access->writeAlpha;
    static constexpr float colour[3] = {0.25f, 0.5f, 0.75f};
    for (int32_t y = y0; y < yEnd; ++y)
        for (int32_t x = x0; x < xEnd; ++x) {
            writeColour(x, y, colour);
            if (withAlpha) writeAlpha(x, y, 1.0f);
        }
}

}  // namespace

PaintPlan planOf(FilterInstance *instance, const host::FramePlanes &frame) {
    PaintPlan plan;
    plan.width = frame.width;
    plan.height = frame.height;
    // A size below 1 counts as 1, which also keeps the divisions below from zero.
    plan.pixelSize = std::max(instance->pixelSize, 1);
    const auto across = static_cast<size_t>((frame.width + plan.pixelSize - 1) / plan.pixelSize);
    const auto down = static_cast<size_t>((frame.height + plan.pixelSize - 1) / plan.pixelSize);
    plan.tiles.assign(across * down, 0);

    PlanRecorder planRecorder{&frame, &plan};
    recorder = &planRecorder;
    FilterAccess access{};
    access.width = frame.width;
    access.height = frame.height;
    access.readLine = recordedReadLine;
    access.writeColour = recordedWriteColour;
    access.writeAlpha = recordedWriteAlpha;
    processFrame(instance, &access);
    // planRecorder is a local, so the pointer must not outlive this call.
    recorder = nullptr;
    return plan;
}

void interfaceFloor(const FilterAccess *access, const PaintPlan &plan) {
    const int32_t width = access->width, height = access->height;
    std::vector<const float *> rows[5];
    for (auto &table : rows) table.resize(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        for (int table = 0; table < 5; ++table) rows[table][y] = access->readLine(bufferCodes[table], y);

    const auto writeColour = access->writeColour;
    const auto writeAlpha = access->writeAlpha;
    for (int32_t y = 0; y < height; ++y) {
        const float *red = rows[0][y], *green = rows[1][y], *blue = rows[2][y], *alpha = rows[3][y];
        for (int32_t x = 0; x < width; ++x) {
            const float colour[3] = {red[x], green[x], blue[x]};
            writeColour(x, y, colour);
            writeAlpha(x, y, alpha[x]);
        }
    }

    const int32_t size = plan.pixelSize;
    const uint8_t *tile = plan.tiles.data();
    // The tile pointer advances in the loop header, so skipped tiles move it too and it stays in
    // step with the plan's row-by-row order.
    for (int32_t y0 = 0; y0 < height; y0 += size)
        for (int32_t x0 = 0; x0 < width; x0 += size, ++tile) {
            if ((*tile & PaintPlan::paintedTile) == 0) continue;
            // Edge tiles are cut to the frame: at height 1080 and size 64 the last row of tiles
            // runs from 1024 to 1080.
            const int32_t xEnd = std::min(x0 + size, width), yEnd = std::min(y0 + size, height);
            if (*tile & PaintPlan::paintedAlpha)
                paintFloorTile<true>(access, x0, y0, xEnd, yEnd);
            else
                paintFloorTile<false>(access, x0, y0, xEnd, yEnd);
        }
}

}  // namespace pixamo::bench
