/*
 * Maps a buffer code to one of five float planes, for planes a frame owns and for plain pointers
 * to planes held elsewhere; any other code gives null, so callers must check.
 */
#include "host/frame_planes.h"

namespace pixamo::host {

const float *PlaneRows::plane(int32_t code) const {
    switch (code) {
    case BUFFER_RED: return red;
    case BUFFER_GREEN: return green;
    case BUFFER_BLUE: return blue;
    case BUFFER_ALPHA: return alpha;
    case BUFFER_MASK: return mask;
    default: return nullptr;
    }
}

FramePlanes::FramePlanes(int32_t w, int32_t h) : width(w), height(h) {
    const std::size_t count = pixelCount();
    red.assign(count, 0.0f);
    green.assign(count, 0.0f);
    blue.assign(count, 0.0f);
    alpha.assign(count, 0.0f);
    mask.assign(count, 0.0f);
}

std::vector<float> *FramePlanes::plane(int32_t code) {
    // The cast to const picks the overload that holds the switch; const can be removed from its
    // result because this object is non-const here.
    return const_cast<std::vector<float> *>(static_cast<const FramePlanes *>(this)->plane(code));
}

const std::vector<float> *FramePlanes::plane(int32_t code) const {
    switch (code) {
    case BUFFER_RED: return &red;
    case BUFFER_GREEN: return &green;
    case BUFFER_BLUE: return &blue;
    case BUFFER_ALPHA: return &alpha;
    case BUFFER_MASK: return &mask;
    default: return nullptr;
    }
}

PlaneRows FramePlanes::rows() const {
    return {width, height, red.data(), green.data(), blue.data(), alpha.data(), mask.data()};
}

}  // namespace pixamo::host
