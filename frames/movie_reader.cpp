/*
 * Decodes a movie's video stream one frame at a time and, separately, counts the frames such a run
 * would give. The constructor opens container and decoder and settles on one output pixel format;
 * next() then alternates between asking the decoder for a picture and feeding it a packet, and
 * deliver() moves or converts each picture into the caller's frame. Packets of other streams are
 * handed to a callback on the way. The survey opens a container of its own, so it does not disturb
 * a reader's position. Container and decoder are raw libav pointers, released by hand on each
 * failure path.
 */
#include "frames/movie_reader.h"

#include "frames/movie_error.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace pixamo::frames {

namespace {

// A pipe or device is refused before libav opens it, as for images.
void checkReadable(const std::string &path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // This test comes before the one on error because a missing path may set error as well, and
    // would then get the general message.
    if (status.type() == std::filesystem::file_type::not_found) throw MovieError(path + ": no such file");
    if (error) throw MovieError(path + ": cannot read: " + error.message());
    if (std::filesystem::is_directory(status)) throw MovieError(path + ": is a folder, not a movie");
    if (!std::filesystem::is_regular_file(status)) throw MovieError(path + ": is not a regular file");
    if (::access(path.c_str(), R_OK) != 0)
        throw MovieError(path + ": cannot read: " + std::generic_category().message(errno));
}

// The caller owns the context returned and must close it with avformat_close_input. A failed
// avformat_open_input frees its context itself, so only a failure to find the streams has to close
// it here.
AVFormatContext *openContainer(const std::string &path) {
    checkReadable(path);
    quietLibav();
    AVFormatContext *format = nullptr;
    int result = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (result < 0) throw MovieError(path + ": not a movie libav can read (" + avErrorText(result) + ")");
    result = avformat_find_stream_info(format, nullptr);
    if (result < 0) {
        avformat_close_input(&format);
        throw MovieError(path + ": cannot read its streams (" + avErrorText(result) + ")");
    }
    return format;
}

// Cover art is stored as a video stream with the attached-picture flag and is passed over: with
// audio at 0, a cover at 1 and the film at 2, the result is 2. When there is none, the container
// is closed before the throw through this function's own copy of the pointer, so the caller's copy
// dangles and must not be closed again.
int videoStreamOf(AVFormatContext *format, const std::string &path) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    avformat_close_input(&format);
    throw MovieError(path + ": no video stream");
}

// Where the demuxer says a packet only feeds the decoder (before an edit
// list's start), no frame comes of it.
bool makesFrame(const AVPacket &packet) { return packet.size > 0 && !(packet.flags & AV_PKT_FLAG_DISCARD); }

// A frame from every packet that makes one: nothing to reorder, drop or
// wait for.
int64_t intraFrames(AVFormatContext *format, int video, AVPacket &packet, int &result) {
    int64_t count = 0;
    // The code that ends the loop goes back through result, so the caller can tell the end of the
    // file (AVERROR_EOF) from a read that failed.
    while ((result = av_read_frame(format, &packet)) >= 0) {
        count += packet.stream_index == video && makesFrame(packet);
        av_packet_unref(&packet);
    }
    return count;
}

// The frames the decoder gives, which is what the run will read: packets
// before the first picture it can decode (a cut in the middle of a group of
// pictures) or that an edit list leaves out make none. The pictures' pixels
// are not needed, so the costly steps of making them are skipped. A packet
// that cannot be decoded is left for the run, which names its frame.
int64_t decodedFrames(AVFormatContext *format, int video, AVPacket &packet, int &result) {
    const AVCodecParameters &parameters = *format->streams[video]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters.codec_id);
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder || avcodec_parameters_to_context(decoder, &parameters) < 0) {
        avcodec_free_context(&decoder);
        return intraFrames(format, video, packet, result);  // the reader refuses it with its reason
    }
    decoder->pkt_timebase = format->streams[video]->time_base;
    decoder->skip_loop_filter = AVDISCARD_ALL;
    decoder->skip_idct = AVDISCARD_ALL;
    decoder->thread_count = 0;
    FramePtr frame = newFrame();
    int64_t count = 0;
    // One packet may give no frame or several, so the decoder is emptied until it returns anything
    // but 0: it wants input, it has ended, or it failed.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame.get()) == 0) {
            ++count;
            av_frame_unref(frame.get());
        }
    };
    if (avcodec_open2(decoder, codec, nullptr) == 0) {
        while ((result = av_read_frame(format, &packet)) >= 0) {
            if (packet.stream_index == video) {
                // The result is not looked at, so a packet the decoder rejects just adds no frame.
                // Draining after each packet keeps room in the decoder for the next one.
                avcodec_send_packet(decoder, &packet);
                drain();
            }
            av_packet_unref(&packet);
        }
        // A null packet tells the decoder that no more input comes, which releases the pictures it
        // still holds back for reordering; without it the last ones would not be counted.
        avcodec_send_packet(decoder, nullptr);
        drain();
    }
    avcodec_free_context(&decoder);
    return count;
}

}  // namespace

// A constructor that throws gets no destructor call, so the second catch block frees the decoder
// and container itself; the frame and packet are freed by their owners.
MovieReader::MovieReader(const std::string &path, int threads)
    : path_(path), format_(openContainer(path)), decoded_(newFrame()), packet_(newPacket()) {
    try {
        videoIndex_ = videoStreamOf(format_, path);
    } catch (...) {
        format_ = nullptr;  // closed already
        throw;
    }
    try {
        const AVCodecParameters &parameters = *video().codecpar;
        const AVCodec *codec = avcodec_find_decoder(parameters.codec_id);
        if (!codec) fail("no decoder for its " + std::string(avcodec_get_name(parameters.codec_id)) + " video");
        decoder_ = avcodec_alloc_context3(codec);
        if (!decoder_) throw std::bad_alloc();
        int result = avcodec_parameters_to_context(decoder_, &parameters);
        if (result < 0) fail("cannot set up its decoder (" + avErrorText(result) + ")");
        decoder_->thread_count = threads;
        // The decoder needs the unit of the packets' timestamps to work out those of its frames.
        decoder_->pkt_timebase = video().time_base;
        result = avcodec_open2(decoder_, codec, nullptr);
        if (result < 0) fail("cannot open its decoder (" + avErrorText(result) + ")");
        if (parameters.width <= 0 || parameters.height <= 0 || parameters.format < 0)
            fail("the video stream has no frame size or pixel format");
        // A format that directFormat accepts is kept. Any other becomes 16-bit planar RGB, with an
        // alpha plane only if the source has alpha, so that transparency survives.
        const int format = directFormat(parameters.format) ? parameters.format
                           : (av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters.format))->flags &
                              AV_PIX_FMT_FLAG_ALPHA)
                               ? AV_PIX_FMT_GBRAP16
                               : AV_PIX_FMT_GBRP16;
        // Converted frames are full-range RGB, so the stream's own matrix and range describe only
        // frames that are passed on unconverted.
        colour_ = MovieColour::of(format, format == parameters.format ? parameters.color_space : AVCOL_SPC_RGB,
                                  format == parameters.format ? parameters.color_range : AVCOL_RANGE_JPEG,
                                  parameters.height);
    } catch (...) {
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
        throw;
    }
}

MovieReader::~MovieReader() {
    sws_freeContext(converter_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
}

const AVStream &MovieReader::video() const { return *format_->streams[videoIndex_]; }

int MovieReader::width() const { return video().codecpar->width; }

int MovieReader::height() const { return video().codecpar->height; }

int MovieReader::sourceFormat() const { return video().codecpar->format; }

void MovieReader::fail(const std::string &what) const { throw MovieError(path_ + ": " + what); }

// Frames leave in the format the colour describes, at the stream's size.
void MovieReader::deliver(AVFrame &frame) {
    // framesRead_ goes up only at the end of a delivery, so in the messages here it is the index
    // of the frame in hand, 0 for the first.
    if (decoded_->width != width() || decoded_->height != height())
        fail("frame " + std::to_string(framesRead_) + ": the frame size changes to " +
             std::to_string(decoded_->width) + "x" + std::to_string(decoded_->height));
    // Taken first, because both branches below leave decoded_ blank.
    const int64_t pts = decoded_->best_effort_timestamp;
    if (decoded_->format == colour_.format) {
        // av_frame_move_ref overwrites its target without freeing it, so whatever the caller's
        // frame still holds from the last round is released first. The pixels change owner without
        // being copied.
        av_frame_unref(&frame);
        av_frame_move_ref(&frame, decoded_.get());
    } else {
        // The context is reused while sizes and formats stay the same and rebuilt when the
        // decoder's pixel format changes. Width and height are equal on both sides, so nothing is
        // scaled.
        converter_ = sws_getCachedContext(converter_, width(), height(), static_cast<AVPixelFormat>(decoded_->format),
                                          width(), height(), static_cast<AVPixelFormat>(colour_.format),
                                          SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                          nullptr);
        if (!converter_)
            fail("frame " + std::to_string(framesRead_) + ": cannot convert pixel format " +
                 av_get_pix_fmt_name(static_cast<AVPixelFormat>(decoded_->format)));
        // Unreferencing also resets the frame's fields, so format and size are set after it, and
        // before av_frame_get_buffer, which works out the planes from them.
        av_frame_unref(&frame);
        frame.format = colour_.format;
        frame.width = width();
        frame.height = height();
        if (av_frame_get_buffer(&frame, 0) < 0) throw std::bad_alloc();
        sws_scale(converter_, decoded_->data, decoded_->linesize, 0, height(), frame.data, frame.linesize);
        av_frame_unref(decoded_.get());
    }
    frame.pts = pts;
    ++framesRead_;
}

// The decoder is asked for a frame before any packet is read, so several frames from one packet
// leave one per call. AVERROR(EAGAIN) means it needs input, and the loop then reads on until a
// frame comes out.
bool MovieReader::next(AVFrame &frame, const std::function<void(PacketPtr)> &other) {
    while (true) {
        int result = avcodec_receive_frame(decoder_, decoded_.get());
        if (result == 0) {
            deliver(frame);
            return true;
        }
        if (result == AVERROR_EOF) return false;
        if (result != AVERROR(EAGAIN))
            fail("frame " + std::to_string(framesRead_) + ": cannot decode (" + avErrorText(result) + ")");
        result = av_read_frame(format_, packet_.get());
        if (result == AVERROR_EOF) {
            // The end of the file is not yet the end of the frames: the null packet starts
            // draining, and the next rounds give the held pictures until the decoder itself
            // reports AVERROR_EOF.
            avcodec_send_packet(decoder_, nullptr);
            continue;
        }
        if (result < 0) fail("cannot read after frame " + std::to_string(framesRead_) + " (" + avErrorText(result) + ")");
        if (packet_->stream_index != videoIndex_) {
            PacketPtr copy = newPacket();
            // Moving leaves packet_ blank for the next read and gives the data to the callback.
            // The packet keeps the input's stream index and time base.
            av_packet_move_ref(copy.get(), packet_.get());
            other(std::move(copy));
            continue;
        }
        result = avcodec_send_packet(decoder_, packet_.get());
        av_packet_unref(packet_.get());
        if (result < 0 && result != AVERROR(EAGAIN))
            fail("frame " + std::to_string(framesRead_) + ": cannot decode (" + avErrorText(result) + ")");
    }
}

MovieReader::Survey MovieReader::survey(const std::string &path) {
    AVFormatContext *format = openContainer(path);
    const int video = videoStreamOf(format, path);
    const AVCodecParameters &parameters = *format->streams[video]->codecpar;
    // Copied out now, since parameters points into the container that is closed before the return.
    Survey survey{0, parameters.width, parameters.height, parameters.format};
    const AVCodecDescriptor *codec = avcodec_descriptor_get(parameters.codec_id);
    PacketPtr packet = newPacket();
    int result = AVERROR_EOF;
    try {
        survey.frames = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY)
                            ? intraFrames(format, video, *packet, result)
                            : decodedFrames(format, video, *packet, result);
    } catch (...) {
        avformat_close_input(&format);
        throw;
    }
    // Closed before result is checked, so the throw below leaves nothing open.
    avformat_close_input(&format);
    if (result != AVERROR_EOF)
        throw MovieError(path + ": cannot read after frame " + std::to_string(survey.frames) + " (" +
                         avErrorText(result) + ")");
    return survey;
}

}  // namespace pixamo::frames
