#include "jobs/frame_pattern.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace pixamo::jobs {

namespace {

struct Placeholder {
    std::size_t at, length;
    std::size_t width;  // saturates far above any width allowed
};

// The digit count a placeholder asks for, read without overflowing.
std::size_t widthOf(std::string_view digits) {
    std::size_t width = 0;
    for (const char digit : digits) width = std::min<std::size_t>(width * 10 + (digit - '0'), 1'000'000);
    return width;
}

// The first '#' run, "%d" or "%0Nd" at or after from. Scanned by hand: a
// regular expression recurses once per character and overflows the stack on
// names tens of thousands of characters long.
std::optional<Placeholder> findPlaceholder(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '#') {
            const std::size_t end = std::min(text.find_first_not_of('#', i), text.size());
            return Placeholder{i, end - i, end - i};
        }
        if (text[i] != '%' || i + 1 >= text.size()) continue;
        if (text[i + 1] == 'd') return Placeholder{i, 2, 0};
        if (text[i + 1] != '0') continue;
        const std::size_t end = std::min(text.find_first_not_of("0123456789", i + 1), text.size());
        // "%0d" is no placeholder: the zero must lead a width.
        if (end < text.size() && text[end] == 'd' && end - (i + 1) >= 2)
            return Placeholder{i, end + 1 - i, widthOf(text.substr(i + 1, end - (i + 1)))};
    }
    return std::nullopt;
}

std::optional<int32_t> frameOfDigits(const std::string &digits) {
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// "shots" for "shots/": the folder as a message names it.
std::string shownFolder(const std::string &folder) {
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace

FramePattern::FramePattern(std::string text, std::string prefix, std::string suffix, int width)
    : text_(std::move(text)), prefix_(std::move(prefix)), suffix_(std::move(suffix)),
      width_(width) {}

std::optional<FramePattern> FramePattern::parse(const std::string &path) {
    const std::optional<Placeholder> found = findPlaceholder(path, 0);
    if (!found) return std::nullopt;
    const std::string rest = path.substr(found->at + found->length);
    if (findPlaceholder(path, found->at + found->length))
        throw FramePatternError(path, "more than one frame-number placeholder");
    if (rest.find('/') != std::string::npos)
        throw FramePatternError(path, "the frame-number placeholder must be in the file name");
    if (found->width > 32) throw FramePatternError(path, "frame-number padding wider than 32 digits");
    return FramePattern(path, path.substr(0, found->at), rest, static_cast<int>(found->width));
}

std::string FramePattern::pathFor(int32_t frame) const {
    char digits[48];
    std::snprintf(digits, sizeof digits, "%0*d", width_, frame);
    return prefix_ + digits + suffix_;
}

std::vector<int32_t> FramePattern::existingFrames() const {
    const std::size_t slash = prefix_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : prefix_.substr(0, slash + 1);
    const std::string namePrefix = slash == std::string::npos ? prefix_ : prefix_.substr(slash + 1);

    std::vector<int32_t> frames;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() <= namePrefix.size() + suffix_.size()) continue;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
        if (name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) continue;
        const std::string digits = name.substr(
            namePrefix.size(), name.size() - namePrefix.size() - suffix_.size());
        const std::optional<int32_t> frame = frameOfDigits(digits);
        if (!frame || pathFor(*frame) != prefix_ + digits + suffix_) continue;
        frames.push_back(*frame);
    }
    // A folder that is not there holds no frame; one that cannot be read
    // may hold any.
    if (error && error != std::errc::no_such_file_or_directory)
        throw FrameFolderError(shownFolder(folder) + ": cannot read the folder: " + error.message());
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace pixamo::jobs
