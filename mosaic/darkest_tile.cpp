#include "mosaic/darkest_pixel.h"
#include "mosaic/sampling_rule.h"
#include "mosaic/tile_statistics.h"

namespace pixamo {

namespace {

// The darkest pixel, with the luminances of each run of a row worked out
// together before its pixels are admitted.
class RunLuminances {
public:
    void prepare(const ColourRows &rows, int32_t begin, int32_t end) {
        begin_ = begin;
        DarkestPixel::luminancesOf(rows.red + begin, rows.green + begin, rows.blue + begin, end - begin, lights_);
    }
    void operator()(const ColourRows &rows, int32_t x) { darkest.admit(rows, x, lights_[x - begin_]); }

    DarkestPixel darkest;

private:
    int32_t begin_ = 0;
    float lights_[sampling::preparedRun];
};

}  // namespace

int32_t darkestTile(FilterInstance *instance, const FilterAccess *access, int32_t x0,
                    int32_t y0, TileResult *result) noexcept {
    RunLuminances admit;
    const TileSample sample = sampleTile(instance, access, x0, y0, result, admit);
    const DarkestPixel &darkest = admit.darkest;
    if (!darkest.found()) return 0;
    darkest.colourInto(result->colour);
    applyAlphaOutcome(instance, sample, result);
    return 1;
}

}  // namespace pixamo
