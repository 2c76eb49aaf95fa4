// libav's frames and packets held by owners that free them.
#pragma once

#include <memory>

struct AVFrame;
struct AVPacket;

namespace pixamo::frames {

struct FrameFree {
    void operator()(AVFrame *frame) const;
};
struct PacketFree {
    void operator()(AVPacket *packet) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Throw std::bad_alloc when libav has no memory.
FramePtr newFrame();
PacketPtr newPacket();

// libav says nothing on standard error: every failure reaches the user as
// one line of the command's own.
void quietLibav();

}  // namespace pixamo::frames
