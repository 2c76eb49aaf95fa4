/*
 * Decides from the end of a path alone whether it names a movie and which codec suits it; the file
 * itself is not opened. Both lookups go through one helper that cuts out the extension in lower
 * case without its dot, so their lists must hold only such spellings.
 */
#include "frames/movie_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace pixamo::frames {

namespace {

std::string extensionOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: shots.v2/take gives an empty extension,
    // while shots.v2/take.MOV gives mov.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

bool isMovieName(const std::string &path) {
    constexpr std::array<std::string_view, 16> movies = {"mp4", "m4v", "mov", "mkv", "webm", "avi",
                                                         "mxf", "nut", "ts",  "mts", "m2ts", "mpg",
                                                         "mpeg", "flv", "ogv", "wmv"};
    const std::string extension = extensionOf(path);
    return std::find(movies.begin(), movies.end(), extension) != movies.end();
}

std::string defaultCodecFor(const std::string &path) {
    const std::string extension = extensionOf(path);
    if (extension == "mkv" || extension == "avi" || extension == "nut") return "ffv1";
    if (extension == "mov") return "prores";
    if (extension == "mp4" || extension == "m4v") return "h264";
    return {};
}

}  // namespace pixamo::frames
