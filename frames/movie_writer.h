// A movie written beside its target as a hidden temporary file: the
// filtered video encoded with a codec preset, the input's audio and
// subtitle streams copied packet for packet, its timestamps, frame rate,
// colour tags, rotation and metadata kept. Only a finished movie is renamed
// into place; an unfinished one is removed.
#pragma once

#include "frames/movie_colour.h"
#include "frames/temp_files.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace pixamo::frames {

class MovieReader;

struct MovieOutput {
    std::string path;
    std::string codec;  // a preset of movie_codec.h
    std::optional<std::string> quality;
    int threads = 0;  // the encoder's; 0 lets libav choose
};

class MovieWriter {
public:
    // Sets up every stream and writes the header. Throws MovieError naming
    // the output, std::invalid_argument for a preset it refuses.
    MovieWriter(const MovieOutput &output, const MovieReader &input);
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // How the frames given to writeFrame must be coded: a frame of this
    // format at the input's size.
    const MovieColour &colour() const { return colour_; }
    int width() const;
    int height() const;

    // A frame whose pts is in the input video stream's time base.
    void writeFrame(AVFrame &frame);
    // A packet of the input's stream packet->stream_index, copied when that
    // stream is; its timestamps are in that stream's time base.
    void copyPacket(AVPacket &packet);
    // Flushes the encoder, writes the trailer and closes the file: a
    // complete, playable movie of what was written.
    void finish();
    // Renames the finished movie into place, replacing an earlier one.
    void commit();
    // Renames it to another path, unless that path exists: false then.
    bool keepAs(const std::string &path);
    int64_t framesWritten() const { return framesWritten_; }

private:
    [[noreturn]] void fail(const std::string &what) const;
    void openVideo(const MovieOutput &output, const MovieReader &input);
    [[noreturn]] void refuseHeader(const MovieOutput &output, const MovieReader &input, int result,
                                   const std::string &reason) const;
    void addCopiedStreams(const MovieReader &input);
    bool holdsFrameRateOnly() const;
    std::string frameRateText() const;
    std::string timeText(int64_t pts) const;
    int64_t outputPts(int64_t pts);
    void drainEncoder();
    void writePacket(AVPacket &packet);

    std::string path_;
    TempFile temp_;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *encoder_ = nullptr;
    AVPacket *packet_ = nullptr;
    int videoStream_ = -1;
    AVRational frameTimeBase_{0, 1};  // the pts of the frames given: the input video's time base
    int64_t lastPts_ = AV_NOPTS_VALUE;  // the last frame's, in the encoder's time base
    std::vector<int> copiedTo_;        // output stream of each input stream, or -1
    const AVFormatContext *input_ = nullptr;  // the reader's, which outlives this
    MovieColour colour_;
    int64_t framesWritten_ = 0;
    bool finished_ = false;
};

}  // namespace pixamo::frames
