#include "jobs/movie_mask.h"

#include "frames/movie_error.h"
#include "frames/movie_names.h"
#include "jobs/usage_error.h"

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

MovieMask::MovieMask(const MovieMaskSource &source, int width, int height, int64_t frameCount,
                     const std::vector<int32_t> &frames)
    : source_(source), width_(width), height_(height) {
    if (frames::isMovieName(source.path)) {
        if (source.from.kind == masks::MaskFrom::channel)
            throw UsageError("--mask-from: a mask movie has no channel \"" + source.from.channelName +
                             "\"; use luminance, alpha or red");
        const int64_t count = frames::MovieReader::countFrames(source.path);
        movie_ = std::make_unique<frames::MovieReader>(source.path);
        if (movie_->width() != width || movie_->height() != height)
            throw frames::MovieError(source.path + ": the mask movie is " + sizeText(movie_->width(), movie_->height()) +
                                     ", the input is " + sizeText(width, height));
        if (count != frameCount)
            throw frames::MovieError(source.path + ": the mask movie has " + std::to_string(count) +
                                     " frames, the input has " + std::to_string(frameCount));
        if (source.from.kind == masks::MaskFrom::alpha && !movie_->colour().alpha)
            throw frames::MovieError(source.path + ": no alpha channel for the mask; its pixel format is " +
                                     av_get_pix_fmt_name(static_cast<AVPixelFormat>(movie_->sourceFormat())));
        matte_ = frames::newFrame();
        return;
    }
    pattern_ = FramePattern::parse(source.path);
    if (!pattern_) {
        still_ = imageMask(source.path, source.from, width, height);
        return;
    }
    std::error_code error;
    for (int32_t frame : frames) {
        const std::string path = pattern_->pathFor(source.first + frame);
        if (!std::filesystem::exists(path, error))
            throw frames::ImageError(path + ": no such file (the mask of frame " + std::to_string(frame) + ")");
    }
    if (!frames.empty()) imageMask(pattern_->pathFor(source.first + frames.front()), source.from, width, height);
}

MovieMask::~MovieMask() = default;

std::vector<float> MovieMask::matteOf(const AVFrame &frame) const {
    host::FramePlanes planes;
    frames::readFramePlanes(frame, movie_->colour(), planes);
    switch (source_.from.kind) {
    case masks::MaskFrom::alpha: return std::move(planes.alpha);
    case masks::MaskFrom::red: return std::move(planes.red);
    default: break;
    }
    std::vector<float> luminance(planes.pixelCount());
    for (std::size_t i = 0; i < luminance.size(); ++i)
        luminance[i] = 0.2126f * planes.red[i] + 0.7152f * planes.green[i] + 0.0722f * planes.blue[i];
    return luminance;
}

std::vector<float> MovieMask::next(int64_t index, bool needed) {
    if (movie_) {
        if (!movie_->next(*matte_, [](frames::PacketPtr) {}))
            throw frames::MovieError(source_.path + ": the mask movie ends before frame " + std::to_string(index));
        return needed ? matteOf(*matte_) : std::vector<float>{};
    }
    if (!needed) return {};
    if (pattern_)
        return imageMask(pattern_->pathFor(source_.first + static_cast<int32_t>(index)), source_.from, width_,
                         height_);
    return still_;
}

}  // namespace pixamo::jobs
