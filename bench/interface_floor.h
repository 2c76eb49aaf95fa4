// The least a frame pass can cost: the same host calls, in the same order,
// with nothing computed.
#pragma once

#include "host/frame_planes.h"
#include "instance/filter_instance.h"

#include <cstdint>
#include <vector>

namespace pixamo::bench {

// Which tiles a pass painted, and whether with alpha, in walk order.
struct PaintPlan {
    int32_t width = 0, height = 0;
    int32_t pixelSize = 1;
    std::vector<uint8_t> tiles;  // paintedTile | paintedAlpha bits
    static constexpr uint8_t paintedTile = 1, paintedAlpha = 2;
};

// Runs the pass once over the frame and notes what it painted. The pass
// must paint whole tiles (clip not 1), as the floor does.
PaintPlan planOf(FilterInstance *instance, const host::FramePlanes &frame);

// Makes the calls of the planned pass: 5 x height readLine, the
// copy-through's writeColour and writeAlpha per pixel, then tile by tile
// the painter's calls, with a fixed colour and alpha.
void interfaceFloor(const FilterAccess *access, const PaintPlan &plan);

}  // namespace pixamo::bench
