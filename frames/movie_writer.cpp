/*
 * Encodes frames into a new movie and copies the input's audio and subtitle packets beside them.
 * The constructor picks the container from the output path, opens the encoder, adds the streams
 * and writes the header to a temporary path. After that writeFrame and copyPacket may be called in
 * turn, both ending in the muxer's interleaving queue; finish then flushes encoder, queue and
 * file, and commit follows it. Timestamps pass from the source's time base to the encoder's and
 * then to the output stream's. The input's container is kept by pointer, so the reader must
 * outlive the copying of packets.
 */
#include "frames/movie_writer.h"

#include "frames/movie_codec.h"
#include "frames/movie_error.h"
#include "frames/movie_frames.h"
#include "frames/movie_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/pixdesc.h>
}

namespace pixamo::frames {

namespace {

// Tags the output's muxer writes anew, or that no longer hold once the
// video is encoded again.
void copyMetadata(AVDictionary **to, const AVDictionary *from) {
    const AVDictionaryEntry *entry = nullptr;
    // Passing the last entry back makes av_dict_get go on after it, and null ends the loop. The
    // names are compared without regard to case, so ENCODER is dropped like encoder.
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = entry->key;
        if (av_strcasecmp(key.c_str(), "encoder") == 0 || av_strcasecmp(key.c_str(), "duration") == 0 ||
            av_strcasecmp(key.c_str(), "major_brand") == 0 || av_strcasecmp(key.c_str(), "minor_version") == 0 ||
            av_strcasecmp(key.c_str(), "compatible_brands") == 0)
            continue;
        av_dict_set(to, entry->key, entry->value, 0);
    }
}

// Display matrix (rotation), mastering display and the like.
void copySideData(AVStream &to, const AVStream &from) {
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData &data = from.side_data[i];
        // The new block belongs to the output stream, so it stays valid whatever becomes of the
        // input's.
        uint8_t *copy = av_stream_new_side_data(&to, data.type, data.size);
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, data.data, data.size);
    }
}

// Meant only for the two types addCopiedStreams lets through: anything that is not audio is called
// subtitles.
const char *mediaName(AVMediaType type) {
    return type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitles";
}

// The usual reason an encoder gives only in its own log.
std::string subsamplingNote(AVPixelFormat format, int width, int height) {
    const AVPixFmtDescriptor &descriptor = *av_pix_fmt_desc_get(format);
    // The logarithms give how many pixels share one chroma sample. For yuv420p both are 1, so
    // 1919x1080 fails on 1919 % 2 and the note asks for a width and height divisible by 2; yuv422p
    // has 1 and 0 and asks only for a width.
    const int across = 1 << descriptor.log2_chroma_w, down = 1 << descriptor.log2_chroma_h;
    if (width % across == 0 && height % down == 0) return "";
    const std::string sides = across == down ? "a width and height" : across > 1 ? "a width" : "a height";
    return std::string("; ") + descriptor.name + " needs " + sides + " divisible by " +
           std::to_string(std::max(across, down));
}

// Keeps the dot and the case, for use in messages: out.mov gives .mov, and a path without a dot
// comes back whole.
std::string extensionOf(const std::string &path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot);
}

}  // namespace

MovieWriter::MovieWriter(const MovieOutput &output, const MovieReader &input)
    : path_(output.path), temp_(output.path, TempFile::Kind::path), input_(&input.container()) {
    quietLibav();
    removeStaleTempFiles(path_);
    try {
        // The format is guessed from the final path, not from the temporary one the bytes go to.
        int result = avformat_alloc_output_context2(&format_, nullptr, nullptr, path_.c_str());
        if (result < 0 || !format_) fail("libav knows no movie format for " + extensionOf(path_) + " files");
        packet_ = av_packet_alloc();
        if (!packet_) throw std::bad_alloc();
        // The video is added first and so becomes the output's first stream. Every stream must
        // exist before the header is written, as the header describes them all.
        openVideo(output, input);
        addCopiedStreams(input);
        copyMetadata(&format_->metadata, input.container().metadata);
        result = avio_open(&format_->pb, temp_.path().c_str(), AVIO_FLAG_WRITE);
        if (result < 0) fail("cannot write: " + avErrorText(result));
        // Has to live across the header call and until its text is read in the refusal below.
        const LibavErrorLine reason;
        result = avformat_write_header(format_, nullptr);
        if (result < 0) refuseHeader(output, input, result, reason.text());
    } catch (...) {
        // avformat_free_context does not close the file behind pb, so that comes first. format_ is
        // still null if no format was found for the path.
        if (format_) avio_closep(&format_->pb);
        avformat_free_context(format_);
        avcodec_free_context(&encoder_);
        av_packet_free(&packet_);
        throw;
    }
}

MovieWriter::~MovieWriter() {
    if (format_) avio_closep(&format_->pb);
    avformat_free_context(format_);
    avcodec_free_context(&encoder_);
    av_packet_free(&packet_);
}

int MovieWriter::width() const { return encoder_->width; }

int MovieWriter::height() const { return encoder_->height; }

void MovieWriter::fail(const std::string &what) const { throw MovieError(path_ + ": " + what); }

// The muxer's reason is only in libav's log; a stream its container does
// not take is the usual one.
void MovieWriter::refuseHeader(const MovieOutput &output, const MovieReader &input, int result,
                               const std::string &reason) const {
    const std::string container = "a " + extensionOf(path_) + " file cannot hold ";
    // Only a plain 0 means the container cannot hold the codec. A negative answer means the muxer
    // cannot tell, so the codec is not blamed for it.
    if (avformat_query_codec(format_->oformat, encoder_->codec_id, FF_COMPLIANCE_NORMAL) == 0)
        fail(container + output.codec + " video; choose another --codec");
    for (std::size_t i = 0; i < copiedTo_.size(); ++i) {
        // copiedTo_ has one entry for each input stream, so i is the input's index, and a negative
        // entry was not copied.
        const AVCodecParameters &source = *input.container().streams[i]->codecpar;
        if (copiedTo_[i] >= 0 && avformat_query_codec(format_->oformat, source.codec_id, FF_COMPLIANCE_NORMAL) == 0)
            fail(container + "the input's " + avcodec_get_name(source.codec_id) + " " + mediaName(source.codec_type) +
                 " (stream " + std::to_string(i) + "); choose another container");
    }
    const std::string said =
        "cannot write the header (" + avErrorText(result) + (reason.empty() ? "" : ": " + reason) + ")";
    if (holdsFrameRateOnly() && result == AVERROR(EINVAL))
        fail(said + "; a " + extensionOf(path_) + " file takes a standard frame rate, and the input's video is " +
             frameRateText() + " frames a second");
    fail(said);
}

void MovieWriter::openVideo(const MovieOutput &output, const MovieReader &input) {
    const EncoderChoice choice = chooseEncoder(output.codec, output.quality, input.sourceFormat());
    const AVCodec *codec = avcodec_find_encoder_by_name(choice.encoder.c_str());
    const AVStream &source = input.video();
    const AVCodecParameters &parameters = *source.codecpar;
    // DNxHR's smallest frame; libav says so only in its log.
    if (output.codec == "dnxhd" && (parameters.width < 256 || parameters.height < 120))
        fail("dnxhd needs frames of at least 256x120; the input's are " + std::to_string(parameters.width) + "x" +
             std::to_string(parameters.height));
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_) throw std::bad_alloc();
    encoder_->width = parameters.width;
    encoder_->height = parameters.height;
    encoder_->pix_fmt = static_cast<AVPixelFormat>(choice.pixelFormat);
    encoder_->sample_aspect_ratio = parameters.sample_aspect_ratio;
    encoder_->time_base = source.time_base;
    encoder_->framerate = av_guess_frame_rate(const_cast<AVFormatContext *>(&input.container()),
                                              const_cast<AVStream *>(&source), nullptr);
    // The incoming frames keep the source's time base even where the encoder gets another, so
    // outputPts can convert between the two.
    frameTimeBase_ = source.time_base;
    if (holdsFrameRateOnly()) {
        // The rate is about to be inverted into a time base, 25/1 becoming 1/25, which needs both
        // parts above zero.
        if (encoder_->framerate.num <= 0 || encoder_->framerate.den <= 0)
            fail("a " + extensionOf(path_) + " file needs a frame rate, and the input's video has none");
        encoder_->time_base = av_inv_q(encoder_->framerate);
    }
    encoder_->thread_count = output.threads;

    // The tags say what the codes mean: the source's, unless RGB became
    // Y'CbCr (then Rec. 709, limited range) or the other way round.
    const bool sourceRgb = input.colour().rgb, outputRgb =
        (av_pix_fmt_desc_get(encoder_->pix_fmt)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    // The tags are set before the encoder opens, since it may write them into its headers, and the
    // stream's parameters are copied from it afterwards.
    encoder_->color_primaries = parameters.color_primaries;
    encoder_->color_trc = parameters.color_trc;
    encoder_->chroma_sample_location = parameters.chroma_location;
    if (outputRgb) {
        encoder_->colorspace = AVCOL_SPC_RGB;
        encoder_->color_range = sourceRgb ? parameters.color_range : AVCOL_RANGE_JPEG;
    } else if (sourceRgb) {
        encoder_->colorspace = AVCOL_SPC_BT709;
        encoder_->color_range = AVCOL_RANGE_MPEG;
    } else {
        encoder_->colorspace = parameters.color_space;
        encoder_->color_range = parameters.color_range;
    }
    // ProRes has no range flag: its decoders read limited range.
    if (output.codec == "prores") encoder_->color_range = AVCOL_RANGE_MPEG;
    // Worked out after the ProRes rule, so that it describes the range actually tagged.
    colour_ = MovieColour::of(encoder_->pix_fmt, encoder_->colorspace, encoder_->color_range, encoder_->height);
    if (!directFormat(encoder_->pix_fmt))
        fail(std::string("cannot write pixel format ") + av_get_pix_fmt_name(encoder_->pix_fmt));
    // Such containers keep the codec's headers once, in the stream's parameters, rather than in
    // the packets. The encoder reads this flag when it opens.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *options = nullptr;
    for (const auto &[key, value] : choice.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
    // avcodec_open2 takes out the options it used and leaves the others in the dictionary, so it
    // is freed whether or not the call succeeds.
    const int result = avcodec_open2(encoder_, codec, &options);
    av_dict_free(&options);
    if (result < 0)
        fail("the " + output.codec + " encoder refuses " + std::to_string(parameters.width) + "x" +
             std::to_string(parameters.height) + " " + av_get_pix_fmt_name(encoder_->pix_fmt) + " (" +
             avErrorText(result) + ")" + subsamplingNote(encoder_->pix_fmt, parameters.width, parameters.height));

    AVStream *stream = avformat_new_stream(format_, nullptr);
    if (!stream) throw std::bad_alloc();
    videoStream_ = stream->index;
    // Done after opening, because the encoder fills in its extra data only then.
    if (avcodec_parameters_from_context(stream->codecpar, encoder_) < 0) throw std::bad_alloc();
    // Only a wish: the muxer may choose another time base when it writes the header, so later code
    // reads the stream's value afresh.
    stream->time_base = encoder_->time_base;
    stream->avg_frame_rate = source.avg_frame_rate;
    stream->r_frame_rate = source.r_frame_rate;
    stream->sample_aspect_ratio = source.sample_aspect_ratio;
    stream->disposition = source.disposition;
    copyMetadata(&stream->metadata, source.metadata);
    copySideData(*stream, source);
}

void MovieWriter::addCopiedStreams(const MovieReader &input) {
    const AVFormatContext &container = input.container();
    // Maps input streams to output streams, -1 for those not copied. With video, audio, data and
    // subtitles at 0 to 3, the map becomes -1, 1, -1, 2, as the video already holds output stream
    // 0.
    copiedTo_.assign(container.nb_streams, -1);
    for (unsigned i = 0; i < container.nb_streams; ++i) {
        const AVStream &source = *container.streams[i];
        const AVMediaType type = source.codecpar->codec_type;
        if (static_cast<int>(i) == input.videoIndex() ||
            (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE))
            continue;
        AVStream *stream = avformat_new_stream(format_, nullptr);
        if (!stream) throw std::bad_alloc();
        if (avcodec_parameters_copy(stream->codecpar, source.codecpar) < 0) throw std::bad_alloc();
        // The tag is the source container's code for the codec and may mean nothing in another; 0
        // lets the muxer pick its own.
        stream->codecpar->codec_tag = 0;
        stream->time_base = source.time_base;
        stream->disposition = source.disposition;
        copyMetadata(&stream->metadata, source.metadata);
        copySideData(*stream, source);
        copiedTo_[i] = stream->index;
    }
}

// The muxer takes over the packet's data and leaves it blank, even on failure, so callers need not
// unreference it. It may hold packets back to put the streams in order of decoding time.
void MovieWriter::writePacket(AVPacket &packet) {
    const int result = av_interleaved_write_frame(format_, &packet);
    if (result < 0) fail("cannot write: " + avErrorText(result));
}

// Ends quietly when the encoder wants another frame (EAGAIN) or has been flushed to its end (EOF).
void MovieWriter::drainEncoder() {
    while (true) {
        const int result = avcodec_receive_packet(encoder_, packet_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) fail("cannot encode (" + avErrorText(result) + ")");
        // With an encoder time base of 1/25 and a stream one of 1/12800, timestamp 3 becomes 1536.
        av_packet_rescale_ts(packet_, encoder_->time_base, format_->streams[videoStream_]->time_base);
        packet_->stream_index = videoStream_;
        writePacket(*packet_);
    }
}

// MXF counts frames rather than time: its time base is one frame.
bool MovieWriter::holdsFrameRateOnly() const { return std::strcmp(format_->oformat->name, "mxf") == 0; }

std::string MovieWriter::frameRateText() const {
    char text[32];
    // Six significant digits: 30000/1001 is shown as 29.97, 24000/1001 as 23.976.
    std::snprintf(text, sizeof text, "%.6g", av_q2d(encoder_->framerate));
    return text;
}

std::string MovieWriter::timeText(int64_t pts) const {
    char time[32];
    // Takes a timestamp in the source's time base, not the encoder's: 1001 at 1/30000 is shown as
    // 0.033.
    std::snprintf(time, sizeof time, "%.3f", static_cast<double>(pts) * av_q2d(frameTimeBase_));
    return time;
}

// MXF places its frames one after the other, whatever their timestamps: a
// frame that does not come one frame after the last would be shown at
// another time. Most other muxers refuse a frame no later than the last
// with only "Invalid argument".
int64_t MovieWriter::outputPts(int64_t pts) {
    if (pts == AV_NOPTS_VALUE) return pts;
    // From 1/90000 to the 1/25 of an MXF at 25 frames a second, 3600 becomes 1 and 7200 becomes 2.
    // If 14400 came next it would give 4 where 3 is due, and the frame is refused. The first frame
    // may start anywhere.
    const int64_t out = av_rescale_q(pts, frameTimeBase_, encoder_->time_base);
    const bool first = lastPts_ == AV_NOPTS_VALUE;
    if (holdsFrameRateOnly() && !first && out != lastPts_ + 1)
        fail("a " + extensionOf(path_) + " file holds one frame every 1/" + frameRateText() +
             " s without gaps, and the frame at " + timeText(pts) +
             " s does not follow the one before: the input's frame rate varies, or --frames leaves frames out "
             "between; write .mov or .mkv instead");
    // Formats that allow equal timestamps, or keep none, are exempt from this check.
    if (!(format_->oformat->flags & (AVFMT_TS_NONSTRICT | AVFMT_NOTIMESTAMPS)) && !first && out <= lastPts_)
        fail("the frame at " + timeText(pts) + " s comes no later than the one before, and a " + extensionOf(path_) +
             " file needs every frame later than the last; write .mkv instead");
    lastPts_ = out;
    return out;
}

// Some encoders (prores_ks) write the tags of each frame into its header
// rather than the context's.
void MovieWriter::writeFrame(AVFrame &frame) {
    frame.pts = outputPts(frame.pts);
    // The frame still carries the type it had in the source; clearing it leaves the encoder free
    // to choose its own key frames.
    frame.pict_type = AV_PICTURE_TYPE_NONE;
    frame.color_primaries = encoder_->color_primaries;
    frame.color_trc = encoder_->color_trc;
    frame.colorspace = encoder_->colorspace;
    frame.color_range = encoder_->color_range;
    frame.chroma_location = encoder_->chroma_sample_location;
    const int result = avcodec_send_frame(encoder_, &frame);
    if (result < 0) fail("frame " + std::to_string(framesWritten_) + ": cannot encode (" + avErrorText(result) + ")");
    ++framesWritten_;
    // Emptying the encoder after each frame keeps it ready to accept the next.
    drainEncoder();
}

void MovieWriter::copyPacket(AVPacket &packet) {
    const int source = packet.stream_index;
    // Packets of streams that were not copied are dropped without an error, so the caller can pass
    // on whatever the reader hands over.
    if (source < 0 || static_cast<std::size_t>(source) >= copiedTo_.size() || copiedTo_[source] < 0) return;
    packet.stream_index = copiedTo_[source];
    // The input's index was saved above because packet.stream_index already names the output
    // stream here.
    av_packet_rescale_ts(&packet, input_->streams[source]->time_base, format_->streams[packet.stream_index]->time_base);
    // The byte position belonged to the input file; -1 marks it unknown.
    packet.pos = -1;
    writePacket(packet);
}

// Each step hands its remains to the next: a null frame makes the encoder give up delayed packets,
// a null packet empties the interleaving queue, then the trailer is written and the file closed.
// No frame can be encoded after this.
void MovieWriter::finish() {
    int result = avcodec_send_frame(encoder_, nullptr);
    if (result < 0 && result != AVERROR_EOF) fail("cannot encode (" + avErrorText(result) + ")");
    drainEncoder();
    result = av_interleaved_write_frame(format_, nullptr);
    if (result < 0) fail("cannot write: " + avErrorText(result));
    result = av_write_trailer(format_);
    if (result < 0) fail("cannot write: " + avErrorText(result));
    // Writes are buffered, so an earlier one may have failed without any call reporting it; the
    // error kept in pb shows it. Closing flushes the last bytes and can fail as well.
    if (format_->pb->error < 0) fail("cannot write: " + avErrorText(format_->pb->error));
    result = avio_closep(&format_->pb);
    if (result < 0) fail("cannot write: " + avErrorText(result));
    finished_ = true;
}

void MovieWriter::commit() {
    try {
        temp_.commit();
    } catch (const std::system_error &error) {
        fail(error.what());
    }
}

bool MovieWriter::keepAs(const std::string &path) {
    try {
        return temp_.keepAs(path);
    } catch (const std::system_error &error) {
        // Names the path asked for rather than the output's, since that is where keeping the file
        // failed.
        throw MovieError(path + ": cannot keep the partial movie here: " + error.code().message());
    }
}

}  // namespace pixamo::frames
