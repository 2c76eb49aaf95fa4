// File names with a frame-number placeholder: "shot.####.exr" (one digit
// per '#') or "shot.%04d.exr" (printf style).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixamo::jobs {

// Says "path: reason".
struct FramePatternError : std::runtime_error {
    FramePatternError(const std::string &path, const std::string &reason)
        : runtime_error(path + ": " + reason), reason(reason) {}

    std::string reason;
};

// "FOLDER: cannot read the folder: REASON", for a pattern's folder that is
// there but cannot be listed.
struct FrameFolderError : std::runtime_error {
    using runtime_error::runtime_error;
};

class FramePattern {
public:
    // nullopt when the path has no placeholder. Throws FramePatternError for
    // a path with more than one, or with one outside the file name.
    static std::optional<FramePattern> parse(const std::string &path);

    // Numbers are padded as printf's %0Nd pads them: 7 -> "0007",
    // -7 -> "-007", 12345 -> "12345".
    std::string pathFor(int32_t frame) const;
    // The frames whose files exist in the pattern's folder, ascending. Only
    // names this pattern would itself produce count, so "shot.01.exr" is no
    // frame of "shot.####.exr". None when the folder does not exist; throws
    // FrameFolderError when it cannot be listed.
    std::vector<int32_t> existingFrames() const;

    const std::string &text() const { return text_; }
    int width() const { return width_; }

private:
    FramePattern(std::string text, std::string prefix, std::string suffix, int width);

    std::string text_, prefix_, suffix_;
    int width_;
};

}  // namespace pixamo::jobs
