/*
 * Supplies the mask of each movie frame from mask movies, numbered image files or still images,
 * held over neighbouring frames. checkMovieMask() tests the sources against the input. For the
 * run, next() goes through the frames in order and collects what each mask will be made from, in a
 * sliding window; values() then makes the marks, which can happen on several workers, and unites
 * the window. next() moves the readers and the window without a lock, so its calls must not
 * overlap. Each frame's marks are made once, under their own lock, and shared by the windows that
 * contain it.
 */
#include "jobs/movie_mask.h"

#include "frames/movie_error.h"
#include "frames/movie_names.h"
#include "jobs/usage_error.h"
#include "masks/mask_expression.h"
#include "masks/mask_marks.h"
#include "masks/mask_source.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>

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

void checkMatteMovie(const std::string &path, const masks::MaskFrom &from, int width, int height,
                     int64_t frameCount) {
    // Refused before the movie is opened, since the answer does not depend on its content.
    if (from.kind == masks::MaskFrom::channel)
        throw UsageError("--mask-from: a mask movie has no channel \"" + from.channelName +
                         "\"; use luminance, alpha or red");
    const frames::MovieReader::Survey matte = frames::MovieReader::survey(path);
    if (matte.width != width || matte.height != height)
        throw frames::MovieError(path + ": the mask movie is " + sizeText(matte.width, matte.height) +
                                 ", the input is " + sizeText(width, height));
    // Mask and input frames are paired by position alone, so the counts must be equal.
    if (matte.frames != frameCount)
        throw frames::MovieError(path + ": the mask movie has " + std::to_string(matte.frames) +
                                 " frames, the input has " + std::to_string(frameCount));
    // The descriptor is null for a pixel format libavutil does not know; that counts as having no
    // alpha and is reported as "unknown".
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(matte.pixelFormat));
    if (from.kind == masks::MaskFrom::alpha && (!format || !(format->flags & AV_PIX_FMT_FLAG_ALPHA)))
        throw frames::MovieError(path + ": no alpha channel for the mask; its pixel format is " +
                                 (format ? format->name : "unknown"));
}

// Every frame of the movie that a frame given, or one it holds marks from,
// takes its mask from.
std::vector<int64_t> maskedFrames(const std::vector<int32_t> &frames, int32_t hold, int64_t frameCount) {
    std::vector<int64_t> masked;
    for (int32_t frame : frames) {
        // Starting after the last frame already listed keeps the result ascending and free of
        // duplicates, provided the frames given are ascending. With hold 2, frames 5 and 7 give 3
        // to 7, then only 8 and 9.
        const int64_t from = std::max<int64_t>({int64_t{frame} - hold, 0, masked.empty() ? 0 : masked.back() + 1});
        const int64_t to = std::min<int64_t>(int64_t{frame} + hold, frameCount - 1);
        for (int64_t held = from; held <= to; ++held) masked.push_back(held);
    }
    return masked;
}

void checkPattern(const FramePattern &pattern, const MovieMaskRecipe &recipe, int width, int height,
                  const std::vector<int64_t> &masked) {
    // Each file needed is only looked for; reading them all would cost too much of the run's work
    // twice. The error code keeps exists() from throwing, and a path that cannot be examined is
    // reported as missing.
    std::error_code error;
    for (int64_t frame : masked) {
        const std::string path = pattern.pathFor(static_cast<int32_t>(recipe.first + frame));
        if (!std::filesystem::exists(path, error))
            throw frames::ImageError(path + ": no such file (the mask of frame " + std::to_string(frame) + ")");
    }
    // One file is read in full as a sample, so a wrong size or a missing channel shows up early.
    // Faults in the other files appear when their masks are made.
    if (!masked.empty())
        imageMask(pattern.pathFor(static_cast<int32_t>(recipe.first + masked.front())), recipe.mask.from, width,
                  height);
}

// The planes are working space, overwritten by each call; the result is a separate vector, so the
// same planes can serve the next source.
std::vector<float> matteOf(const AVFrame &frame, const frames::MovieColour &colour, const masks::MaskFrom &from,
                           host::FramePlanes &planes) {
    frames::readFramePlanes(frame, colour, planes);
    switch (from.kind) {
    case masks::MaskFrom::alpha: return planes.alpha;
    case masks::MaskFrom::red: return planes.red;
    default: break;
    }
    return masks::luminance(planes.red, planes.green, planes.blue);
}

}  // namespace

// One mask file of the recipe, open for the run.
struct MovieMask::Source {
    // Exactly one of movie, pattern and still is set, and which one decides how ownMask() fills an
    // input. matteColour goes with movie.
    std::string path;
    std::unique_ptr<frames::MovieReader> movie;
    frames::MovieColour matteColour;
    std::optional<FramePattern> pattern;
    std::shared_ptr<const std::vector<float>> still;
};

// The mask of one frame before any hold. It starts with inputs only; marksOf() turns them into
// either marks or an error text.
struct MovieMask::OwnMask {
    // What each source gives for the frame, one per source.
    struct Input {
        frames::FramePtr matte;
        std::string path;
        std::shared_ptr<const std::vector<float>> still;
    };

    // Guards everything below while the marks are made. Masks of different frames have separate
    // locks and can be made at the same time.
    std::mutex making;
    bool made = false;
    std::vector<Input> inputs;  // dropped once the marks are made
    masks::MaskMarks marks;
    std::string error;
};

// Throws at the first source that does not fit. The list of masked frames matters to patterns
// only: a mask movie must match the whole input, and a still is read once.
void checkMovieMask(const MovieMaskRecipe &recipe, int width, int height, int64_t frameCount,
                    const std::vector<int32_t> &frames) {
    const std::vector<int64_t> masked = maskedFrames(frames, recipe.hold, frameCount);
    for (const masks::MaskTerm *term : recipe.mask.fileTerms()) {
        if (frames::isMovieName(term->text)) {
            checkMatteMovie(term->text, recipe.mask.from, width, height, frameCount);
        } else if (const std::optional<FramePattern> pattern = FramePattern::parse(term->text)) {
            checkPattern(*pattern, recipe, width, height, masked);
        } else {
            imageMask(term->text, recipe.mask.from, width, height);
        }
    }
}

MovieMask::MovieMask(const MovieMaskRecipe &recipe, int width, int height, int64_t frameCount)
    : recipe_(recipe), width_(width), height_(height), frameCount_(frameCount) {
    for (const masks::MaskTerm *term : recipe_.mask.fileTerms()) {
        Source source;
        source.path = term->text;
        if (frames::isMovieName(source.path)) {
            source.movie = std::make_unique<frames::MovieReader>(source.path);
            source.matteColour = source.movie->colour();
        } else {
            source.pattern = FramePattern::parse(source.path);
            if (!source.pattern)
                source.still = std::make_shared<const std::vector<float>>(
                    imageMask(source.path, recipe_.mask.from, width, height));
        }
        sources_.push_back(std::move(source));
    }
    // With still images only, every frame has the same mask, so one is shared by the whole run and
    // next() skips the window. This also holds when the recipe has no mask file at all.
    if (std::all_of(sources_.begin(), sources_.end(), [](const Source &source) { return source.still != nullptr; }))
        constant_ = ownMask(0);
}

// Defined here because destroying the members needs the full definitions of Source and OwnMask.
MovieMask::~MovieMask() = default;

// Read in frame order: a matte movie is decoded in step.
std::shared_ptr<MovieMask::OwnMask> MovieMask::ownMask(int64_t index) {
    auto own = std::make_shared<OwnMask>();
    for (Source &source : sources_) {
        OwnMask::Input input;
        if (source.movie) {
            input.matte = frames::newFrame();
            // Each call takes exactly one frame from the movie, so a frame must never be asked for
            // twice. The callback ignores the packets, as only the decoded picture is wanted.
            if (!source.movie->next(*input.matte, [](frames::PacketPtr) {}))
                throw frames::MovieError(source.path + ": the mask movie ends before frame " + std::to_string(index));
        } else if (source.pattern) {
            // Only the name is worked out here; the file is read when the marks are made. With
            // first 1001, index 5 reads file number 1006.
            input.path = source.pattern->pathFor(static_cast<int32_t>(recipe_.first + index));
        } else {
            input.still = source.still;
        }
        own->inputs.push_back(std::move(input));
    }
    return own;
}

// The index must not go down from call to call, since frames dropped from the window cannot be
// read again. A frame that is not needed still moves the window on, which keeps the mask movies in
// step.
MovieMask::Pending MovieMask::next(int64_t index, bool needed) {
    if (constant_) return needed ? Pending{index, {constant_}} : Pending{index, {}};
    // Frames past the movie's end do not exist for the hold; the frame
    // itself always has its mask.
    const int64_t last = std::max(index, std::min(index + recipe_.hold, frameCount_ - 1));
    while (windowStart_ + static_cast<int64_t>(window_.size()) <= last)
        window_.push_back(ownMask(windowStart_ + static_cast<int64_t>(window_.size())));
    // With hold 2, index 3 has just added frame 5 and now drops frame 0, leaving 1 to 5. A dropped
    // mask lives on while a pending result still shares it.
    while (windowStart_ < index - recipe_.hold) {
        window_.pop_front();
        ++windowStart_;
    }
    Pending pending{index, {}};
    if (!needed) return pending;
    const int64_t end = std::min(last, windowStart_ + static_cast<int64_t>(window_.size()) - 1);
    for (int64_t frame = windowStart_; frame <= end; ++frame)
        pending.window.push_back(window_[static_cast<std::size_t>(frame - windowStart_)]);
    return pending;
}

// Made by whichever worker asks first; the others wait for it and share it.
// The marks are not changed once made, so they are read after the lock.
const masks::MaskMarks &MovieMask::marksOf(OwnMask &own, host::FramePlanes &scratch) const {
    std::lock_guard lock(own.making);
    if (!own.made) {
        // Set first, so a failed mask is not tried again with inputs that are gone; its error is
        // thrown to each frame that holds it.
        own.made = true;
        try {
            // Inputs and sources stand in the order of fileTerms(), so this counter is right only
            // if combineMask() asks for the file terms in that same order.
            std::size_t next = 0;
            own.marks = masks::combineMask(recipe_.mask, width_, height_, [&](const masks::MaskTerm &) {
                const OwnMask::Input &input = own.inputs.at(next);
                const Source &source = sources_.at(next++);
                if (input.matte) return matteOf(*input.matte, source.matteColour, recipe_.mask.from, scratch);
                if (input.still) return *input.still;
                return imageMask(input.path, recipe_.mask.from, width_, height_);
            });
        } catch (const std::bad_alloc &) {
            own.error = "out of memory for its mask";
        } catch (const std::exception &error) {
            own.error = error.what();
        }
        // Frees the decoded pictures as soon as they have served, even after a failure, since the
        // window may keep this mask for many more frames.
        own.inputs.clear();
    }
    if (!own.error.empty()) throw std::runtime_error(own.error);
    return own.marks;
}

// scratch is overwritten while marks are made, so workers running at the same time each need their
// own.
std::vector<float> MovieMask::values(Pending pending, host::FramePlanes &scratch) const {
    // The window is empty when next() was told the frame is not needed, so asking for its values
    // is a mistake in the caller.
    if (pending.window.empty()) throw std::logic_error("the mask of a frame not filtered");
    // This is the earliest frame of the window, not necessarily the one being filtered; the union
    // is the same wherever it starts. It is copied only when there is something to unite, because
    // the marks are shared.
    const masks::MaskMarks &own = marksOf(*pending.window.front(), scratch);
    masks::MaskMarks united;
    if (pending.window.size() > 1) {
        united = own;
        for (std::size_t i = 1; i < pending.window.size(); ++i) united.unite(marksOf(*pending.window[i], scratch));
    }
    const masks::MaskMarks &held = pending.window.size() > 1 ? united : own;
    // Tested after the union, so a frame with no marks of its own passes if a neighbour within the
    // hold has some.
    if (recipe_.requireMask && held.markedCount() == 0)
        throw std::runtime_error("the mask marks no pixel (--require-mask)");
    return held.values();
}

}  // namespace pixamo::jobs
