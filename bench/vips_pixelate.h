// libvips's pixelate recipe over the same planes, single-threaded: the
// second peer the frame pass is measured against. Built only when libvips
// is found.
#pragma once

#include "host/frame_planes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pixamo::bench {

// The planes of a frame wrapped for libvips once; every run recomputes the
// whole frame into output(). Failures throw std::runtime_error with
// libvips's own message.
class VipsPixelate {
public:
    VipsPixelate(const host::FramePlanes &input, int32_t pixelSize);
    ~VipsPixelate();
    VipsPixelate(const VipsPixelate &) = delete;
    VipsPixelate &operator=(const VipsPixelate &) = delete;

    // Each of red, green, blue and alpha shrunk to one value per tile by
    // box averaging (vips_shrink) and zoomed back up (vips_zoom). A partial
    // tile at the right or bottom edge is filled out by repeating its last
    // column or row, so its value leans towards that edge.
    void pixelate();

    const host::FramePlanes &output() const { return output_; }

private:
    struct Planes;
    host::FramePlanes output_;
    int32_t pixelSize_;
    std::unique_ptr<Planes> planes_;
};

// Runs the recipe over a small frame of whole tiles and compares every
// pixel with its tile's mean computed here: empty when they agree, else
// what differs, so that the peer's figures are those of the same work.
std::string vipsTileMeanFault(int32_t pixelSize);

}  // namespace pixamo::bench
