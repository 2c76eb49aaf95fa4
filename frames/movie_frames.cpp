#include "frames/movie_frames.h"

#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace pixamo::frames {

void FrameFree::operator()(AVFrame *frame) const { av_frame_free(&frame); }

void PacketFree::operator()(AVPacket *packet) const { av_packet_free(&packet); }

FramePtr newFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

PacketPtr newPacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

void quietLibav() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace pixamo::frames
