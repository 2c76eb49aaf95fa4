// The frames the benchmarks run over: a smooth render-like image or pure
// noise, with a mask that marks none, one blob of a tenth, or all of it.
#pragma once

#include "host/frame_planes.h"

#include <cstdint>
#include <string>

namespace pixamo::bench {

struct FrameShape {
    const char *name;
    int32_t width, height;
};

inline constexpr FrameShape fullHd{"1080p", 1920, 1080};
inline constexpr FrameShape ultraHd{"4K", 3840, 2160};

enum class Image { smooth, noise };
enum class Coverage { none, blob, full };  // 0 %, 10 % in one disc, 100 %

struct FrameCase {
    FrameShape shape;
    Image image;
    Coverage coverage;
};

const char *imageName(Image image);
const char *coverageName(Coverage coverage);  // "0%", "10%", "100%"
// "4K/smooth/mask10", as it stands in benchmark names.
std::string frameCaseName(const FrameCase &frame);

// The frame of a case, every pixel opaque. Only the frame last asked for is
// kept: a 4K frame takes 166 MB, and benchmarks of one frame run together.
const host::FramePlanes &benchFrame(const FrameCase &frame);

}  // namespace pixamo::bench
