// A movie read frame by frame: its first video stream decoded in
// presentation order, the packets of its other streams handed on as they
// are, for copying.
#pragma once

#include "frames/movie_colour.h"
#include "frames/movie_frames.h"

#include <cstdint>
#include <functional>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVStream;
struct SwsContext;

namespace pixamo::frames {

class MovieReader {
public:
    // Opens the movie and a decoder for its first video stream (threads 0:
    // as many as libav likes). Throws MovieError naming the file.
    explicit MovieReader(const std::string &path, int threads = 0);
    ~MovieReader();
    MovieReader(const MovieReader &) = delete;
    MovieReader &operator=(const MovieReader &) = delete;

    const std::string &path() const { return path_; }
    const AVFormatContext &container() const { return *format_; }
    const AVStream &video() const;
    int videoIndex() const { return videoIndex_; }
    int width() const;
    int height() const;
    // How the frames next() gives are coded. A format not read directly
    // comes converted to 16-bit RGB.
    const MovieColour &colour() const { return colour_; }
    // The stream's own pixel format, which an output keeps where it can.
    int sourceFormat() const;

    // The next frame, its pts the best-effort timestamp in the video
    // stream's time base; false after the last. Packets of other streams
    // read on the way go to other. Throws MovieError naming the frame
    // (counted from 0) that cannot be decoded.
    bool next(AVFrame &frame, const std::function<void(PacketPtr)> &other);
    int64_t framesRead() const { return framesRead_; }

    // The video stream's size and pixel format, and the frames next() will
    // give: counted from the packets of a codec whose every packet is a
    // picture, else from a decoder that skips making the pixels.
    struct Survey {
        int64_t frames = 0;
        int width = 0, height = 0;
        int pixelFormat = -1;
    };
    static Survey survey(const std::string &path);

private:
    [[noreturn]] void fail(const std::string &what) const;
    void deliver(AVFrame &frame);

    std::string path_;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *decoder_ = nullptr;
    SwsContext *converter_ = nullptr;
    FramePtr decoded_;
    PacketPtr packet_;
    int videoIndex_ = -1;
    MovieColour colour_;
    int64_t framesRead_ = 0;
};

}  // namespace pixamo::frames
