#include "jobs/movie_run.h"

#include "frames/image_file.h"
#include "frames/movie_error.h"
#include "frames/movie_reader.h"
#include "host/frame_access.h"
#include "host/plugin_library.h"
#include "jobs/frame_job.h"
#include "jobs/frame_queues.h"
#include "jobs/interrupt.h"
#include "jobs/run_summary.h"
#include "jobs/stage_threads.h"

#include <algorithm>
#include <memory>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace pixamo::jobs {

namespace {

// A frame as read, with the other streams' packets read before it. A frame
// left out by --frames, or the packets after the last frame, come without
// one; a failure ends the run when its turn to be written comes.
struct ReadFrame {
    frames::FramePtr frame;
    MovieMask::Pending mask;
    std::vector<frames::PacketPtr> packets;
    std::string failure;
    bool stillWritten = false;  // the frame went to its still
    bool frameFailed = false;   // the failure is the frame's own, not the run's
};

struct NumberedFrame {
    int64_t number = 0;
    ReadFrame read;
};

class MovieRun {
public:
    MovieRun(const MoviePlan &plan, int workers, RunObserver &observer)
        : plan_(plan), observer_(observer), reader_(plan.input),
          mask_(plan.mask, plan.width, plan.height, plan.frameCount),
          writer_(plan.output.path.empty() ? nullptr : std::make_unique<frames::MovieWriter>(plan.output, reader_)), wanted_(static_cast<std::size_t>(plan.frameCount), false),
          read_(static_cast<std::size_t>(workers) + 2), filtered_(2 * static_cast<std::size_t>(workers) + 2, workers),
          decoded_(reader_.colour()), encoded_(writer_ ? writer_->colour() : reader_.colour()) {
        for (int32_t frame : plan.frames) wanted_[static_cast<std::size_t>(frame)] = true;
    }

    // A frame past the count the survey found is wanted when every frame
    // is.
    bool wanted(int64_t number) const {
        if (static_cast<std::size_t>(number) < wanted_.size()) return wanted_[static_cast<std::size_t>(number)];
        return static_cast<int64_t>(plan_.frames.size()) == plan_.frameCount;
    }

    MovieReport run(std::vector<host::FilterHandle> &filters);

private:
    void read();
    void filter(host::FilterHandle &filter);
    frames::FramePtr filtered(const AVFrame &frame, MovieMask::Pending mask, host::FilterHandle &filter,
                              host::FramePlanes &planes, host::FramePlanes &scratch, int64_t number) const;
    int64_t encode();
    void refuseMissingFrames() const;
    void abort() {
        read_.abort();
        filtered_.abort();
    }
    void writeStill(const host::FramePlanes &planes, int64_t number) const;
    std::string frameText(int64_t number) const { return plan_.input + ": frame " + std::to_string(number); }

    const MoviePlan &plan_;
    RunObserver &observer_;
    frames::MovieReader reader_;
    MovieMask mask_;
    std::unique_ptr<frames::MovieWriter> writer_;  // none for a still sequence alone
    std::vector<bool> wanted_;
    BoundedQueue<NumberedFrame> read_;
    OrderedQueue<ReadFrame> filtered_;
    bool stoppedEarly_ = false;  // read after the reading thread is joined
    std::string failure_;
    std::vector<FailedFrame> failed_;  // a still sequence's, in frame order
    const frames::ColourConversion decoded_, encoded_;  // the input's codes to planes, the planes to the output's
};

void MovieRun::read() {
    std::vector<frames::PacketPtr> pending;
    int64_t number = 0;
    const auto keep = [&pending](frames::PacketPtr packet) { pending.push_back(std::move(packet)); };
    try {
        while (true) {
            if (InterruptWatch::requested()) {
                stoppedEarly_ = true;
                break;
            }
            frames::FramePtr frame = frames::newFrame();
            NumberedFrame item{number, {}};
            if (!reader_.next(*frame, keep)) {
                item.read.packets = std::move(pending);
                read_.push(std::move(item));
                break;
            }
            const bool filtered = wanted(number);
            item.read.mask = mask_.next(number, filtered);
            if (filtered) item.read.frame = std::move(frame);
            item.read.packets = std::move(pending);
            pending.clear();
            if (!read_.push(std::move(item))) return;
            ++number;
        }
    } catch (const std::bad_alloc &) {
        read_.push({number, {nullptr, {}, {}, frameText(number) + ": out of memory"}});
    } catch (const std::exception &error) {
        read_.push({number, {nullptr, {}, {}, error.what()}});
    }
    read_.close();
}

// The planes are the worker's own, kept from frame to frame so that their
// memory is reused.
frames::FramePtr MovieRun::filtered(const AVFrame &frame, MovieMask::Pending mask, host::FilterHandle &filter,
                                    host::FramePlanes &planes, host::FramePlanes &scratch, int64_t number) const {
    decoded_.read(frame, planes);
    planes.mask = mask_.values(std::move(mask), scratch);
    host::FrameAccess access(planes);
    filter.process(access);
    // The pass writes every pixel at least once; a pass that wrote none could
    // not get memory for its tables.
    if (planes.pixelCount() > 0 && access.colourWrites() == 0)
        throw FrameError(frameText(number) + ": the plug-in wrote nothing (it could not get memory)");
    if (plan_.stills) writeStill(access.output(), number);
    if (!writer_) return nullptr;
    frames::FramePtr out = frames::newFrame();
    out->format = writer_->colour().format;
    out->width = writer_->width();
    out->height = writer_->height();
    if (av_frame_get_buffer(out.get(), 0) < 0) throw std::bad_alloc();
    encoded_.write(access.colourPixels(), planes.width, planes.height, *out);
    out->pts = frame.pts;
    return out;
}

void MovieRun::filter(host::FilterHandle &filter) {
    host::FramePlanes planes, scratch;
    while (std::optional<NumberedFrame> item = read_.pop()) {
        ReadFrame out{nullptr, {}, std::move(item->read.packets), std::move(item->read.failure)};
        if (item->read.frame && out.failure.empty()) {
            try {
                out.stillWritten = plan_.stills.has_value();
                out.frame = filtered(*item->read.frame, std::move(item->read.mask), filter, planes, scratch,
                                     item->number);
            } catch (const FrameError &error) {
                out.failure = error.what();
            } catch (const std::bad_alloc &) {
                out.failure = frameText(item->number) + ": out of memory";
            } catch (const std::exception &error) {
                out.failure = frameText(item->number) + ": " + error.what();
            }
            out.frameFailed = !out.failure.empty();
        }
        if (!filtered_.push(item->number, std::move(out))) break;
    }
    filtered_.producerDone();
}

// Colour (and alpha when the movie has it) in 8 or 16 bits as the movie's
// depth, or in --format; written whole or not at all, as image outputs are.
void MovieRun::writeStill(const host::FramePlanes &planes, int64_t number) const {
    const frames::MovieColour &colour = reader_.colour();
    const int depth = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(colour.format))->comp[0].depth;
    const OIIO::TypeDesc type = plan_.stillFormat.value_or(depth > 8 ? OIIO::TypeUInt16 : OIIO::TypeUInt8);
    frames::ImageFile image;
    image.path = plan_.stills->pathFor(static_cast<int32_t>(number));
    frames::ImagePart part;
    part.spec = OIIO::ImageSpec(planes.width, planes.height, colour.alpha ? 4 : 3, type);
    if (colour.alpha) part.spec.alpha_channel = 3;
    part.pixels.resize(part.spec.image_bytes());
    part.setChannel(0, planes.red);
    part.setChannel(1, planes.green);
    part.setChannel(2, planes.blue);
    if (colour.alpha) part.setChannel(3, planes.alpha);
    image.parts.push_back(std::move(part));
    try {
        frames::writeImage(image.path, image);
    } catch (const frames::ImageError &error) {
        throw FrameError(frameText(number) + ": " + error.what());
    }
}

// Frames leave in their order, each after the packets read before it. A
// movie cannot leave a frame out, so any failure ends it; a still sequence
// alone goes on past a failed frame, as an image sequence does.
int64_t MovieRun::encode() {
    int64_t written = 0, number = 0;
    while (std::optional<ReadFrame> item = filtered_.pop()) {
        if (writer_)
            for (frames::PacketPtr &packet : item->packets) writer_->copyPacket(*packet);
        if (item->frameFailed && !writer_) {
            observer_.frameFailed(item->failure);
            const int32_t frame = static_cast<int32_t>(number++);
            failed_.push_back({{frame, plan_.input, plan_.stills->pathFor(frame), {}}, item->failure});
            continue;
        }
        if (!item->failure.empty()) {
            failure_ = item->failure;
            abort();
            break;
        }
        if (item->frame && writer_) writer_->writeFrame(*item->frame);
        if (item->frame || item->stillWritten) {
            ++written;
            observer_.frameDone(plan_.stills ? plan_.stills->pathFor(static_cast<int32_t>(number))
                                             : "frame " + std::to_string(number));
        }
        ++number;
    }
    return written;
}

// The survey counts the frames the decoder gives; should the movie still
// end sooner, what was written is not what was asked for, and an earlier
// output is better left than replaced by it. Called once the reading
// thread is joined.
void MovieRun::refuseMissingFrames() const {
    const int64_t read = reader_.framesRead();
    const auto first = std::lower_bound(plan_.frames.begin(), plan_.frames.end(), read);
    if (first == plan_.frames.end()) return;
    const std::size_t missing = static_cast<std::size_t>(plan_.frames.end() - first);
    const std::string which = missing == 1 ? "frame " + std::to_string(*first)
                                           : countOf(missing, "frame") + " from frame " + std::to_string(*first) + " on";
    throw FrameError(plan_.input + ": the movie ends after " + countOf(static_cast<std::size_t>(read), "frame") +
                     "; " + which + " not written");
}

MovieReport MovieRun::run(std::vector<host::FilterHandle> &filters) {
    StageThreads threads(1 + filters.size());
    threads.start([this] { read(); });
    for (host::FilterHandle &filter : filters) threads.start([this, &filter] { this->filter(filter); });
    threads.go();
    MovieReport report;
    try {
        report.written = encode();
    } catch (...) {
        abort();
        threads.join();
        throw;
    }
    threads.join();
    if (!failure_.empty()) throw FrameError(failure_);
    if (!stoppedEarly_) refuseMissingFrames();
    report.interrupted = stoppedEarly_;
    report.failed = std::move(failed_);
    if (!writer_) return report;
    writer_->finish();
    if (!report.interrupted) {
        writer_->commit();
    } else if (plan_.keepPartial) {
        // An earlier partial movie, or any file that has the name by now,
        // stays as it is; the new one takes the next free name.
        std::string kept = plan_.partialPath;
        for (int copy = 2; !writer_->keepAs(kept); ++copy) kept = partialPathFor(plan_.output.path, copy);
        report.keptAs = kept;
    }
    return report;
}

}  // namespace

MovieReport runMovie(const MoviePlan &plan, const host::FilterHandle &configured, int workers,
                     RunObserver &observer) {
    workers = static_cast<int>(std::clamp<int64_t>(workers, 1, std::max<int64_t>(plan.frameCount, 1)));
    try {
        std::vector<host::FilterHandle> filters;
        for (int i = 0; i < workers; ++i) filters.push_back(configured.clone());
        MovieRun run(plan, workers, observer);
        return run.run(filters);
    } catch (const FrameError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw FrameError(plan.input + ": out of memory");
    } catch (const std::invalid_argument &error) {
        throw FrameError(error.what());
    } catch (const std::runtime_error &error) {
        throw FrameError(error.what());
    }
}

}  // namespace pixamo::jobs
