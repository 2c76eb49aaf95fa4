// OpenCV's pixelate recipe over the same planes, single-threaded: the peer
// the frame pass is measured against. Built only when OpenCV is found.
#pragma once

#include "host/frame_planes.h"

#include <cstdint>

namespace pixamo::bench {

// The planes of a frame and the work space of the recipe, made once.
class OpenCvPixelate {
public:
    OpenCvPixelate(const host::FramePlanes &input, int32_t pixelSize);
    ~OpenCvPixelate();
    OpenCvPixelate(const OpenCvPixelate &) = delete;
    OpenCvPixelate &operator=(const OpenCvPixelate &) = delete;

    // Each of red, green, blue and alpha shrunk to one value per tile by
    // area averaging (INTER_AREA) and blown up again (INTER_NEAREST).
    void pixelate();
    // The same, then the input copied back over every tile without a
    // marked pixel: the mask shrunk by area, so that a tile is non-zero
    // when any of its pixels is marked, and blown up to whole tiles.
    void pixelateMasked();

    const host::FramePlanes &output() const { return output_; }

private:
    struct Planes;
    const host::FramePlanes &input_;
    host::FramePlanes output_;
    Planes *planes_;
};

}  // namespace pixamo::bench
