/*
 * Splits a path at its frame-number placeholder and converts both ways between frame numbers and
 * file names. parse cuts the text into prefix, width and suffix; pathFor joins them around a
 * number; existingFrames searches the folder for names that fit and uses pathFor to confirm each.
 * A path without a placeholder is no error: parse returns nullopt.
 */
#include "cli/frame_pattern.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace pixamo::cli {

namespace {

// '#' runs, or %d with an optional zero-padded width (%04d).
const std::regex &placeholderPattern() {
    static const std::regex pattern("#+|%(0[0-9]+)?d");
    return pattern;
}

// The least number of characters for the number: #### and %04d give 4, %d gives 0, which means no
// padding.
int placeholderWidth(const std::smatch &match) {
    if (match.str(0).front() == '#') return static_cast<int>(match.length(0));
    if (!match[1].matched) return 0;
    const std::string digits = match.str(1);
    int width = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), width);
    return width;
}

std::optional<int32_t> frameOfDigits(const std::string &digits) {
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be a number: from_chars stops at the first character it cannot use, so
    // 12b is refused.
    if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

FramePattern::FramePattern(std::string text, std::string prefix, std::string suffix, int width)
    : text_(std::move(text)), prefix_(std::move(prefix)), suffix_(std::move(suffix)),
      width_(width) {}

std::optional<FramePattern> FramePattern::parse(const std::string &path) {
    std::smatch match;
    if (!std::regex_search(path, match, placeholderPattern())) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(match.position(0));
    const std::size_t after = at + static_cast<std::size_t>(match.length(0));
    const std::string rest = path.substr(after);
    if (std::regex_search(rest, placeholderPattern()))
        throw FramePatternError(path + ": more than one frame-number placeholder");
    if (rest.find('/') != std::string::npos)
        throw FramePatternError(path + ": the frame-number placeholder must be in the file name");
    if (placeholderWidth(match) > 32)
        throw FramePatternError(path + ": frame-number padding wider than 32 digits");
    return FramePattern(path, path.substr(0, at), rest, placeholderWidth(match));
}

std::string FramePattern::pathFor(int32_t frame) const {
    char digits[48];
    // A minus sign counts towards the width: frame -5 at width 4 gives -005. The limit of 32 in
    // parse keeps the result within the 48 characters.
    std::snprintf(digits, sizeof digits, "%0*d", width_, frame);
    return prefix_ + digits + suffix_;
}

std::vector<int32_t> FramePattern::existingFrames() const {
    const std::size_t slash = prefix_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : prefix_.substr(0, slash + 1);
    const std::string namePrefix = slash == std::string::npos ? prefix_ : prefix_.substr(slash + 1);

    std::vector<int32_t> frames;
    std::error_code error;
    // With the error_code, a folder that cannot be opened gives an empty loop, not an exception.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Leaves at least one character for the number, and keeps the length computed below from
        // wrapping.
        if (name.size() <= namePrefix.size() + suffix_.size()) continue;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
        if (name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) continue;
        const std::string digits = name.substr(
            namePrefix.size(), name.size() - namePrefix.size() - suffix_.size());
        const std::optional<int32_t> frame = frameOfDigits(digits);
        // Only the exact spelling counts: for a.####.exr, a.0007.exr is frame 7, but a.7.exr is
        // skipped because pathFor gives a.0007.exr. So two names in the folder cannot yield the
        // same frame.
        if (!frame || pathFor(*frame) != prefix_ + digits + suffix_) continue;
        frames.push_back(*frame);
    }
    // Directory iteration has no set order.
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace pixamo::cli
