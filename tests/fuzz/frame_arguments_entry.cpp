// Fuzz entry: the input is one command-line argument, given both to the
// frame-list parser of --frames and to the file-name pattern parser.
//
// A refused list or pattern must be refused with its own error, naming what
// was at fault. An accepted list must be ascending with every frame once, and
// its frames written out one by one must read back as the same list. An
// accepted pattern must spell every frame, the extremes included, in the same
// place and as printf's %0Nd does.
#include "tests/fuzz/fuzz_input.h"

#include "jobs/frame_pattern.h"
#include "jobs/frame_range.h"

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixamo::fuzzing {

namespace {

// Longer lists are not written out and read again: that would slow the
// fuzzer down for no new coverage.
constexpr size_t longestRewrittenList = 4096;

std::string joined(const std::vector<int32_t> &frames) {
    std::string text;
    for (const int32_t frame : frames) {
        if (!text.empty()) text += ',';
        text += std::to_string(frame);
    }
    return text;
}

void checkFrameList(std::string_view text) {
    std::vector<int32_t> frames;
    try {
        frames = jobs::parseFrameRange(text);
    } catch (const jobs::FrameRangeError &error) {
        if (!std::string_view(error.what()).starts_with("--frames: "))
            violated("a refused frame list does not name the option: " + std::string(error.what()));
        return;
    }
    if (frames.empty()) violated("an accepted frame list holds no frame");
    if (frames.size() > static_cast<size_t>(jobs::maxFramesInRange)) violated("a frame list beyond the limit was accepted");
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i - 1] >= frames[i]) violated("frame list not ascending or with a frame twice at " + std::to_string(i));
    if (frames.size() > longestRewrittenList) return;
    const std::string rewritten = joined(frames);
    try {
        if (jobs::parseFrameRange(rewritten) != frames) violated("frames written out read back as another list: " + rewritten);
    } catch (const jobs::FrameRangeError &error) {
        violated("frames written out are refused: " + std::string(error.what()));
    }
}

std::string printfSpelling(int width, int32_t frame) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%0*d", width, frame);
    return digits;
}

void checkPattern(const std::string &path, int32_t someFrame) {
    std::optional<jobs::FramePattern> pattern;
    try {
        pattern = jobs::FramePattern::parse(path);
    } catch (const jobs::FramePatternError &error) {
        if (!std::string_view(error.what()).starts_with(path + ": "))
            violated("a refused pattern is not named in its message: " + std::string(error.what()));
        return;
    }
    if (!pattern) return;
    if (pattern->text() != path) violated("the pattern does not keep its text");
    if (pattern->width() < 0 || pattern->width() > 32) violated("padding width " + std::to_string(pattern->width()));

    std::optional<size_t> fixedLength;
    std::vector<std::string> paths;
    for (const int32_t frame : {0, 1, -1, INT_MIN, INT_MAX, someFrame}) {
        const std::string framePath = pattern->pathFor(frame);
        const std::string digits = printfSpelling(pattern->width(), frame);
        if (framePath.find(digits) == std::string::npos)
            violated("frame " + std::to_string(frame) + " is not spelled " + digits + " in " + framePath);
        const size_t length = framePath.size() - digits.size();
        if (fixedLength && *fixedLength != length) violated("frames change the text around the number: " + framePath);
        fixedLength = length;
        for (const std::string &other : paths)
            if (other == framePath && frame != someFrame) violated("two frames share the path " + framePath);
        paths.push_back(framePath);
    }
}

}  // namespace

void fuzzFrameArguments(const uint8_t *data, size_t size) {
    // An argument ends at its first NUL, as argv hands it over.
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    const std::string text(raw.substr(0, raw.find('\0')));
    checkFrameList(text);
    InputReader input(data, size);
    checkPattern(text, input.take<int32_t>());
}

}  // namespace pixamo::fuzzing
