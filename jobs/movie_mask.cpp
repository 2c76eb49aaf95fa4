#include "jobs/movie_mask.h"

#include "frames/movie_error.h"
#include "frames/movie_names.h"
#include "jobs/usage_error.h"
#include "masks/grow_mask.h"
#include "masks/mask_marks.h"

#include <filesystem>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace pixamo::jobs {

namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// An image part of the input's size, which the image masks are measured by.
frames::ImagePart inputShape(int width, int height) {
    frames::ImagePart part;
    part.spec = OIIO::ImageSpec(width, height, 3, OIIO::TypeFloat);
    return part;
}

std::vector<float> imageMask(const std::string &path, const masks::MaskFrom &from, int width, int height) {
    return masks::maskFromImage(frames::readImage(path), from, inputShape(width, height));
}

}  // namespace

void checkMovieMask(const MovieMaskSource &source, int width, int height, int64_t frameCount,
                    const std::vector<int32_t> &frames) {
    if (frames::isMovieName(source.path)) {
        if (source.from.kind == masks::MaskFrom::channel)
            throw UsageError("--mask-from: a mask movie has no channel \"" + source.from.channelName +
                             "\"; use luminance, alpha or red");
        const frames::MovieReader::Survey matte = frames::MovieReader::survey(source.path);
        if (matte.width != width || matte.height != height)
            throw frames::MovieError(source.path + ": the mask movie is " + sizeText(matte.width, matte.height) +
                                     ", the input is " + sizeText(width, height));
        if (matte.frames != frameCount)
            throw frames::MovieError(source.path + ": the mask movie has " + std::to_string(matte.frames) +
                                     " frames, the input has " + std::to_string(frameCount));
        const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(matte.pixelFormat));
        if (source.from.kind == masks::MaskFrom::alpha && (!format || !(format->flags & AV_PIX_FMT_FLAG_ALPHA)))
            throw frames::MovieError(source.path + ": no alpha channel for the mask; its pixel format is " +
                                     (format ? format->name : "unknown"));
        return;
    }
    const std::optional<FramePattern> pattern = FramePattern::parse(source.path);
    if (!pattern) {
        imageMask(source.path, source.from, width, height);
        return;
    }
    std::error_code error;
    for (int32_t frame : frames) {
        const std::string path = pattern->pathFor(source.first + frame);
        if (!std::filesystem::exists(path, error))
            throw frames::ImageError(path + ": no such file (the mask of frame " + std::to_string(frame) + ")");
    }
    if (!frames.empty()) imageMask(pattern->pathFor(source.first + frames.front()), source.from, width, height);
}

MovieMask::MovieMask(const MovieMaskSource &source, int width, int height)
    : source_(source), width_(width), height_(height) {
    if (frames::isMovieName(source.path)) {
        movie_ = std::make_unique<frames::MovieReader>(source.path);
        matteColour_ = movie_->colour();
        return;
    }
    pattern_ = FramePattern::parse(source.path);
    if (!pattern_) still_ = imageMask(source.path, source.from, width, height);
}

MovieMask::~MovieMask() = default;

std::vector<float> MovieMask::matteOf(const AVFrame &frame, host::FramePlanes &planes) const {
    frames::readFramePlanes(frame, matteColour_, planes);
    switch (source_.from.kind) {
    case masks::MaskFrom::alpha: return planes.alpha;
    case masks::MaskFrom::red: return planes.red;
    default: break;
    }
    std::vector<float> luminance(planes.pixelCount());
    for (std::size_t i = 0; i < luminance.size(); ++i)
        luminance[i] = 0.2126f * planes.red[i] + 0.7152f * planes.green[i] + 0.0722f * planes.blue[i];
    return luminance;
}

MovieMask::Pending MovieMask::next(int64_t index, bool needed) {
    Pending pending;
    if (movie_) {
        frames::FramePtr matte = frames::newFrame();
        if (!movie_->next(*matte, [](frames::PacketPtr) {}))
            throw frames::MovieError(source_.path + ": the mask movie ends before frame " + std::to_string(index));
        if (needed) pending.matte = std::move(matte);
    } else if (needed && pattern_) {
        pending.path = pattern_->pathFor(source_.first + static_cast<int32_t>(index));
    } else if (needed) {
        pending.values = still_;
    }
    return pending;
}

std::vector<float> MovieMask::values(Pending pending, host::FramePlanes &scratch) const {
    std::vector<float> values = pending.matte            ? matteOf(*pending.matte, scratch)
                                : !pending.path.empty() ? imageMask(pending.path, source_.from, width_, height_)
                                                        : std::move(pending.values);
    if (!source_.threshold && !source_.invert && source_.grow <= 0) return values;
    masks::MaskMarks marks(width_, height_);
    for (std::size_t i = 0; i < values.size() && i < marks.marks.size(); ++i) {
        const bool marked = source_.threshold ? values[i] > *source_.threshold : values[i] != 0.0f;
        marks.marks[i] = marked != source_.invert;
    }
    if (source_.grow > 0) masks::growMask(marks, source_.grow);
    return marks.values();
}

}  // namespace pixamo::jobs
