/*
 * Turns the options of an apply run into an ApplyPlan, or throws before any work starts. planApply
 * hands a movie input to planMovie; for images it builds the recipe, lets jobsOf expand the
 * patterns into one FrameJob per frame, then checks each job and sorts it into jobs or skipped.
 * jobsOf and framesOf also write to the plan they are given, and jobsOf reads the recipe from it,
 * so the recipe must be in place first. Pattern, range and layer errors are rethrown as
 * UsageError, while frames that cannot be found give NoFramesError.
 */
#include "jobs/apply_plan.h"

#include "frames/movie_names.h"
#include "jobs/frame_chunk.h"
#include "jobs/frame_pattern.h"
#include "jobs/frame_range.h"
#include "jobs/movie_plan.h"
#include "jobs/same_file.h"
#include "jobs/usage_error.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace pixamo::jobs {

namespace {

// A name longer than any path can be is shown by its two ends, so that the
// reason after it stays in sight.
std::string shownPath(const std::string &path) {
    constexpr std::size_t longest = 4096, end = 40;
    if (path.size() <= longest) return path;
    // A path of 5000 characters becomes its first 40, "...(5000 characters)..." and its last 40.
    // longest must stay above twice end, or the two pieces would overlap.
    return path.substr(0, end) + "...(" + std::to_string(path.size()) + " characters)..." +
           path.substr(path.size() - end);
}

// Callers take an empty result as a plain file name, the same for every frame.
std::optional<FramePattern> patternOf(const std::string &path) {
    try {
        return FramePattern::parse(path);
    } catch (const FramePatternError &error) {
        throw UsageError(shownPath(path) + ": " + error.reason);
    }
}

int threadCount(const std::optional<std::string> &text) {
    // hardware_concurrency may return 0 when the number is unknown; that becomes one thread.
    if (!text) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t threads = parseIntegerFlag("--threads", *text);
    if (threads < 1) throw UsageError("--threads: \"" + *text + "\" must be at least 1");
    return threads;
}

FrameRecipe recipeOf(const ApplyOptions &options) {
    FrameRecipe recipe;
    recipe.mask = maskRecipeOf(options.masks);
    recipe.hold = holdOf(options.masks);
    recipe.requireMask = options.masks.requireMask;
    // Without --format or --layers the recipe keeps its own defaults.
    if (options.format) recipe.format = parseFormat(*options.format);
    try {
        if (options.layers) recipe.layers = frames::LayerChoice::parse(*options.layers);
    } catch (const std::invalid_argument &error) {
        throw UsageError(error.what());
    }
    return recipe;
}

// A folder that cannot be listed hides whatever frames it holds.
std::vector<int32_t> existingFramesOf(const FramePattern &pattern) {
    try {
        return pattern.existingFrames();
    } catch (const FrameFolderError &error) {
        throw NoFramesError(error.what());
    }
}

std::vector<int32_t> listedFrames(const std::string &text) {
    try {
        return parseFrameRange(text);
    } catch (const FrameRangeError &error) {
        throw UsageError(error.what());
    }
}

// A chunk of a list is checked for existing inputs on its own: a chunk
// whose frames are all missing fails, the other chunks go on.
std::vector<int32_t> framesOf(const ApplyOptions &options, const FramePattern &input, ApplyPlan &plan) {
    // Read before any frame is looked for, so a malformed chunk is reported whatever the folder
    // holds.
    const std::optional<FrameChunk> chunk =
        options.chunk ? std::optional(parseFrameChunk(*options.chunk)) : std::nullopt;
    if (options.frames) {
        std::vector<int32_t> frames = listedFrames(*options.frames);
        if (chunk) {
            frames = framesOfChunk(frames, *chunk);
            plan.chunkFrames = frames.size();
            // An empty chunk is a plan with nothing to do. Going on would find no file and fail
            // the task.
            if (frames.empty()) return frames;
        }
        std::error_code error;
        for (int32_t frame : frames) {
            const std::string path = input.pathFor(frame);
            // One existing frame is enough, and the list is returned whole: frames missing from it
            // still become jobs.
            if (fs::exists(path, error)) return frames;
            // A file that is merely absent leaves error clear, so a set error means the lookup
            // itself failed, for instance for want of permission.
            if (error) throw NoFramesError(path + ": cannot look for the frame: " + error.message());
        }
        // A chunk of one is the whole list: nothing to name.
        throw NoFramesError(input.text() + ": no input frame exists in --frames " + *options.frames +
                            (chunk && chunk->count > 1 ? " --chunk " + *options.chunk : ""));
    }
    std::vector<int32_t> frames = existingFramesOf(input);
    if (frames.empty()) throw NoFramesError(input.text() + ": no frame of this pattern exists");
    // The chunk is cut after the test for an empty folder, so here too an empty chunk is returned
    // rather than reported as missing frames.
    if (chunk) {
        frames = framesOfChunk(frames, *chunk);
        plan.chunkFrames = frames.size();
    }
    return frames;
}

// Works on expanded paths, since two patterns that differ as text can still name the same file for
// a frame.
void refuseOverwrite(const FrameJob &job) {
    if (samePath(job.output, job.input))
        throw UsageError(job.output + ": the output would overwrite its input");
    for (const std::string &mask : job.masks)
        if (samePath(job.output, mask)) throw UsageError(job.output + ": the output would overwrite its mask");
}

// Each mask file of the recipe, a pattern or one file for every frame.
struct MaskFiles {
    // The two vectors run in parallel: patterns[i] belongs to paths[i] and is empty for a plain
    // file.
    std::vector<std::string> paths;
    std::vector<std::optional<FramePattern>> patterns;

    std::vector<std::string> forFrame(std::optional<int32_t> frame) const {
        // Starts from the names as given and replaces only the patterns, so plain files keep their
        // place in the order.
        std::vector<std::string> files = paths;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (frame && patterns[i]) files[i] = patterns[i]->pathFor(*frame);
        return files;
    }
};

MaskFiles maskFilesOf(const FrameRecipe &recipe, bool sequence) {
    MaskFiles files;
    for (const masks::MaskTerm *term : recipe.mask.fileTerms()) {
        files.paths.push_back(term->text);
        files.patterns.push_back(patternOf(term->text));
        // A single image has no frame number to put into a mask pattern.
        if (files.patterns.back() && !sequence)
            throw UsageError(term->text + ": a mask pattern needs a frame pattern as input");
    }
    return files;
}

// Every existing frame within the hold of a frame to run, skipped ones among
// them: their masks count for their neighbours.
std::vector<FrameJob> heldFramesOf(const FramePattern &input, const std::vector<int32_t> &frames,
                                   const MaskFiles &masks, int32_t hold) {
    std::vector<FrameJob> held;
    for (int32_t frame : existingFramesOf(input)) {
        // frames must be in ascending order for this search. It finds the first frame to run that
        // is not below frame - hold, which then must not lie above frame + hold. With hold 2 and
        // frames 10 and 20, frame 12 finds 10 and is held, while 13 finds 20, which is above 15,
        // and is left out. The 64-bit sums cannot overflow near the ends of int32_t.
        const auto near = std::lower_bound(frames.begin(), frames.end(), int64_t{frame} - hold,
                                           [](int32_t a, int64_t b) { return a < b; });
        if (near != frames.end() && int64_t{*near} <= int64_t{frame} + hold)
            held.push_back({frame, input.pathFor(frame), "", masks.forFrame(frame)});
    }
    return held;
}

// Found here, before any frame is read, rather than after the first pass.
void refuseMissingFolder(const std::string &path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent and goes to the current folder.
    const std::string folder = parent.empty() ? "." : parent.string();
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::not_found)
        throw UsageError(path + ": the folder " + folder + " does not exist");
    // A status that failed for a reason such as missing permission has the type none, for which
    // exists is false; such a folder is not refused here.
    if (fs::exists(status) && !fs::is_directory(status))
        throw UsageError(path + ": " + folder + " is not a folder");
}

// The scene is saved before the first frame is read, and by every task of
// a farm job: a path it cannot go to would fail them all alike.
void refuseSceneOutput(const std::string &path) {
    refuseMissingFolder(path);
    std::error_code error;
    // A path that does not exist yet is no folder and passes, as does an existing file.
    if (fs::is_directory(path, error)) throw UsageError(path + ": is a folder, not a scene file");
}

std::vector<FrameJob> jobsOf(const ApplyOptions &options, ApplyPlan &plan) {
    const std::optional<FramePattern> input = patternOf(options.input);
    const std::optional<FramePattern> output = patternOf(options.output);
    // A plain output would receive every frame of a sequence, and an output pattern without an
    // input pattern would have no number to fill in.
    if (input.has_value() != output.has_value())
        throw UsageError(input ? options.output + ": the input is a frame pattern, so the output must be one"
                               : options.output + ": the output is a frame pattern, so the input must be one");
    const MaskFiles masks = maskFilesOf(plan.recipe, input.has_value());
    if (options.frames && !input)
        throw UsageError("--frames needs a frame pattern (#### or %04d) in the input");
    if (options.chunk && !input)
        throw UsageError("--chunk needs a frame pattern (#### or %04d) in the input");
    if (plan.recipe.hold > 0 && !input)
        throw UsageError("--hold needs a frame pattern (#### or %04d) in the input");

    std::vector<FrameJob> jobs;
    if (!input) {
        // A single image is one job without a frame number, and plan.sequence stays as it was.
        jobs.push_back({std::nullopt, options.input, options.output, masks.forFrame(std::nullopt)});
        return jobs;
    }
    plan.sequence = true;
    const std::vector<int32_t> frames = framesOf(options, *input, plan);
    for (int32_t frame : frames)
        jobs.push_back({frame, input->pathFor(frame), output->pathFor(frame), masks.forFrame(frame)});
    // Searches the whole folder again, not just the chosen frames: a chunk of frames 11 to 20 with
    // hold 2 also takes in 9, 10, 21 and 22 where they exist.
    if (plan.recipe.hold > 0) plan.recipe.heldFrames = heldFramesOf(*input, frames, masks, plan.recipe.hold);
    return jobs;
}

}  // namespace

// The match is exact, so "Half" is refused.
OIIO::TypeDesc parseFormat(const std::string &text) {
    if (text == "half") return OIIO::TypeHalf;
    if (text == "float") return OIIO::TypeFloat;
    if (text == "uint8") return OIIO::TypeUInt8;
    if (text == "uint16") return OIIO::TypeUInt16;
    throw UsageError("--format: \"" + text + "\" is not half, float, uint8 or uint16");
}

// The movie options mean nothing to images.
void refuseMovieOptions(const ApplyOptions &options) {
    if (frames::isMovieName(options.output))
        throw UsageError(options.output + ": a movie output needs a movie input");
    if (!options.moreOutputs.empty())
        throw UsageError(options.moreOutputs.front() + ": a second output (-o) needs a movie input");
    // When several of these are given, the order here decides which one the message names.
    const std::pair<const char *, bool> given[] = {{"--codec", options.codec.has_value()},
                                                   {"--quality", options.quality.has_value()},
                                                   {"--keep-partial", options.keepPartial}};
    for (const auto &[name, set] : given)
        if (set) throw UsageError(std::string(name) + " needs a movie output");
    if (options.maskFirst) throw UsageError("--mask-first needs a movie input");
}

ApplyPlan planApply(const ApplyOptions &options) {
    ApplyPlan plan;
    plan.threads = threadCount(options.threads);
    if (options.saveScene) refuseSceneOutput(*options.saveScene);
    if (frames::isMovieName(options.input)) {
        // A movie plan carries its work in plan.movie; the image recipe and the job lists are left
        // untouched.
        plan.movie = std::make_shared<const MoviePlan>(planMovie(options));
        return plan;
    }
    refuseMovieOptions(options);
    // jobsOf takes the mask files and the hold from plan.recipe, so this must come before it.
    plan.recipe = recipeOf(options);
    std::error_code error;
    for (FrameJob &job : jobsOf(options, plan)) {
        // Both refusals come before the skip, so an output that would overwrite its input is an
        // error even if --skip-existing would have passed over it. One refused job abandons the
        // whole plan.
        refuseOverwrite(job);
        refuseMissingFolder(job.output);
        // If the lookup fails, exists gives false and the frame is run.
        if (options.skipExisting && fs::exists(job.output, error)) {
            // A single image has no frame number and is recorded as 0.
            plan.skipped.push_back(job.frame.value_or(0));
            continue;
        }
        plan.jobs.push_back(std::move(job));
    }
    return plan;
}

}  // namespace pixamo::jobs
