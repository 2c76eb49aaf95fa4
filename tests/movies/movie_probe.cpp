/*
 * Reads movie files through FFmpeg's libraries so that tests can compare their streams, tags,
 * packets and decoded pictures, and makes test movies by running the ffmpeg program or by copying
 * packets into a new file. The functions that read a movie open it through Input and give an empty
 * or false result when its context is null. Decoding passes the packets of the first video stream
 * through one decoder, which must be drained at the end to give up its last frames. No state is
 * kept between calls except FFmpeg's log level.
 */
#include "tests/movies/movie_probe.h"

#include <cstdlib>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace pixamo::movies::testing {

namespace {

// Holds the demuxer for the length of a scope. A failed open leaves format null, which callers
// must test before using it.
struct Input {
    AVFormatContext *format = nullptr;
    explicit Input(const std::string &path) {
        // The log level belongs to the whole process, so FFmpeg's messages stay off after this
        // object is gone.
        av_log_set_level(AV_LOG_QUIET);
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
            format = nullptr;
            return;
        }
        // Some containers leave codec parameters out of their header; this reads ahead to find
        // them, and the packets it reads are still returned by av_read_frame.
        avformat_find_stream_info(format, nullptr);
    }
    ~Input() { avformat_close_input(&format); }
};

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry back
// moves on to the next. If a key occurs twice, the later value stays.
std::map<std::string, std::string> tagsOf(const AVDictionary *dictionary) {
    std::map<std::string, std::string> tags;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) tags[entry->key] = entry->value;
    return tags;
}

// Gives the first video stream, or -1 if there is none.
int videoIndexOf(const AVFormatContext &format) {
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return static_cast<int>(i);
    return -1;
}

// Fills the colour planes for RGB formats with 8 bits in the first component; for other formats
// they stay as they were.
void keepRgb(const AVFrame &frame, VideoFrame &out) {
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!(descriptor->flags & AV_PIX_FMT_FLAG_RGB) || descriptor->comp[0].depth != 8) return;
    std::vector<uint16_t> *planes[3] = {&out.red, &out.green, &out.blue};
    for (int c = 0; c < 3; ++c) {
        planes[c]->resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
        // Components are numbered red, green, blue whatever the memory layout: GBRP stores red in
        // its third plane, yet component 0 finds it. The last argument is the size of an output
        // element, 2 bytes for uint16_t.
        for (int y = 0; y < frame.height; ++y)
            av_read_image_line2(planes[c]->data() + static_cast<std::size_t>(y) * frame.width,
                                const_cast<const uint8_t **>(frame.data), frame.linesize, descriptor, 0, y, c,
                                frame.width, 0, 2);
    }
}

}  // namespace

// The arguments go through the shell, so a path with spaces needs its own quotes. -nostdin keeps
// ffmpeg from waiting for input, and -y lets it overwrite its output.
bool runFfmpeg(const std::string &arguments) {
    return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
}

// The result points into streams, so it lasts only as long as these facts do and their list is
// unchanged.
const StreamFacts *MovieFacts::first(const std::string &type) const {
    for (const StreamFacts &stream : streams)
        if (stream.type == type) return &stream;
    return nullptr;
}

MovieFacts probe(const std::string &path) {
    MovieFacts facts;
    const Input input(path);
    if (!input.format) return facts;
    facts.tags = tagsOf(input.format->metadata);
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        const AVStream &stream = *input.format->streams[i];
        const AVCodecParameters &parameters = *stream.codecpar;
        StreamFacts out;
        const char *type = av_get_media_type_string(parameters.codec_type);
        out.type = type ? type : "unknown";
        out.codec = avcodec_get_name(parameters.codec_id);
        // The format is -1 while unknown, and then there is no name to assign.
        if (parameters.codec_type == AVMEDIA_TYPE_VIDEO && parameters.format >= 0)
            out.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters.format));
        out.width = parameters.width;
        out.height = parameters.height;
        out.timeBaseNum = stream.time_base.num;
        out.timeBaseDen = stream.time_base.den;
        out.primaries = parameters.color_primaries;
        out.transfer = parameters.color_trc;
        out.matrix = parameters.color_space;
        out.range = parameters.color_range;
        // Without a display matrix the rotation keeps its default.
        const uint8_t *matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        if (matrix) out.rotation = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        out.tags = tagsOf(stream.metadata);
        facts.streams.push_back(out);
    }
    return facts;
}

std::vector<std::string> packetsOf(const std::string &path, const std::string &type) {
    const Input input(path);
    std::vector<std::string> packets;
    if (!input.format) return packets;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(input.format, packet) >= 0) {
        const char *name = av_get_media_type_string(input.format->streams[packet->stream_index]->codecpar->codec_type);
        // The payload is copied with its length, so zero bytes inside it survive, and before the
        // unref below releases it.
        if (name && type == name) packets.emplace_back(reinterpret_cast<const char *>(packet->data), packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
}

// Joining drops the packet boundaries: the same bytes split differently compare equal here, but
// not through packetsOf.
std::string packetBytes(const std::string &path, const std::string &type) {
    std::string bytes;
    for (const std::string &packet : packetsOf(path, type)) bytes += packet;
    return bytes;
}

// Without a readable file or a video stream the result has no frames.
Video decodeVideo(const std::string &path) {
    Video video;
    const Input input(path);
    if (!input.format) return video;
    const int index = videoIndexOf(*input.format);
    if (index < 0) return video;
    const AVStream &stream = *input.format->streams[index];
    video.timeBaseNum = stream.time_base.num;
    video.timeBaseDen = stream.time_base.den;
    const AVCodec *codec = avcodec_find_decoder(stream.codecpar->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream.codecpar);
    decoder->pkt_timebase = stream.time_base;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Takes every frame that is ready. EAGAIN (more input needed) and EOF (fully drained) are the
    // normal ends; another error marks the decoding as not clean.
    const auto receive = [&] {
        int result;
        while ((result = avcodec_receive_frame(decoder, frame)) >= 0) {
            VideoFrame out;
            out.pts = frame->best_effort_timestamp;
            keepRgb(*frame, out);
            const auto format = static_cast<AVPixelFormat>(frame->format);
            out.pixelFormat = av_get_pix_fmt_name(format);
            // Alignment 1 packs the rows without padding, so the bytes do not depend on linesize:
            // a row of 5 RGB24 pixels takes 15 bytes even where the decoder's rows are 64 apart.
            out.bytes.resize(static_cast<std::size_t>(av_image_get_buffer_size(format, frame->width, frame->height, 1)));
            av_image_copy_to_buffer(reinterpret_cast<uint8_t *>(out.bytes.data()), static_cast<int>(out.bytes.size()),
                                    frame->data, frame->linesize, format, frame->width, frame->height, 1);
            video.frames.push_back(std::move(out));
            av_frame_unref(frame);
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) video.decodedCleanly = false;
    };
    while (av_read_frame(input.format, packet) >= 0) {
        if (packet->stream_index == index) {
            // The decoder is emptied after each packet, so a refused packet counts as an error,
            // not as a full queue.
            if (avcodec_send_packet(decoder, packet) < 0) video.decodedCleanly = false;
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet starts draining; without it, frames held back for reordering would be lost.
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return video;
}

// Copies the packets without decoding them and attaches a display matrix to each video stream.
// Once ok turns false the remaining writing steps are skipped, but the clean-up still runs.
bool remuxRotated(const std::string &from, const std::string &to, double degrees) {
    const Input input(from);
    if (!input.format) return false;
    AVFormatContext *output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, nullptr, to.c_str()) < 0) return false;
    bool ok = true;
    for (unsigned i = 0; i < input.format->nb_streams && ok; ++i) {
        const AVStream &source = *input.format->streams[i];
        AVStream *stream = avformat_new_stream(output, nullptr);
        ok = stream && avcodec_parameters_copy(stream->codecpar, source.codecpar) >= 0;
        if (!ok) break;
        // Zero lets the muxer choose a tag; the source container's tag may not be valid in the new
        // one.
        stream->codecpar->codec_tag = 0;
        stream->time_base = source.time_base;
        if (source.codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        auto *matrix = reinterpret_cast<int32_t *>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        ok = matrix != nullptr;
        if (ok) av_display_rotation_set(matrix, degrees);
    }
    av_dict_copy(&output->metadata, input.format->metadata, 0);
    ok = ok && avio_open(&output->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
    AVPacket *packet = av_packet_alloc();
    while (ok && av_read_frame(input.format, packet) >= 0) {
        // Writing the header may change a stream's time base, so timestamps are converted: 1 in
        // units of 1/30 becomes 512 in units of 1/15360. Indices match because the output streams
        // were made in input order.
        av_packet_rescale_ts(packet, input.format->streams[packet->stream_index]->time_base,
                             output->streams[packet->stream_index]->time_base);
        // The byte position refers to the source file, so it is reset to unknown.
        packet->pos = -1;
        ok = av_interleaved_write_frame(output, packet) >= 0;
        av_packet_unref(packet);
    }
    ok = ok && av_write_trailer(output) >= 0;
    av_packet_free(&packet);
    // Freeing the context does not close the file, so this must come first.
    avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

// Compares the fractions without rounding to floating point: 1 at 1/25 and 40 at 1/1000 are the
// same instant.
bool sameInstant(int64_t a, int aNum, int aDen, int64_t b, int bNum, int bDen) {
    return av_compare_ts(a, AVRational{aNum, aDen}, b, AVRational{bNum, bDen}) == 0;
}

}  // namespace pixamo::movies::testing
