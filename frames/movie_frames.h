// libav's frames and packets held by owners that free them.
#pragma once

#include <memory>
#include <string>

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

// While it lives, the last error line libav logs is kept instead of shown:
// for the calls whose reason is only in the log (a muxer refusing its
// header). One at a time, as libav's log is the process's.
class LibavErrorLine {
public:
    LibavErrorLine();
    ~LibavErrorLine();
    LibavErrorLine(const LibavErrorLine &) = delete;
    LibavErrorLine &operator=(const LibavErrorLine &) = delete;
    std::string text() const;
};

}  // namespace pixamo::frames
