#include "jobs/movie_plan.h"

#include "frames/movie_codec.h"
#include "frames/movie_names.h"
#include "frames/movie_reader.h"
#include "jobs/frame_range.h"
#include "jobs/settings_flags.h"
#include "jobs/usage_error.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pixamo::jobs {

namespace {

bool samePath(const std::string &a, const std::string &b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error)) return true;
    return fs::weakly_canonical(fs::absolute(a), error) == fs::weakly_canonical(fs::absolute(b), error);
}

std::optional<FramePattern> stillPattern(const std::string &path) {
    try {
        return FramePattern::parse(path);
    } catch (const FramePatternError &error) {
        throw UsageError(error.what());
    }
}

void refuseImageOptions(const ApplyOptions &options) {
    if (!frames::isMovieName(options.output) && !stillPattern(options.output))
        throw UsageError(options.output +
                         ": a movie's frames go to a movie file (.mp4, .mov, .mkv, ...) or a frame pattern "
                         "(out.####.png)");
    const MaskOptions &masks = options.masks;
    if (!masks.channels.empty())
        throw UsageError("--mask-channel: a movie has no channels; give --mask FILE");
    if (!masks.cryptos.empty() || !masks.subtractCryptos.empty())
        throw UsageError("--mask-crypto: a movie has no Cryptomatte layers; give --mask FILE");
    if (masks.files.size() > 1) throw UsageError("--mask: a movie takes one mask");
    for (const auto &[given, flag] : {std::pair{!masks.subtractFiles.empty(), "--subtract-mask"},
                                      std::pair{masks.hold.has_value(), "--hold"},
                                      std::pair{masks.requireMask, "--require-mask"}})
        if (given) throw UsageError(std::string(flag) + ": not for movies");
    if (masks.files.empty())
        throw UsageError(options.input +
                         ": a movie has no mask channel; give --mask FILE (a matte movie, an image sequence or a still)");
    if (options.format && !stillPattern(options.output))
        throw UsageError("--format: a movie's pixel format comes from --codec");
    if (options.chunk) throw UsageError("--chunk: a movie is one output; choose its frames with --frames");
    if (options.report) throw UsageError("--report: not for movies");
    if (samePath(options.output, options.input))
        throw UsageError(options.output + ": the output would overwrite its input");
    if (samePath(options.output, masks.files.front()))
        throw UsageError(options.output + ": the output would overwrite its mask");
}

frames::MovieOutput outputOf(const ApplyOptions &options) {
    frames::MovieOutput output;
    output.path = options.output;
    output.codec = options.codec.value_or(frames::defaultCodecFor(options.output));
    if (output.codec.empty())
        throw UsageError(options.output + ": no codec is the default for this kind of file; choose --codec "
                                          "ffv1, prores, h264, h265 or dnxhd");
    output.quality = options.quality;
    try {
        frames::checkCodec(output.codec, output.quality);
    } catch (const std::invalid_argument &error) {
        throw UsageError(error.what());
    }
    return output;
}

MovieMaskSource maskOf(const ApplyOptions &options) {
    MovieMaskSource mask;
    mask.path = options.masks.files.front();
    const masks::MaskRecipe recipe = maskRecipeOf(options.masks);
    mask.threshold = recipe.threshold;
    mask.invert = recipe.invert;
    mask.grow = recipe.grow;
    if (options.masks.from) {
        try {
            mask.from = masks::MaskFrom::parse(*options.masks.from);
        } catch (const std::invalid_argument &error) {
            throw UsageError(error.what());
        }
    }
    if (options.maskFirst) {
        std::optional<FramePattern> pattern;
        try {
            pattern = FramePattern::parse(mask.path);
        } catch (const FramePatternError &error) {
            throw UsageError(error.what());
        }
        if (!pattern) throw UsageError("--mask-first needs a frame pattern (#### or %04d) in --mask");
        mask.first = parseIntegerFlag("--mask-first", *options.maskFirst);
    }
    return mask;
}

std::vector<int32_t> framesOf(const ApplyOptions &options, int64_t count) {
    if (count == 0) throw NoFramesError(options.input + ": the movie has no frames");
    const std::string last = std::to_string(count - 1);
    std::vector<int32_t> frames;
    if (!options.frames) {
        for (int64_t frame = 0; frame < count; ++frame) frames.push_back(static_cast<int32_t>(frame));
        return frames;
    }
    try {
        for (int32_t frame : parseFrameRange(*options.frames))
            if (frame >= 0 && frame < count) frames.push_back(frame);
    } catch (const FrameRangeError &error) {
        throw UsageError(error.what());
    }
    if (frames.empty())
        throw NoFramesError(options.input + ": no frame of --frames " + *options.frames +
                            " is in the movie (frames 0-" + last + ")");
    return frames;
}

}  // namespace

std::string partialPathFor(const std::string &output) {
    const std::size_t slash = output.rfind('/');
    const std::size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return output + ".partial";
    return output.substr(0, dot) + ".partial" + output.substr(dot);
}

MoviePlan planMovie(const ApplyOptions &options) {
    refuseImageOptions(options);
    MoviePlan plan;
    plan.input = options.input;
    plan.stills = stillPattern(options.output);
    if (plan.stills) {
        for (const auto &[given, flag] : {std::pair{options.codec.has_value(), "--codec"},
                                          std::pair{options.quality.has_value(), "--quality"},
                                          std::pair{options.keepPartial, "--keep-partial"}})
            if (given) throw UsageError(std::string(flag) + " needs a movie output");
        if (options.format) plan.stillFormat = parseFormat(*options.format);
    } else {
        plan.output = outputOf(options);
    }
    plan.output.threads = 0;
    plan.mask = maskOf(options);
    plan.skipExisting = options.skipExisting;
    plan.keepPartial = options.keepPartial;
    plan.partialPath = partialPathFor(options.output);

    const frames::MovieReader::Survey input = frames::MovieReader::survey(options.input);
    plan.frameCount = input.frames;
    plan.width = input.width;
    plan.height = input.height;
    plan.frames = framesOf(options, plan.frameCount);
    if (plan.stills && options.skipExisting) {
        std::error_code error;
        std::vector<int32_t> missing;
        for (int32_t frame : plan.frames)
            (fs::exists(plan.stills->pathFor(frame), error) ? plan.skipped : missing).push_back(frame);
        plan.frames = std::move(missing);
    }
    checkMovieMask(plan.mask, plan.width, plan.height, plan.frameCount, plan.frames);
    return plan;
}

}  // namespace pixamo::jobs
