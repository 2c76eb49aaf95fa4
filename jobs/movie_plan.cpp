/*
 * Builds a MoviePlan from the parsed apply options in two stages. Before the input is surveyed,
 * the outputs are sorted into a movie and a still pattern, options that do not fit are refused,
 * and the codec and mask recipe are settled. The survey then gives the size and frame count, from
 * which follow the frame list, the stills to skip, the overwrite check and the mask check.
 * Pattern, codec and frame range errors are rethrown as UsageError. Later steps read plan fields
 * that earlier ones set, so their order matters.
 */
#include "jobs/movie_plan.h"

#include "frames/movie_codec.h"
#include "frames/movie_names.h"
#include "frames/movie_reader.h"
#include "jobs/frame_range.h"
#include "jobs/same_file.h"
#include "jobs/settings_flags.h"
#include "jobs/usage_error.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace pixamo::jobs {

namespace {

// An empty result means the name holds no pattern and is to be taken as a plain path; a pattern
// that cannot be parsed throws instead.
std::optional<FramePattern> stillPattern(const std::string &path) {
    try {
        return FramePattern::parse(path);
    } catch (const FramePatternError &error) {
        throw UsageError(error.what());
    }
}

// The outputs -o names: a movie, a still sequence, or one of each.
struct MovieOutputs {
    std::optional<std::string> movie;
    std::optional<FramePattern> stills;
    std::vector<std::string> paths;  // as given
};

MovieOutputs outputsOf(const ApplyOptions &options) {
    MovieOutputs outputs;
    // The first output always takes part, so the loop either sets movie or stills or throws; a
    // result with neither cannot be returned.
    outputs.paths = {options.output};
    outputs.paths.insert(outputs.paths.end(), options.moreOutputs.begin(), options.moreOutputs.end());
    for (const std::string &path : outputs.paths) {
        // The pattern test comes first, so a name that passes both tests counts as a still
        // sequence, not as a movie.
        if (std::optional<FramePattern> pattern = stillPattern(path)) {
            if (outputs.stills) throw UsageError(path + ": a second frame pattern; -o takes a movie, a frame pattern or one of each");
            outputs.stills = std::move(pattern);
        } else if (frames::isMovieName(path)) {
            if (outputs.movie) throw UsageError(path + ": a second movie; -o takes a movie, a frame pattern or one of each");
            outputs.movie = path;
        } else {
            throw UsageError(path +
                             ": a movie's frames go to a movie file (.mp4, .mov, .mkv, ...) or a frame pattern "
                             "(out.####.png)");
        }
    }
    return outputs;
}

// Subtracted masks are read just as the added ones are, so the overwrite checks need both lists.
std::vector<std::string> maskFilesOf(const ApplyOptions &options) {
    std::vector<std::string> files = options.masks.files;
    files.insert(files.end(), options.masks.subtractFiles.begin(), options.masks.subtractFiles.end());
    return files;
}

void refuseImageOptions(const ApplyOptions &options, const MovieOutputs &outputs) {
    const MaskOptions &masks = options.masks;
    if (!masks.channels.empty())
        throw UsageError("--mask-channel: a movie has no channels; give --mask FILE");
    if (!masks.cryptos.empty() || !masks.subtractCryptos.empty())
        throw UsageError("--mask-crypto: a movie has no Cryptomatte layers; give --mask FILE");
    if (masks.files.empty())
        throw UsageError(options.input +
                         ": a movie has no mask channel; give --mask FILE (a matte movie, an image sequence or a still)");
    // With a movie and stills together --format is accepted, and applies to the stills alone.
    if (options.format && !outputs.stills)
        throw UsageError("--format: a movie's pixel format comes from --codec");
    if (options.chunk)
        throw UsageError("--chunk: a movie is one output and is not cut into chunks; --frames chooses its frames");
    if (options.report) throw UsageError("--report: not for movies");
    if (outputs.movie && outputs.stills && options.skipExisting)
        throw UsageError("--skip-existing: a movie is written whole, and its stills with it; give one output");
    const std::vector<std::string> maskFiles = maskFilesOf(options);
    // Compares the names as given, a pattern as its unexpanded text; the single stills are
    // compared in refuseWritingOverWhatIsRead, once the frame list is known.
    for (const std::string &output : outputs.paths) {
        if (samePath(output, options.input)) throw UsageError(output + ": the output would overwrite its input");
        for (const std::string &mask : maskFiles)
            if (samePath(output, mask)) throw UsageError(output + ": the output would overwrite its mask");
    }
}

frames::MovieOutput outputOf(const ApplyOptions &options, const std::string &path) {
    frames::MovieOutput output;
    output.path = path;
    output.codec = options.codec.value_or(frames::defaultCodecFor(path));
    // An empty codec is how defaultCodecFor says it has no choice for the name.
    if (output.codec.empty())
        throw UsageError(path + ": no codec is the default for this kind of file; choose --codec "
                                "ffv1, prores, h264, h265 or dnxhd");
    output.quality = options.quality;
    try {
        frames::checkCodec(output.codec, output.quality);
    } catch (const std::invalid_argument &error) {
        throw UsageError(error.what());
    }
    return output;
}

MovieMaskRecipe maskOf(const ApplyOptions &options) {
    MovieMaskRecipe mask;
    mask.mask = maskRecipeOf(options.masks);
    mask.hold = holdOf(options.masks);
    mask.requireMask = options.masks.requireMask;
    // The number is kept only when a pattern can use it; without --mask-first a pattern's image
    // for frame 0 is number 0.
    if (options.maskFirst) {
        bool pattern = false;
        for (const masks::MaskTerm *term : mask.mask.fileTerms()) {
            try {
                // The || stops parsing at the first pattern found, as one is enough to give
                // --mask-first a meaning.
                pattern = pattern || FramePattern::parse(term->text).has_value();
            } catch (const FramePatternError &error) {
                throw UsageError(error.what());
            }
        }
        if (!pattern) throw UsageError("--mask-first needs a frame pattern (#### or %04d) in --mask");
        mask.first = parseIntegerFlag("--mask-first", *options.maskFirst);
    }
    return mask;
}

// Every file the run reads, by identity, with what it is to the run: the
// input and each mask, a pattern's images for every frame of the movie.
std::map<FileIdentity, std::string> filesRead(const MoviePlan &plan, const std::vector<std::string> &maskFiles) {
    // emplace keeps the first entry for an identity, so a file that is both input and mask is
    // reported as the input.
    std::map<FileIdentity, std::string> read;
    read.emplace(identityOf(plan.input), "the input " + plan.input);
    for (const std::string &mask : maskFiles) {
        const std::optional<FramePattern> pattern = stillPattern(mask);
        if (!pattern) {
            read.emplace(identityOf(mask), "the mask " + mask);
            continue;
        }
        for (int64_t frame = 0; frame < plan.frameCount; ++frame) {
            // With --mask-first 1001 and three frames, this gives images 1001, 1002 and 1003.
            const std::string path = pattern->pathFor(static_cast<int32_t>(plan.mask.first + frame));
            read.emplace(identityOf(path), "the mask " + path);
        }
    }
    return read;
}

// The outputs' own names are compared as given before the input is read;
// the names they lead to (each frame's still, the partial movie) only now,
// file by file, as a pattern of another spelling or a link may reach the
// same file.
void refuseWritingOverWhatIsRead(const MoviePlan &plan, const std::vector<std::string> &maskFiles) {
    // A movie alone without --keep-partial writes under no derived name, so the identities need
    // not be gathered.
    if (!plan.stills && !plan.keepPartial) return;
    const std::map<FileIdentity, std::string> read = filesRead(plan, maskFiles);
    const auto refuse = [&read](const std::string &path, const std::string &what) {
        const auto found = read.find(identityOf(path));
        if (found != read.end()) throw UsageError(path + ": " + what + " would overwrite " + found->second);
    };
    // planMovie has refused --keep-partial without a movie output by now, so partialPath is set
    // here.
    if (plan.keepPartial) refuse(plan.partialPath, "the partial movie --keep-partial keeps");
    if (plan.stills)
        for (int32_t frame : plan.frames)
            refuse(plan.stills->pathFor(frame), "the still of frame " + std::to_string(frame));
}

// Numbers outside the movie are dropped quietly, and only an empty rest is an error: frames 90 to
// 110 asked of a 100-frame movie give 90 to 99. The order is parseFrameRange's; the run's binary
// search for missing frames relies on it being ascending.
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

std::string partialPathFor(const std::string &output, int copy) {
    const std::string partial = copy > 1 ? ".partial-" + std::to_string(copy) : ".partial";
    const std::size_t slash = output.rfind('/');
    const std::size_t dot = output.rfind('.');
    // The suffix goes at the end when the last dot does not start an extension: "out.d/movie" has
    // its dot in the folder, and "dir/.mp4" has it first in the name. Without a slash, npos + 1
    // wraps to 0, so ".mp4" is caught by the same test and gives ".mp4.partial".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return output + partial;
    return output.substr(0, dot) + partial + output.substr(dot);
}

MoviePlan planMovie(const ApplyOptions &options) {
    const MovieOutputs outputs = outputsOf(options);
    refuseImageOptions(options, outputs);
    MoviePlan plan;
    plan.input = options.input;
    plan.stills = outputs.stills;
    if (plan.stills && options.format) plan.stillFormat = parseFormat(*options.format);
    if (outputs.movie) {
        plan.output = outputOf(options, *outputs.movie);
        plan.partialPath = partialPathFor(*outputs.movie);
    } else {
        for (const auto &[given, flag] : {std::pair{options.codec.has_value(), "--codec"},
                                          std::pair{options.quality.has_value(), "--quality"},
                                          std::pair{options.keepPartial, "--keep-partial"}})
            if (given) throw UsageError(std::string(flag) + " needs a movie output");
    }
    // Set after the branch above, because the result of outputOf replaces the whole output.
    plan.output.threads = 0;
    plan.mask = maskOf(options);
    plan.skipExisting = options.skipExisting;
    plan.keepPartial = options.keepPartial;

    const frames::MovieReader::Survey input = frames::MovieReader::survey(options.input);
    plan.frameCount = input.frames;
    plan.width = input.width;
    plan.height = input.height;
    plan.frames = framesOf(options, plan.frameCount);
    // Only for stills alone: beside a movie every chosen frame is needed, and refuseImageOptions
    // has refused that pair.
    if (plan.stills && !outputs.movie && options.skipExisting) {
        std::error_code error;
        std::vector<int32_t> missing;
        // The error code keeps exists from throwing; a path that cannot be examined counts as
        // missing, so its frame is still written.
        for (int32_t frame : plan.frames)
            (fs::exists(plan.stills->pathFor(frame), error) ? plan.skipped : missing).push_back(frame);
        plan.frames = std::move(missing);
    }
    // Runs after the skipped stills are taken out, so only files about to be written are compared.
    // The mask check below likewise sees the remaining frames only.
    refuseWritingOverWhatIsRead(plan, maskFilesOf(options));
    checkMovieMask(plan.mask, plan.width, plan.height, plan.frameCount, plan.frames);
    return plan;
}

}  // namespace pixamo::jobs
