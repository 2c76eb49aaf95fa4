/*
 * Wraps libav's frames and packets in owning pointers and controls its process-wide logging. A
 * LibavErrorLine diverts that logging while it lives: a callback keeps the latest error line in
 * one mutex-guarded string, which text() copies out.
 */
#include "frames/movie_frames.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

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

namespace {

std::mutex heardLock;
std::string heard;

extern "C" void keepErrorLine(void *, int level, const char *format, va_list arguments) {
    // libav checks its log level only inside the default callback, so this one must filter for
    // itself; lower levels are graver.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::lock_guard lock(heardLock);
    // A message of bare newlines strips to nothing and leaves the earlier line standing.
    if (!text.empty()) heard = text;
}

}  // namespace

LibavErrorLine::LibavErrorLine() {
    {
        const std::lock_guard lock(heardLock);
        heard.clear();
    }
    av_log_set_callback(keepErrorLine);
    av_log_set_level(AV_LOG_ERROR);
}

LibavErrorLine::~LibavErrorLine() {
    // Quiet comes first, so the default callback prints nothing once it is back.
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(av_log_default_callback);
}

std::string LibavErrorLine::text() const {
    const std::lock_guard lock(heardLock);
    return heard;
}

}  // namespace pixamo::frames
